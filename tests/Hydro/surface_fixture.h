//===-- tests/Hydro/surface_fixture.h - state for the free-surface tests -*- C++ -*-===//
/// \file
/// \brief This rank's local grid of a fixture grid with three S-levels, its
/// geometry, first levels and the per-step work arrays, in a quiet state:
/// water at rest at eta2 = 0 (or the elevation the test gives), no forcing,
/// no drag, closed boundary types.  "hgrid.gr3" must be in the current
/// directory.
#pragma once

#include <vector>

#include "Core/glbl/step.h"
#include "Core/glbl/surface.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/grid_derived.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/surface.h"

namespace talvex::test {

template <class Eta>
void build_surface_grid(const GlobalTables& t, const std::vector<int>& owner, Eta eta0) {
  namespace g = talvex_glbl;
  fresh_local_grid(t, owner, three_sigma_levels);
  allocate_state();
  init_grid_geometry();
  g::rmaxvel1 = 100;
  g::rmaxvel2 = 101.3;
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = eta0(g::xnd(i), g::ynd(i));
  first_levels();
  // Quiet run parameters and forcing.
  g::dt = 10;
  g::thetai = 0.6;
  g::nchi = 0;
  g::idrag = 2;
  g::ihhat = 0;
  g::ibc = 1;
  g::nonhydro = 0;
  g::ihydraulics = 0;
  g::imm = 0;
  g::if_source = 0;
  g::ibtrack_test = 0;
  g::nws = 0;
  g::ihydlg = 0;
  g::nramp_elev = 0;
  g::inv_atm_bnd = 0;
  g::ramp = g::rampbc = 1;
  g::tip_dp = 1e10;
  g::hw_depth = 1e6;
  g::hw_ratio = 0.5;
  g::moitn0 = 50;
  g::mxitn0 = 2000;
  g::rtol0 = 1e-14;
  g::time_stamp = 0;
  g::iettype = 0;
  g::ifltype = 0;
  g::eta_mean = -99.0;
  g::cd = 0.0;
  g::su2 = 0.0;
  g::sv2 = 0.0;
  g::sdbt = 0.0;
  g::d2uv = 0.0;
  g::tau = 0.0;
  g::pr = 0.0;
  g::cori = 0.0;
  g::bdef1 = 0.0;
  g::bdef2 = 0.0;
  g::elevmax = -1e34;
  g::erho = 1000.0;
  g::prho = 1000.0;
  g::rho_mean = 0.0;
  g::ifort12 = 0;
  g::iths_main = 0;
  step_allocate_work();
  g::etabnd.allocate(g::npa);
  g::letabnd.allocate(g::npa);
  g::hhat.allocate(g::nsa);
  g::huv.allocate(2, g::nsa);
  g::hmid.allocate(g::nsa);
  g::hmid = 1.0;
  g::expl_flux.allocate(2, g::nea);
  g::fs_rhs.allocate(g::np);
}

/// The road of the free surface: drag, first and second preparation,
/// assembly and solution.
inline void surface_road(int it) {
  step_bottom_drag(it);
  step_depth_integrated(it);
  step_baroclinic_explicit(it);
  step_free_surface(it);
}

}  // namespace talvex::test
