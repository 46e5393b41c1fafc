//===-- Hydro/talvex_step/placeholders.cpp - stand-in phases ----*- C++ -*-===//
/// \file
/// \brief Stand-ins for the phases of the step that other modules build.
///
/// A stand-in leaves the state as it is.  Each line is deleted here when its
/// module provides the phase; the definitions are ordinary (not weak), so a
/// phase that exists twice fails to link instead of being hidden.
#include "Hydro/talvex_step/phases.h"

namespace talvex {

void step_upwind_momentum(int) {}
void step_nonhydro(int) {}

}  // namespace talvex
