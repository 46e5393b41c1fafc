//===-- tests/Hydro/nonhydro_fixture.h - state for the pressure-correction tests -*- C++ -*-===//
/// \file
/// \brief This rank's local grid of a fixture grid with `nlev` levels (by
/// default evenly spaced S-levels over one z-level at -100 m), its
/// geometry, first levels from eta2 and the per-step work arrays of the
/// non-hydrostatic run, water at rest: eta1 = eta2, su2 = sv2 = we = 0,
/// qnon = 0, every node non-hydrostatic, no vertical viscosity.
/// "hgrid.gr3" must be in the current directory.
#pragma once

#include <cmath>
#include <vector>

#include "Core/glbl/step.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/grid_derived.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex::test {

template <class Eta>
void build_nonhydro_grid(const GlobalTables& t, const std::vector<int>& owner, int nlev,
                         Eta eta0, const std::vector<double>& zlev = {-100}) {
  namespace g = talvex_glbl;
  fresh_local_grid(t, owner, [&] { hybrid_levels(nlev, zlev); });
  g::nonhydro = 1;
  allocate_state();
  init_grid_geometry();
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = eta0(g::xnd(i), g::ynd(i));
  first_levels();
  g::eta1 = g::eta2;
  g::ihydro = 0;
  g::dt = 10;
  g::thetai = 1;
  g::imm = 0;
  g::ibtrack_test = 0;
  g::if_source = 0;
  g::nws = 0;
  g::moitn0 = 50;
  g::mxitn0 = 2000;
  g::rtol0 = 1e-14;
  g::time_stamp = 0;
  g::su2 = 0.0;
  g::sv2 = 0.0;
  g::we = 0.0;
  g::qnon = 0.0;
  g::dfv = 0.0;
  g::sdbt = 0.0;
  g::bcc = 0.0;
  // The step keeps its work arrays once allocated; a new level count needs
  // new ones.
  for (auto* a : {&g::qhat, &g::qir}) a->deallocate();
  g::dqnon_dxy.deallocate();
  g::hp_int.deallocate();
  g::qmatr.deallocate();
  g::swild9.deallocate();
  step_allocate_work();
}

/// rect_grid with the depth a function of the node position.
template <class Depth>
GridDef with_depth(GridDef d, Depth depth) {
  for (std::size_t i = 0; i < d.x.size(); ++i) d.depth[i] = depth(d.x[i], d.y[i]);
  return d;
}

}  // namespace talvex::test
