//===-- Hydro/talvex_step/budgets.cpp - budgets and regional fluxes -*- C++ -*-===//
/// \file
/// \brief Phase 20 of the step: with the conservation check on, the volume,
/// mass and energy budget of the whole domain ("total.dat") and the net
/// volume fluxes between neighbouring flux regions ("flux.dat"); with
/// ihydlg on, the running maximum elevation of every resident node.
///
/// Elements are resident on one process, so the budget sums need no
/// ownership test; a side on a subdomain interface is resident on several
/// processes and is counted on the lowest of them.  Both sums are exact
/// (ExactSum) and reduced to rank 0, which alone writes, so the budgets do
/// not depend on the decomposition.
#include "Hydro/talvex_step/budgets.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/msgp/exact_sum.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/properties.h"
#include "Core/glbl/step.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

constexpr int kTotalUnit = 13;
constexpr int kFluxUnit = 9;
// Reference density (kg/m3); the potential energy uses half its product
// with gravity, the boundary leak the half density.
constexpr double kRho = 1000.0, kHalfRhoG = 4905.0, kHalfRho = 500.0;

// Level loops start at max(1, bottom level): a step run before the first
// levels of the run are set (bottom level 0) sums nothing there.

using talvex_msgp::ExactSum;

/// The six budget sums of this process, exactly.
void energy_budget_sums(std::array<ExactSum, 6>& sums) {
  ExactSum &e1 = sums[0], &e2 = sums[1], &e3 = sums[2], &e4 = sums[3], &e5 = sums[4],
           &e6 = sums[5];
  for (auto& e : sums) e.clear();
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
    e1.add(a * (etam + dm));
    e3.add(kHalfRhoG * a * etam * etam);
    for (int j = 1; j <= n; ++j) {
      const int nd = elnode(j, ie), s = elside(j, ie);
      for (int k = std::max(1, kbp(nd)); k <= nvrt - 1; ++k)
        e2.add(0.5 * a * (prho(k, nd) + prho(k + 1, nd)) * (znl(k + 1, nd) - znl(k, nd)) / n);
      const double htot = eta2(nd) + dp(nd);
      if (htot <= h0) talvex_msgp::abort_with("Impossible dry (9):", ielg(ie), j, iplg(nd), htot);
      for (int k = std::max(1, kbs(s)); k <= nvrt - 1; ++k) {
        const double u2 = su2(k, s) * su2(k, s) + sv2(k, s) * sv2(k, s) +
                          su2(k + 1, s) * su2(k + 1, s) + sv2(k + 1, s) * sv2(k + 1, s);
        e4.add(0.25 * u2 * kRho * a * (zs(k + 1, s) - zs(k, s)) / n);
      }
      const double speed = magnitude(dav(1, nd), dav(2, nd));
      e5.add(dt * a / n * kRho * cdp(nd) * speed * speed * speed);
      if (isbs(s) >= 1) {
        const int na = isidenode(1, s), nb = isidenode(2, s);
        const double etas = (eta2(na) + eta2(nb)) / 2;
        const double ux = (dav(1, na) + dav(1, nb)) / 2, uy = (dav(2, na) + dav(2, nb)) / 2;
        const double h = dps(s);
        e6.add((h * (ux * ux + uy * uy) + kGrav * etas * etas) *
               (std::sqrt(kGrav * h) * kHalfRho * dt) * distj(s));
      }
    }
  }
}

/// The net flux of every region of this process, exactly (sums[j-1] for
/// region j).
void regional_flux_sums(std::vector<ExactSum>& sums) {
  const int nreg = std::max(max_flreg, 0);
  sums.assign(static_cast<std::size_t>(std::max(nreg, 1)), ExactSum());
  for (int isd = 1; isd <= ns; ++isd) {
    if (idry_s(isd) == 1 || isdel(2, isd) == 0) continue;
    const int e1 = isdel(1, isd), e2 = isdel(2, isd);
    if (e1 < 1 || e2 < 1) talvex_msgp::parallel_abort("STEP: isdel() out of bound");
    const int r1 = iflux_e(e1), r2 = iflux_e(e2);
    if (r1 == -1 || r2 == -1 || std::abs(r1 - r2) != 1) continue;
    if (!owns_side(isd)) continue;  // a lower rank counts it
    const int j = std::max(r1, r2);
    if (j < 1) talvex_msgp::parallel_abort("STEP: flux index <1");
    const double sign = r1 == j ? 1.0 : -1.0;
    double q = 0;
    for (int k = std::max(1, kbs(isd)); k <= nvrt - 1; ++k)
      q += (snx(isd) * (su2(k, isd) + su2(k + 1, isd)) / 2 +
            sny(isd) * (sv2(k, isd) + sv2(k + 1, isd)) / 2) *
           (zs(k + 1, isd) - zs(k, isd));
    sums[j - 1].add(q * sign * distj(isd));
  }
}

}  // namespace

std::array<double, 6> local_energy_budget() {
  std::array<ExactSum, 6> sums;
  energy_budget_sums(sums);
  std::array<double, 6> out{};
  for (int i = 0; i < 6; ++i) out[i] = sums[i].value();
  return out;
}

namespace {

void size_fluxes() {
  const int nreg = std::max(max_flreg, 0);
  if (!fluxes_vol.allocated() || fluxes_vol.size(1) != std::max(nreg, 1)) {
    talvex_msgp::allocate_or_abort(fluxes_vol, "STEP: fluxes_vol alloc", std::max(nreg, 1));
    talvex_msgp::allocate_or_abort(fluxes_vol_gb, "STEP: fluxes_vol alloc", std::max(nreg, 1));
  }
}

}  // namespace

void local_regional_fluxes() {
  size_fluxes();
  std::vector<ExactSum>& flux_work = step_workspace().budget.flux_work;
  regional_flux_sums(flux_work);
  for (int j = 1; j <= fluxes_vol.size(1); ++j) fluxes_vol(j) = flux_work[j - 1].value();
}

void step_budgets(int it) {
  (void)it;
  const bool rank0 = talvex_msgp::myrank == 0;
  if (iflux != 0) {
    std::array<ExactSum, 6> mine;
    energy_budget_sums(mine);
    std::array<double, 6> sum{};
    talvex_msgp::exact_reduce(mine.data(), 6, sum.data(), false, "STEP: reduce budget");
    if (rank0)
      fio::write_list(kTotalUnit, time_stamp / 86400, sum[0], sum[1], sum[2], sum[3],
                      sum[2] + sum[3], sum[4], sum[5]);

    local_regional_fluxes();
    const int nreg = std::max(max_flreg, 0);
    talvex_msgp::exact_reduce(step_workspace().budget.flux_work.data(), nreg, fluxes_vol_gb.data(),
                              false, "STEP: reduce fluxes");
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
