//===-- Hydro/talvex_step/placeholders.cpp - stand-in phases ----*- C++ -*-===//
/// \file
/// \brief Stand-ins for the phases of the step that other modules build.
///
/// A stand-in leaves the state as it is.  Each line is deleted here when its
/// module provides the phase; the definitions are ordinary (not weak), so a
/// phase that exists twice fails to link instead of being hidden.
#include "Hydro/talvex_step/phases.h"

namespace talvex {

void step_hydraulic_flows(int) {}
void step_turbulence(int) {}
void step_horizontal_viscosity(int) {}
void step_momentum_backtracking(int) {}
void step_momentum(int) {}
void step_velocity_conditions(int) {}
void step_vertical_velocity(int) {}
void step_tracers(int) {}
void step_bed_levels(int) {}

}  // namespace talvex
