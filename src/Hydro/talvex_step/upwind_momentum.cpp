//===-- Hydro/talvex_step/upwind_momentum.cpp - Eulerian momentum advection -*- C++ -*-===//
/// \file
/// \brief step_upwind_momentum: the advected side velocities of the step by
/// an explicit Eulerian upwind scheme, in place of the backtracking.
///
/// Every side velocity is advanced on its own volume: in each wet element
/// of the side, the triangle of the side's two nodes and the element centre.
/// The faces from the nodes to the centre border the volumes of the
/// element's neighbouring sides, so each face has one neighbouring side
/// value.  The horizontal term is the advective form with the upstream value
/// on inflow faces,
///   u_new = u + dt/A * sum over inflow faces |q| (u_nb - u),
/// which for dt sum |q| / A <= 1 is a convex combination of the side's value
/// and its neighbours' values: no new extremes, so no mode can grow at walls
/// or one-element corners.  The boundary edge of a side adds nothing (no flux
/// through land; on open boundaries the inflow value is the side's own, and
/// an open side with the flow entering is not advected at all).  The
/// vertical term is w du/dz by the upstream difference along the side column.
/// The result goes where the backtracking puts its own, sdbt(1:2, k, side),
/// for the momentum equation of the same step.
#include "Hydro/talvex_step/upwind_momentum.h"

#include <cmath>
#include <vector>

#include "Core/glbl/step.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

namespace m = talvex_msgp;

/// The side of element e other than j that holds node p (0 if none).
int side_at_node(int e, int j, int p) {
  using namespace talvex_glbl;
  for (int js = 1; js <= i34(e); ++js) {
    const int s = elside(js, e);
    if (s != j && (isidenode(1, s) == p || isidenode(2, s) == p)) return s;
  }
  return 0;
}

}  // namespace

void step_upwind_momentum(int) {
  using namespace talvex_glbl;
  FArray3<double>& uv_side = step_workspace().upwind.uv_side;
  std::vector<double>& wbar = step_workspace().upwind.wbar;
  m::keep_or_allocate(uv_side, "STEP: upwind allocation failure", 2, nvrt, nsa);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) uv_side(1, k, j) = su2(k, j), uv_side(2, k, j) = sv2(k, j);
  bcc = 0.0;
  sdbt = 0.0;
  const int nn = nvrt;
  if (wbar.size() < static_cast<std::size_t>(nn) + 1) wbar.resize(nn + 1);
  for (int j = 1; j <= ns; ++j) {
    if (idry_s(j) != 0) continue;
    const int b = kbs(j);
    int icount = 0;
    for (int k = 1; k <= nn; ++k) wbar[k] = 0;
    for (int l = 1; l <= 2; ++l) {
      const int e = isdel(l, j);
      if (e < 1) continue;
      ++icount;
      for (int k = 1; k <= nn; ++k) wbar[k] += we(k, e);
    }
    if (icount == 0) m::parallel_abort("STEP: icount (9)");
    for (int k = 1; k <= nn; ++k) wbar[k] /= icount;
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    for (int k = b; k <= nn; ++k) {
      const double u = su2(k, j), v = sv2(k, j), zt = zs(k, j);
      // Horizontal: inflow faces of the side's volume.
      double a = 0, tx = 0, ty = 0, qin = 0;
      for (int l = 1; l <= 2; ++l) {
        const int e = isdel(l, j);
        if (e < 1 || idry_e(e) != 0) continue;
        const double xc = xctr(e), yc = yctr(e);
        a += std::abs((xnd(n2) - xnd(n1)) * (yc - ynd(n1)) - (ynd(n2) - ynd(n1)) * (xc - xnd(n1))) /
             2;
        for (int end = 1; end <= 2; ++end) {
          const int p = end == 1 ? n1 : n2, o = end == 1 ? n2 : n1;
          const int s = side_at_node(e, j, p);
          if (s == 0) continue;
          // Face from node p to the centre; its normal, as long as the face,
          // points away from the side's other node, out of the volume.
          double nx = yc - ynd(p), ny = xnd(p) - xc;
          if (nx * (xnd(o) - xnd(p)) + ny * (ynd(o) - ynd(p)) > 0) nx = -nx, ny = -ny;
          double us[2];
          int ibelow = 0;
          vinter(2, nvrt, 2, zt, kbs(s), nvrt, k, &zs(1, s), &uv_side(1, 1, s), us, ibelow);
          const double q = nx * (u + us[0]) / 2 + ny * (v + us[1]) / 2;
          if (q < 0) tx -= q * (us[0] - u), ty -= q * (us[1] - v), qin -= q;
        }
      }
      double du = 0, dv = 0, courant = 0;
      if (a > 0) du = dt * tx / a, dv = dt * ty / a, courant = dt * qin / a;
      // Vertical: w du/dz by the upstream difference; nothing enters
      // through the bed or the surface (there the upstream value is the
      // level's own).
      const double w = wbar[k];
      const int kl = w > 0 ? k - 1 : k;
      if (kl >= b && kl + 1 <= nn) {
        const double dz = zs(kl + 1, j) - zs(kl, j);
        if (dz > 0) {
          du -= dt * w * (su2(kl + 1, j) - su2(kl, j)) / dz;
          dv -= dt * w * (sv2(kl + 1, j) - sv2(kl, j)) / dz;
          courant += dt * std::abs(w) / dz;
        }
      }
      // Above a Courant number of 1 the update would overshoot the upstream
      // values; it is scaled back to the upstream mean, which keeps it
      // bounded (the volumes of boundary sides are half volumes and reach
      // this first).
      if (courant > 1) du /= courant, dv /= courant;
      // Where the flow enters through an open boundary its upstream lies
      // outside the grid: the side keeps its velocity (no advection), so the
      // momentum carried along the boundary cannot pile up in its corners.
      if (isbs(j) >= 1) {
        const int e = isdel(1, j) >= 1 ? isdel(1, j) : isdel(2, j);
        if ((xcj(j) - xctr(e)) * u + (ycj(j) - yctr(e)) * v < 0) du = dv = 0;
      }
      sdbt(1, k, j) = u + du;
      sdbt(2, k, j) = v + dv;
    }
  }
  m::exchange_s3d_2(sdbt);
}

}  // namespace talvex
