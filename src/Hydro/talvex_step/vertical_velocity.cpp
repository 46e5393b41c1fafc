//===-- Hydro/talvex_step/vertical_velocity.cpp - sponge nudging and w -*- C++ -*-===//
/// \file
/// \brief Phase 17 of the step: damps elevation and horizontal velocity in
/// the sponge, then derives the vertical velocity of every wet element from
/// volume continuity over its prisms (the level surfaces may slope) and
/// records the vertical volume flux through every level surface, as the
/// surfaces move over the step, for the tracer transport.  In the backtracking test mode the flow is replaced by
/// a solid-body rotation and tracer 1 at nodes is rebuilt from its
/// backtracked side values.
///
/// The sponge covers the ghost items too (1..npa, 1..nsa), from inputs that
/// agree on every process.  The vertical velocity and fluxes are made at
/// the resident elements, and the ghost elements take their owners' values
/// by exchange: the vertical velocity always (nodal means over the balls
/// of interface nodes, the upwind momentum of interface sides), the fluxes
/// for the TVD scheme (the ratios of resident sides look into their upwind
/// ghost element).  The implicit transport solves the ghost columns too,
/// so with it every element makes its own.  The rebuilt tracer of the test
/// mode is exchanged as well.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/talvex_step/level_surfaces.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

using namespace talvex_glbl;

/// Unset marker of the vertical fluxes; the transport takes anything below
/// -1e33 as unset.
constexpr double kUnsetFlux = -1e34;

void nudge_sponge() {
  if (inu_elev == 1)
    for (int i = 1; i <= npa; ++i) eta2(i) = (1 - elev_nudge(i) * dt) * eta2(i);
  if (inu_uv == 1)
    for (int j = 1; j <= nsa; ++j) {
      const double c = 1 - dt * (uv_nudge(isidenode(1, j)) + uv_nudge(isidenode(2, j))) / 2;
      for (int k = 1; k <= nvrt; ++k) {
        su2(k, j) *= c;
        sv2(k, j) *= c;
      }
    }
}

/// Level surfaces kbe..nvrt of wet element ie.
void level_surfaces(int ie, LevelSurfaces& s) {
  const auto put = [&s](int k, const LevelSurface& l) {
    s.a[k - 1] = l.a;
    s.nx[k - 1] = l.nx;
    s.ny[k - 1] = l.ny;
    s.nz[k - 1] = l.nz;
  };
  talvex::level_surfaces(ie, kbe(ie), ZeroArea::kSurfaceOrElement, put);
}

/// Vertical velocity and vertical volume fluxes of wet element ie.
void element_vertical_velocity(int it, int ie, double t, LevelSurfaces& s) {
  const int kb = kbe(ie);
  if (kb == 0) talvex_msgp::parallel_abort("Impossible 95");
  double b1 = 0, b2 = 0;
  for (int j = 1; j <= 3; ++j) {
    b1 += bdef1(elnode(j, ie)) / 3;
    b2 += bdef2(elnode(j, ie)) / 3;
  }
  level_surfaces(ie, s);

  // Bottom velocity (each side at its own bottom level) and bed slope.
  double ub = 0, vb = 0, dpdx = 0, dpdy = 0;
  for (int j = 1; j <= 3; ++j) {
    const int sd = elside(j, ie);
    ub += su2(kbs(sd), sd) / 3;
    vb += sv2(kbs(sd), sd) / 3;
    dpdx += dp(elnode(j, ie)) * dldxy(j, 1, ie);
    dpdy += dp(elnode(j, ie)) * dldxy(j, 2, ie);
  }

  // Bed: the bed moves with the deformation of the step, or with the
  // analytic bed velocity of the moving-bed test.
  double wb = 0;
  if (imm != 2) {
    wb = (b2 - b1) / dt;
    we(kb, ie) = wb - dpdx * ub - dpdy * vb;
  } else {
    double depth = 0, vel[3] = {0, 0, 0};
    update_bdef(t, xctr(ie), yctr(ie), depth, vel);
    we(kb, ie) = vel[2];
    wb = vel[0] * s.nx[kb - 1] + vel[1] * s.ny[kb - 1] + vel[2] * s.nz[kb - 1];
  }

  // Columns of the element's three sides: velocities, heights, and the
  // outward normal times the side length.
  // The views are made where they are declared, not cleared and then
  // assigned; level k of side j at u[j](k).
  const int sds[3] = {elside(1, ie), elside(2, ie), elside(3, ie)};
  auto side_columns = [&sds](const FArray2<double>& a) {
    return std::array{a.column(sds[0]), a.column(sds[1]), a.column(sds[2])};
  };
  const auto u = side_columns(su2), v = side_columns(sv2), z = side_columns(zs);
  double cx[3], cy[3];
  int kbside[3];
  // Each side's flux correction of the step, spread over its layers.
  double sg[3], cdq[3] = {0, 0, 0}, ch[3] = {1, 1, 1};
  bool corr[3];
  for (int j = 0; j < 3; ++j) {
    const int sd = sds[j];
    cx[j] = ssign(j + 1, ie) * distj(sd) * snx(sd);
    cy[j] = ssign(j + 1, ie) * distj(sd) * sny(sd);
    kbside[j] = kbs(sd);
    sg[j] = ssign(j + 1, ie);
    corr[j] = step_fluxes::side_correction(it, sd, cdq[j], ch[j]);
  }
  const auto w = we.column(ie);
  const double ar = area(ie);
  const int ntr = ntracers;
  const auto fv = ntr > 0 ? flux_adv_vface.column(ie) : FSlice<double, 2>();  // fv(k, m)

  // The tracer transport's vertical fluxes are those through the level
  // surfaces as they move over the step: from the bed up, each prism passes
  // on what its sides bring in less what it keeps to grow, with the side
  // fluxes of the elevation solve, so that every prism's volume change is
  // exactly its net inflow.
  // Without new levels (a moving bed) the fluxes are those through the
  // level surfaces held fixed.
  const FArray2<double>* zn = b2 != b1 ? nullptr : step_fluxes::new_levels(it);
  double qrel = 0;
  if (zn)
    for (int m = 1; m <= ntr; ++m) fv(kb, m) = qrel - ar * wsett(m);

  double ulow = (u[0](kb) + u[1](kb) + u[2](kb)) / 3;
  double vlow = (v[0](kb) + v[1](kb) + v[2](kb)) / 3;
  for (int k = kb + 1; k <= nvrt; ++k) {
    // Outward horizontal flux of the prism between levels k-1 and k; a
    // side face below the side's bottom has no thickness.
    double f = 0, fc = 0;
    for (int j = 0; j < 3; ++j) {
      const double dz = z[j](std::max(k, kbside[j])) - z[j](std::max(k - 1, kbside[j]));
      f += dz * 0.5 * ((u[j](k - 1) + u[j](k)) * cx[j] + (v[j](k - 1) + v[j](k)) * cy[j]);
      if (corr[j] && k > kbside[j]) fc += sg[j] * (cdq[j] * (z[j](k) - z[j](k - 1)) / ch[j]);
    }
    const double grow =
        zn ? ar * (((*zn)(k, ie) - (*zn)(k - 1, ie)) - (ze(k, ie) - ze(k - 1, ie))) / dt : 0.0;
    qrel = qrel - (f + fc) - grow;
    const double uk = (u[0](k) + u[1](k) + u[2](k)) / 3;
    const double vk = (v[0](k) + v[1](k) + v[2](k)) / 3;
    const double wlow =
        k - 1 == kb ? wb : ulow * s.nx[k - 2] + vlow * s.ny[k - 2] + w(k - 1) * s.nz[k - 2];
    const double ak = s.a[k - 1];
    w(k) = (wlow * s.a[k - 2] - f - (uk * s.nx[k - 1] + vk * s.ny[k - 1]) * ak) /
           (s.nz[k - 1] * ak);
    if (zn) {
      for (int m = 1; m <= ntr; ++m) fv(k, m) = qrel - ar * wsett(m);
    } else {
      for (int m = 1; m <= ntr; ++m) fv(k - 1, m) = wlow * s.a[k - 2] - ar * wsett(m);
    }
    ulow = uk;
    vlow = vk;
  }
  if (!zn) {
    // Free surface (ulow, vlow are the means at nvrt now).
    const int t1 = nvrt - 1;
    const double wtop = ulow * s.nx[t1] + vlow * s.ny[t1] + w(nvrt) * s.nz[t1];
    for (int m = 1; m <= ntr; ++m) fv(nvrt, m) = s.a[t1] * wtop - ar * wsett(m);
  }
}

