//===-- tests/Hydro/momentum_fixture.h - quiet state for the momentum tests -*- C++ -*-===//
/// \file
/// \brief A strip of right triangles (10 m cells, depth 5 + x/10, three
/// sigma levels) with its levels, shape functions and side neighbours, and
/// a quiet momentum state: no forcing, no friction, no viscosity, no
/// Coriolis, the advected velocity equal to the old one and the modified
/// depth equal to the total depth.  Tests change what they exercise.
#pragma once

#include <vector>

#include "Core/glbl/momentum.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex::test {

/// Builds this rank's local grid of `t` with element owners `owner` and
/// the quiet state around it ("hgrid.gr3" must be in the current directory).
inline void momentum_state(const GlobalTables& t, const std::vector<int>& owner) {
  namespace g = talvex_glbl;
  fresh_local_grid(t, owner, three_sigma_levels);
  build_node_cycling();
  allocate_state();
  init_grid_geometry();
  init_side_neighbours();

  g::dt = 100;
  g::thetai = 0.6;
  g::rmaxvel1 = g::rmaxvel2 = 20;
  g::ibc = 1;
  g::nonhydro = 0;
  g::imm = 0;
  g::islip = 0;
  g::ishapiro = 0;
  g::ihydraulics = 0;
  hydraulic_structures::nhtblocks = 0;
  g::tip_dp = 0;
  g::iths_main = 0;

  g::eta1 = 0.0;
  g::eta2 = 0.0;
  first_levels();

  g::tide_pot.allocate(g::npa);
  g::hhat.allocate(g::nsa);
  g::huv.allocate(2, g::nsa);
  g::hmid.allocate(g::nsa);
  g::hmid = 1.0;
  for (int s = 1; s <= g::nsa; ++s) g::hhat(s) = g::zs(g::nvrt, s) - g::zs(g::kbs(s), s);
  g::pr = 0.0;
  g::tau = 0.0;
  g::cori = 0.0;
  g::chi = 0.0;
  g::cd = 0.0;
  g::dfv = 1e-2;
  g::d2uv = 0.0;
  g::bcc = 0.0;
  g::su2 = 0.0;
  g::sv2 = 0.0;
  g::sdbt = 0.0;
  g::ifltype = 0;
  g::uth = -99.0;
  g::vth = -99.0;
  g::eta_mean = -99.0;
  g::shapiro = 0.0;
}

/// The backtracking settings of the momentum tests: every node advects,
/// no Kriging, sub-steps of 10..50 s, no particle tracking or test mode.
inline void backtracking_settings() {
  namespace g = talvex_glbl;
  g::iadv = 1;
  g::krvel = 0;
  g::dtb_min = 10, g::dtb_max = 50;
  g::velmin_btrack = 1e-4;
  g::btrack_nudge = 0.01;
  g::ihydlg = 0;
  g::ibtrack_test = 0;
}

/// sdbt rows 1 and 2 = su2 and sv2 (no advection).
inline void advected_equals_old() {
  namespace g = talvex_glbl;
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= g::nvrt; ++k) g::sdbt(1, k, s) = g::su2(k, s), g::sdbt(2, k, s) = g::sv2(k, s);
}

}  // namespace talvex::test
