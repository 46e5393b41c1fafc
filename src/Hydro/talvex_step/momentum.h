//===-- Hydro/talvex_step/momentum.h - momentum phases, internals -*- C++ -*-===//
/// \file
/// \brief The pieces of the momentum phases that tests call on their own:
/// the side gradients of the solve, the conditions of one side and the
/// Sub-steps of a backtracked path from the mean over the side's elements of
/// dt times the velocity-gradient magnitude: four per whole unit, at least
/// nmin and at most nmax (also when the mean is huge or not finite).
int backtracking_substeps(double gmean, int nmin, int nmax);

/// Shapiro filter.
#pragma once

#include <vector>

#include "Core/talvex_glbl.h"

namespace talvex {

/// A side the momentum phases compute: wet, with its bottom level set.  The
/// level routines mark a column without levels by a bottom level of 0; such
/// a side (a state before the first levels of a run) is handled as dry.
inline bool side_has_levels(int s) {
  return talvex_glbl::idry_s(s) != 1 && talvex_glbl::kbs(s) >= 1;
}

/// The sides whose new velocity the momentum phases compute, flagged by
/// local number (1..nsa).  Without the Shapiro filter every side, resident
/// or ghost, so that the ghost copies hold the new velocity.  With it, the
/// filter's refresh replaces every ghost side afterwards, and the ghost
/// sides needed are only those it reads around the resident sides: the
/// other sides of the elements of each interior resident side.
const std::vector<unsigned char>& momentum_sides();

/// buf(1:2, k, s) = (su2, sv2)(k, s) at every side and level, and back.
void pack_velocities(talvex_glbl::FArray3<double>& buf);
void unpack_velocities(const talvex_glbl::FArray3<double>& buf);

/// Side gradients of eta1, eta2, pr and tide_pot at the wet resident sides
/// (0 elsewhere), then refreshed on ghost sides.  Collective.
void momentum_side_gradients();

/// Boundary condition and structure nudge of one wet side at its levels
/// kbs..nvrt; swild98 holds the velocities before the solve.
void side_velocity_conditions(int s);

/// Sub-steps of a backtracked path from the mean over the side's elements of
/// dt times the velocity-gradient magnitude: four per whole unit, at least
/// nmin and at most nmax (also when the mean is huge or not finite).
int backtracking_substeps(double gmean, int nmin, int nmax);

/// Shapiro filter of the interior wet resident sides, then the ghost refresh
/// of su2 and sv2.  Collective.
void shapiro_filter();

}  // namespace talvex
