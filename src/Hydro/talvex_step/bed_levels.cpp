//===-- Hydro/talvex_step/bed_levels.cpp - the grid and diagnostics after a step -*- C++ -*-===//
/// \file
/// \brief Phase 19 of the step: brings the grid and the diagnostic fields
/// up to date with the new state, in a fixed order that the output phases
/// and the next step rely on: the sediment step, the new bed depth at
/// nodes, sides and elements, wetting and drying with the new levels, the
/// tracer totals, nodal velocities, densities and the mean density
/// profile, and the depth-averaged velocity with its running maximum.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exact_sum.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_mod.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

using namespace talvex_glbl;

/// New depth of every node by the bed option, then the side and element
/// depths from it (recomputed every step whatever moved the bed).
void renew_bed(double t) {
  for (int i = 1; i <= npa; ++i) {
    bdef1(i) = bdef2(i);
    if (imm == 1) {
      dp(i) = dp00(i) - bdef2(i);
    } else if (imm == 2) {
      double depth = 0, vel[3] = {0, 0, 0};
      update_bdef(t, xnd(i), ynd(i), depth, vel);
      dp(i) = depth;
    }
    if (ivcor == 2) hmod(i) = std::min(dp(i), h_s);
  }
  for (int j = 1; j <= nsa; ++j) dps(j) = (dp(isidenode(1, j)) + dp(isidenode(2, j))) / 2;
  for (int ie = 1; ie <= nea; ++ie) {
    double d = dp(elnode(1, ie));
    for (int j = 2; j <= i34(ie); ++j) d = std::min(d, dp(elnode(j, ie)));
    dpe(ie) = d;
  }
}

/// Tracer mass of the resident wet prisms summed over the processes; rank
/// 0 writes the time in days and the totals to "total_TR.dat".
void tracer_totals(double t) {
  // Exact sums: the same totals on any decomposition.
  std::vector<talvex_msgp::ExactSum>& mine = step_workspace().bed.mine;
  std::vector<double>& all = step_workspace().bed.all;
  mine.assign(static_cast<std::size_t>(std::max(ntracers, 0)), talvex_msgp::ExactSum());
  all.assign(mine.size(), 0.0);
  for (int ie = 1; ie <= ne; ++ie) {
    if (idry_e(ie) != 0) continue;
    for (int k = kbe(ie) + 1; k <= nvrt; ++k) {
      const double vol = area(ie) * (ze(k, ie) - ze(k - 1, ie));
      for (int m = 1; m <= ntracers; ++m) mine[m - 1].add(vol * tr_el(m, k, ie));
    }
  }
  talvex_msgp::exact_reduce(mine.data(), ntracers, all.data(), true, "STEP: tracer totals");
  if (talvex_msgp::myrank == 0) fio::write_list(25, static_cast<float>(t / 86400), all);
}

/// Densities at wet nodes and elements, -99 elsewhere; a level below the
/// bottom takes its own stored tracers at the height of the bottom level.
/// Ghost items are read only by the baroclinic step (the force takes the
/// neighbours of its resident elements, the explicit terms check the nodes
/// of every element); otherwise only resident values are read (the
/// closure, budgets and outputs) and the ghosts keep -99.
void densities() {
  const bool ghosts = ibc == 0;
  prho = -99.0;
  for (int i = 1, n = ghosts ? npa : np; i <= n; ++i) {
    if (idry(i) != 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      prho(k, i) = eqstate(3, iplg(i), tr_nd(1, k, i), tr_nd(2, k, i), znl(std::max(k, kbp(i)), i));
  }
  erho = -99.0;
  for (int ie = 1, n = ghosts ? nea : ne; ie <= n; ++ie) {
    if (idry_e(ie) != 0) continue;
    for (int k = 1; k <= nvrt; ++k)
      erho(k, ie) =
          eqstate(4, ielg(ie), tr_el(1, k, ie), tr_el(2, k, ie), ze(std::max(k, kbe(ie)), ie));
  }
}

/// Depth-averaged velocity of every wet resident node and its running
/// maximum (budgets and outputs read resident nodes only).
void depth_average(int it) {
  dav = 0.0;
  for (int i = 1; i <= np; ++i) {
    if (idry(i) != 0) continue;
    double du = 0, dv = 0;
    for (int k = kbp(i); k <= nvrt - 1; ++k) {
      const double dz = znl(k + 1, i) - znl(k, i);
      du += dz * 0.5 * (uu2(k + 1, i) + uu2(k, i));
      dv += dz * 0.5 * (vv2(k + 1, i) + vv2(k, i));
    }
    const double h = eta2(i) + dp(i);
    if (h <= h0) talvex_msgp::abort_with("Impossible 24b:", it, i, eta2(i), dp(i), h, h0, iplg(i));
    dav(1, i) = du / h;
    dav(2, i) = dv / h;
    const double speed = std::sqrt(dav(1, i) * dav(1, i) + dav(2, i) * dav(2, i));
    if (speed > dav_maxmag(i)) {
      dav_maxmag(i) = speed;
      dav_max(1, i) = dav(1, i);
      dav_max(2, i) = dav(2, i);
    }
  }
}

}  // namespace

void step_bed_levels(int it) {
  const double t = it * dt;
  const bool root = talvex_msgp::myrank == 0;

  if (dod2i_mod::nb_class == 1)
    dod2i_main(it);
  else if (dod2i_mod::nb_class > 1)
    dod2i_main_mcml(it);

  renew_bed(t);

  if (inunfl != 0)
    levels1(iths_main, it);
  else
    levels0(iths_main, it);
  if (root) fio::write_list(16, "done recomputing levels...");

  if (iflux != 0) tracer_totals(t);

  nodalvel();

  densities();
  if (ibcc_mean == 1 || (ihot == 0 && flag_ic(1) == 2))
    mean_density();
  else
    rho_mean = 0.0;
  if (root) fio::write_list(16, "done density calculation...");

  depth_average(it);
}

}  // namespace talvex