/// The solid-body rotation of the backtracking test, and tracer 1 at nodes
/// rebuilt from the backtracked side values tsd.
void backtracking_test_field() {
  constexpr double omega = 0.0020943951023931952;  // 2 pi / 3000 s
  eta1 = 0.0;
  eta2 = 0.0;
  we = 0.0;
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, j) = -omega * ycj(j);
      sv2(k, j) = omega * xcj(j);
    }
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      uu2(k, i) = -omega * ynd(i);
      vv2(k, i) = omega * xnd(i);
      ww2(k, i) = 0;
    }
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) tr_nd(1, k, i) = 0;
  // Node value of the linear field through the three side midpoints: the
  // two sides at the node minus the side opposite, averaged over the ball.
  // Every resident node adds up its ball in ascending global element
  // number, so that a node on an interface gets one value on every
  // partition; the other copies take the owner's.
  std::vector<std::pair<int, int>> ball;
  for (int i = 1; i <= np; ++i) {
    ball.clear();
    for (int l = 1; l <= nne(i); ++l) ball.emplace_back(ielg(indel(l, i)), l);
    std::sort(ball.begin(), ball.end());
    for (const auto& b : ball) {
      const int ie = indel(b.second, i), j = iself(b.second, i), n = i34(ie);
      const int sa = elside(nxq(1, j, n), ie), sb = elside(nxq(2, j, n), ie), so = elside(j, ie);
      for (int k = 1; k <= nvrt; ++k) tr_nd(1, k, i) += tsd(k, sa) + tsd(k, sb) - tsd(k, so);
    }
    for (int k = 1; k <= nvrt; ++k) tr_nd(1, k, i) /= nne(i);
  }
  talvex_msgp::exchange_p3d_tr(tr_nd);
}

}  // namespace

void step_vertical_velocity(int it) {
  LevelSurfaces& surfaces = step_workspace().vertical_velocity.surfaces;
  surfaces.fit(nvrt);
  const double t = it * dt;

  nudge_sponge();

  step_fluxes::side_corrections(it);
  we = 0.0;
  flux_adv_vface = kUnsetFlux;
  const bool ghosts = step_fluxes::ghost_columns_worked();
  for (int ie = 1, last = ghosts ? nea : ne; ie <= last; ++ie)
    if (idry_e(ie) == 0) element_vertical_velocity(it, ie, t, surfaces);
  if (!ghosts && talvex_msgp::nproc > 1) {
    talvex_msgp::exchange_e3dw(we);
    if (itr_met == 2 && ntracers > 0) talvex_msgp::exchange_e3d_tr2(flux_adv_vface);
  }

  if (talvex_msgp::myrank == 0) fio::write_list(16, "done solving w");

  if (ibtrack_test == 1) backtracking_test_field();
}

}  // namespace talvex
