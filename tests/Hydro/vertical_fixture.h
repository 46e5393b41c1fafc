//===-- tests/Hydro/vertical_fixture.h - state for the vertical-velocity tests -*- C++ -*-===//
/// \file
/// \brief This rank's local grid of a fixture grid over five S-levels, with
/// its geometry, first levels and a quiet step state, for the tests of the
/// vertical velocity, the tracer step and the bed and level renewal.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/grid_derived.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/transport_fixture.h"

namespace talvex::test {

constexpr int kVertLevels = 5;

/// Five pure S-levels, sigma = cs = -1, -0.75, .., 0, over a z-level at
/// -100 m: with the surface at 0 the level k of a node of depth h is at
/// sigma(k) * h, so level surfaces follow the bed.
inline void five_sigma_levels() {
  namespace g = talvex_glbl;
  hybrid_levels(kVertLevels, {-100});
  g::rmaxvel1 = 100;
  g::rmaxvel2 = 101.3;
}

/// Builds the local grid of `t` for `owner` (one rank per global element),
/// its geometry and first levels with the surface at `eta`, two tracers,
/// and a quiet state: no velocity, bed motion, nudging or settling.
inline void vertical_grid(const GlobalTables& t, const std::vector<int>& owner, double eta = 0,
                          double dt = 100) {
  namespace g = talvex_glbl;
  fresh_local_grid(t, owner, five_sigma_levels);
  allocate_state();
  init_grid_geometry();
  quiet_state(dt);
  g::imm = 0;
  g::inu_elev = g::inu_uv = 0;
  g::ibtrack_test = 0;
  g::inunfl = 0;
  g::indvel = 1;
  g::iths_main = 0;
  g::itvd_e = 1;
  g::h_tvd = -1;
  g::bdef1 = 0.0;
  g::bdef2 = 0.0;
  g::su2 = 0.0;
  g::sv2 = 0.0;
  g::eta2 = eta;
  first_levels();
  for (int e = 1; e <= g::nea2; ++e) g::idry_e_2t(e) = e <= g::nea ? g::idry_e(e) : 0;
}

/// Side velocities from a field of position and level.
inline void side_velocity(const std::function<void(double, double, int, double&, double&)>& f) {
  namespace g = talvex_glbl;
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) f(g::xcj(j), g::ycj(j), k, g::su2(k, j), g::sv2(k, j));
}

}  // namespace talvex::test
