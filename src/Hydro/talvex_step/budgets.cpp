//===-- Hydro/talvex_step/budgets.cpp - budgets and regional fluxes -*- C++ -*-===//
/// \file
/// \brief Phase 20 of the step: with the conservation check on, the volume,
/// mass and energy budget of the whole domain ("total.dat") and the net
/// volume fluxes between neighbouring flux regions ("flux.dat"); with
/// ihydlg on, the running maximum elevation of every resident node.
///
/// Elements are resident on one process, so the budget sums need no
/// ownership test; a side on a subdomain interface is resident on several
/// processes and is counted on the lowest of them.  Both sums are
/// reductions to rank 0, which alone writes.
#include "Hydro/talvex_step/budgets.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>

#include "Core/fortran_io.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/properties.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

constexpr int kTotalUnit = 13;
constexpr int kFluxUnit = 9;
// Reference density (kg/m3) and gravity (m/s2); the potential energy uses
// their half product, the boundary leak the half density.
constexpr double kRho = 1000.0, kGrav = 9.81, kHalfRhoG = 4905.0, kHalfRho = 500.0;

// Level loops start at max(1, bottom level): a step run before the first
// levels of the run are set (bottom level 0) sums nothing there.

/// True when a lower rank also holds resident side isd.
bool counted_elsewhere(int isd) {
  const llist_type* next = isgl(islg(isd)).next;
  return next != nullptr && next->rank < talvex_msgp::myrank;
}

}  // namespace

std::array<double, 6> local_energy_budget() {
  double e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0;
  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) == 1) continue;
    const int n = i34(ie);
    const double a = area(ie);
    double etam = 0, dm = 0;
    for (int j = 1; j <= n; ++j) {
      etam += eta2(elnode(j, ie));
      dm += dp(elnode(j, ie));
    }
    etam /= n;
    dm /= n;
    e1 += a * (etam + dm);
    e3 += kHalfRhoG * a * etam * etam;
    for (int j = 1; j <= n; ++j) {
      const int nd = elnode(j, ie), s = elside(j, ie);
      for (int k = std::max(1, kbp(nd)); k <= nvrt - 1; ++k)
        e2 += 0.5 * a * (prho(k, nd) + prho(k + 1, nd)) * (znl(k + 1, nd) - znl(k, nd)) / n;
      const double htot = eta2(nd) + dp(nd);
      if (htot <= h0) talvex_msgp::abort_with("Impossible dry (9):", ielg(ie), j, iplg(nd), htot);
      for (int k = std::max(1, kbs(s)); k <= nvrt - 1; ++k) {
        const double u2 = su2(k, s) * su2(k, s) + sv2(k, s) * sv2(k, s) +
                          su2(k + 1, s) * su2(k + 1, s) + sv2(k + 1, s) * sv2(k + 1, s);
        e4 += 0.25 * u2 * kRho * a * (zs(k + 1, s) - zs(k, s)) / n;
      }
      const double speed = magnitude(dav(1, nd), dav(2, nd));
      e5 += dt * a / n * kRho * cdp(nd) * speed * speed * speed;
      if (isbs(s) >= 1) {
        const int na = isidenode(1, s), nb = isidenode(2, s);
        const double etas = (eta2(na) + eta2(nb)) / 2;
        const double ux = (dav(1, na) + dav(1, nb)) / 2, uy = (dav(2, na) + dav(2, nb)) / 2;
        const double h = dps(s);
        e6 += (h * (ux * ux + uy * uy) + kGrav * etas * etas) *
              (std::sqrt(kGrav * h) * kHalfRho * dt) * distj(s);
      }
    }
  }
  return {e1, e2, e3, e4, e5, e6};
}

void local_regional_fluxes() {
  const int nreg = std::max(max_flreg, 0);
  if (!fluxes_vol.allocated() || fluxes_vol.size(1) != std::max(nreg, 1)) {
    talvex_msgp::allocate_or_abort(fluxes_vol, "STEP: fluxes_vol alloc", std::max(nreg, 1));
    talvex_msgp::allocate_or_abort(fluxes_vol_gb, "STEP: fluxes_vol alloc", std::max(nreg, 1));
  }
  fluxes_vol = 0;
  for (int isd = 1; isd <= ns; ++isd) {
    if (idry_s(isd) == 1 || isdel(2, isd) == 0) continue;
    const int e1 = isdel(1, isd), e2 = isdel(2, isd);
    if (e1 < 1 || e2 < 1) talvex_msgp::parallel_abort("STEP: isdel() out of bound");
    const int r1 = iflux_e(e1), r2 = iflux_e(e2);
    if (r1 == -1 || r2 == -1 || std::abs(r1 - r2) != 1) continue;
    if (counted_elsewhere(isd)) continue;
    const int j = std::max(r1, r2);
    if (j < 1) talvex_msgp::parallel_abort("STEP: flux index <1");
    const double sign = r1 == j ? 1.0 : -1.0;
    double q = 0;
    for (int k = std::max(1, kbs(isd)); k <= nvrt - 1; ++k)
      q += (snx(isd) * (su2(k, isd) + su2(k + 1, isd)) / 2 +
            sny(isd) * (sv2(k, isd) + sv2(k + 1, isd)) / 2) *
           (zs(k + 1, isd) - zs(k, isd));
    fluxes_vol(j) += q * sign * distj(isd);
  }
}

void step_budgets(int it) {
  (void)it;
  using talvex_msgp::comm;
  const bool rank0 = talvex_msgp::myrank == 0;
  if (iflux != 0) {
    const std::array<double, 6> mine = local_energy_budget();
    std::array<double, 6> sum{};
    talvex_msgp::check_mpi(
        MPI_Reduce(mine.data(), sum.data(), 6, talvex_msgp::rtype, MPI_SUM, 0, comm),
        "STEP: reduce budget");
    if (rank0)
      fio::write_list(kTotalUnit, time_stamp / 86400, sum[0], sum[1], sum[2], sum[3],
                      sum[2] + sum[3], sum[4], sum[5]);

    local_regional_fluxes();
    const int nreg = std::max(max_flreg, 0);
    talvex_msgp::check_mpi(MPI_Reduce(fluxes_vol.data(), fluxes_vol_gb.data(), nreg,
                                      talvex_msgp::rtype, MPI_SUM, 0, comm),
                           "STEP: reduce fluxes");
    if (rank0) {
      fio::write(kFluxUnit, "(f16.6,6000(1x,e14.4))", time_stamp / 86400,
                 fio::seq(fluxes_vol_gb.data(), static_cast<std::size_t>(nreg)));
      fio::write_list(16, "done computing fluxes...");
    }
  }

  if (ihydlg != 0)
    for (int i = 1; i <= np; ++i)
      elevmax(i) = std::max(elevmax(i), idry(i) == 1 ? -dp(i) : eta2(i));
}

}  // namespace talvex
