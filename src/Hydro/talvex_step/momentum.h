//===-- Hydro/talvex_step/momentum.h - momentum phases, internals -*- C++ -*-===//
/// \file
/// \brief The pieces of the momentum phases that tests call on their own:
/// the side gradients of the solve, the conditions of one side and the
/// Shapiro filter.
#pragma once

namespace talvex {

/// Side gradients of eta1, eta2, pr and tide_pot at the wet resident sides
/// (0 elsewhere), then refreshed on ghost sides.  Collective.
void momentum_side_gradients();

/// Boundary condition and structure nudge of one wet side at its levels
/// kbs..nvrt; swild98 holds the velocities before the solve.
void side_velocity_conditions(int s);

/// Shapiro filter of the interior wet resident sides, then the ghost refresh
/// of su2 and sv2.  Collective.
void shapiro_filter();

}  // namespace talvex
