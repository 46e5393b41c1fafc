//===-- Dod2i/placeholders.cpp - stand-ins of the sediment model -*- C++ -*-===//
/// \file
/// \brief Stand-ins for the sediment entry points not built yet; each leaves
/// the state as it is.  A line is deleted when its routine lands.
#include "Dod2i/dod2i.h"

namespace talvex {


}  // namespace talvex
