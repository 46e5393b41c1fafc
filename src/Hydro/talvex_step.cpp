//===-- Hydro/talvex_step.cpp - one time step -------------------*- C++ -*-===//
/// \file
/// \brief The semi-implicit time step.  The phases of the step are built in
/// later stages; until then a step leaves the state as it is.
#include "Hydro/talvex_step.h"

namespace talvex {

void talvex_step(const int& it) { (void)it; }

}  // namespace talvex
