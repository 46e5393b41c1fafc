//===-- tests/Hydro/tvd_grid.h - local grids for the TVD face tests -*- C++ -*-===//
/// \file
/// \brief Builds this rank's local grid of a fixture grid with its levels,
/// a wet state and the exchange datatypes, ready for the TVD face routines;
/// and holds the work arrays of one transport call.
#pragma once

#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/transport_TVD/fluxes.h"

namespace talvex::test {

/// The local grid of `t` for the owners `owner` (one rank per global
/// element) with `nlev` levels of 1 m (level k at k - nlev) and two tracers;
/// every item wet, bottom index 1, TVD allowed everywhere, no velocity and
/// no vertical flux.  "hgrid.gr3" must be in the current directory.
inline void build_tvd_grid(const GlobalTables& t, const std::vector<int>& owner, int nlev) {
  namespace g = talvex_glbl;
  fresh_local_grid(t, owner, [&] { g::nvrt = nlev; });
  allocate_state();
  for (int j = 1; j <= g::nsa; ++j) {
    g::snx(j) = g::sframe(1, 1, j);
    g::sny(j) = g::sframe(2, 1, j);
  }
  g::idry = 0;
  g::idry_e = 0;
  g::idry_s = 0;
  g::idry_e_2t = 0;
  g::itvd_e = 1;
  g::h_tvd = -1;
  g::eta2 = 0.0;
  g::kbe = 1;
  g::kbs = 1;
  for (int k = 1; k <= nlev; ++k) {
    for (int e = 1; e <= g::nea; ++e) g::ze(k, e) = k - nlev;
    for (int j = 1; j <= g::nsa; ++j) g::zs(k, j) = k - nlev;
  }
  g::su2 = 0.0;
  g::sv2 = 0.0;
  g::flux_adv_vface = tvd_unset;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = g::kbe(e); k <= nlev; ++k) g::flux_adv_vface(k, 1, e) = 0;
}

/// True when every element next to local side j is dry by its global
/// number (a boundary side has one element).
template <class DryGlobal>
bool side_between_dry(int j, DryGlobal dry_global) {
  namespace g = talvex_glbl;
  bool dry = true;
  for (int l = 1; l <= 2; ++l) {
    const int ie = g::isdel(l, j);
    if (ie != 0) dry = dry && dry_global(ie > 0 ? g::ielg(ie) : -ie);
  }
  return dry;
}

/// The work arrays of one transport call, shaped as the transport creates
/// them, the limited fluxes starting as copies of the plain ones.
struct TvdWork {
  int ntr = 0;
  FArray2<double> fh;            // (nvrt, nsa) flux_adv_hface
  FArray1<int> up;               // (nea) upwind flags
  FArray3<double> rh, rv;        // up_rat_hface (ntr, nvrt, nsa), up_rat_vface (ntr, nvrt, nea)
  FArray3<double> fmh, fmv;      // flux_mod_hface (ntr, nvrt, ns), flux_mod_vface (ntr, nvrt, ne)

  /// Face fluxes and flags (over every held element) of the current state.
  void prepare() {
    namespace g = talvex_glbl;
    ntr = g::ntracers;
    fh.allocate(g::nvrt, g::nsa);
    up.allocate(g::nea);
    rh.allocate(ntr, g::nvrt, g::nsa);
    rv.allocate(ntr, g::nvrt, g::nea);
    fmh.allocate(ntr, g::nvrt, g::ns);
    fmv.allocate(ntr, g::nvrt, g::ne);
    tvd_hface_fluxes(-2, fh);
    tvd_upwind_flags(g::nea, up);
    copy_plain();
  }
  void copy_plain() {
    namespace g = talvex_glbl;
    for (int j = 1; j <= g::ns; ++j)
      for (int k = 1; k <= g::nvrt; ++k)
        for (int i = 1; i <= ntr; ++i) fmh(i, k, j) = fh(k, j);
    for (int e = 1; e <= g::ne; ++e)
      for (int k = 1; k <= g::nvrt; ++k)
        for (int i = 1; i <= ntr; ++i) fmv(i, k, e) = g::flux_adv_vface(k, 1, e);
  }
  /// Full ratios, then full limited fluxes (the explicit scheme's sub-step).
  void full() {
    tvd_full_ratios(ntr, fh, up, rh, rv);
    tvd_full_limited_fluxes(ntr, fh, rh, rv, fmh, fmv);
  }
  /// Horizontal-only ratios and limited fluxes (the implicit scheme's).
  void horizontal() {
    tvd_hface_ratios(ntr, fh, up, rh);
    tvd_hface_limited_fluxes(ntr, fh, up, rh, fmh);
  }
};

}  // namespace talvex::test
