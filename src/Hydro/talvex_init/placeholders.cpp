//===-- Hydro/talvex_init/placeholders.cpp - stand-in phases ----*- C++ -*-===//
/// \file
/// \brief Weak stand-ins for the set-up phases that other modules build.
///
/// Each stand-in is deleted here when the module that owns the phase provides
/// it; the definitions are ordinary (not weak), so a phase that exists twice
/// fails to link instead of being replaced silently by its stand-in.
#include "Hydro/talvex_init/setup_hooks.h"

#define TALVEX_STANDIN

namespace talvex {


}  // namespace talvex

