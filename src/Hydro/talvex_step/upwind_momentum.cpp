//===-- Hydro/talvex_step/upwind_momentum.cpp - Eulerian momentum advection -*- C++ -*-===//
/// \file
/// \brief step_upwind_momentum: the advected side velocities of the step by
/// an explicit Eulerian flux form, in place of the backtracking.
///
/// The horizontal part is a finite-volume divergence of the momentum flux
/// u u over the median-dual volume of every node: the faces run from the
/// side midpoints to the element centres, and the flux on a face is the
/// trapezoidal mean of its two end values (velocities interpolated to the
/// node's level height).  On open-boundary sides the momentum carried out
/// through the half side is added.  The node values are averaged to the
/// sides.  The vertical part is the derivative of w u along the side column,
/// from a cubic spline.  The result goes where the backtracking puts its
/// own, sdbt(1:2, k, side), for the momentum equation of the same step.
#include <vector>

#include "Core/glbl/step.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/upwind_momentum.h"

namespace talvex {

namespace {

namespace m = talvex_msgp;

/// su2, sv2 packed as (2, nvrt, nsa), the layout vinter reads.
FArray3<double> uv_side;
/// Column work of the vertical flux.
std::vector<double> gu, gv, gpu, gpv, gpp, wbar;

}  // namespace

void upwind_node_term() {
  using namespace talvex_glbl;
  if (!uv_side.allocated() || uv_side.size(2) != nvrt || uv_side.size(3) != nsa)
    m::allocate_or_abort(uv_side, "STEP: upwind allocation failure", 2, nvrt, nsa);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) uv_side(1, k, j) = su2(k, j), uv_side(2, k, j) = sv2(k, j);
  bcc = 0.0;

  double uvs[3][2];
  for (int i = 1; i <= np; ++i) {
    if (idry(i) != 0) continue;
    const int kb = kbp(i);
    for (int k = kb; k <= nvrt; ++k) {
      const double zt = znl(k, i);
      double a = 0, fx = 0, fy = 0;
      for (int mm = 1; mm <= nne(i); ++mm) {
        const int e = indel(mm, i);
        if (idry_e(e) != 0) continue;
        a += area(e) / i34(e);
        double ub = 0, vb = 0;
        for (int js = 1; js <= 3; ++js) {
          const int s = elside(js, e);
          int ibelow = 0;
          vinter(2, nvrt, 2, zt, kbs(s), nvrt, k, &zs(1, s), &uv_side(1, 1, s), uvs[js - 1],
                 ibelow);
          ub += uvs[js - 1][0] / 3, vb += uvs[js - 1][1] / 3;
        }
        const int l = iself(mm, i);
        const int ja = nxq(2, l, 3), jb = nxq(1, l, 3);
        const int sa = elside(ja, e), sb = elside(jb, e);
        const double xc = xctr(e), yc = yctr(e);
        // Face from the midpoint of side a to the centre, then from the
        // centre to the midpoint of side b; normals point out of the node's
        // part of the element and are as long as the face.
        auto face = [&](double nx, double ny, const double* us) {
          const double q = nx * ub + ny * vb, qs = nx * us[0] + ny * us[1];
          fx += (q * ub + qs * us[0]) / 2;
          fy += (q * vb + qs * us[1]) / 2;
        };
        auto open_side = [&](int s, const double* us) {
          if (isbs(s) < 1) return;
          const double gn = us[0] * snx(s) + us[1] * sny(s);
          fx += distj(s) * us[0] * gn / 2;
          fy += distj(s) * us[1] * gn / 2;
        };
        const double* ua = uvs[ja - 1];
        const double* ubs = uvs[jb - 1];
        face(yc - ycj(sa), xcj(sa) - xc, ua);
        open_side(sa, ua);
        face(ycj(sb) - yc, xc - xcj(sb), ubs);
        open_side(sb, ubs);
      }
      if (a != 0) bcc(1, k, i) = fx / a, bcc(2, k, i) = fy / a;
    }
    for (int k = 1; k < kb; ++k) bcc(1, k, i) = bcc(1, kb, i), bcc(2, k, i) = bcc(2, kb, i);
  }
  m::exchange_p3d_2(bcc);
}

void upwind_side_velocities() {
  using namespace talvex_glbl;
  const std::size_t n = static_cast<std::size_t>(nvrt) + 1;
  for (auto* v : {&gu, &gv, &gpu, &gpv, &gpp, &wbar})
    if (v->size() < n) v->resize(n);
  sdbt = 0.0;
  const int nn = nvrt;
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
    for (int k = b; k <= nn; ++k) gu[k] = wbar[k] * su2(k, j), gv[k] = wbar[k] * sv2(k, j);
    const double* z = &zs(b, j);
    const int npts = nn - b + 1;
    const double dzb = zs(b + 1, j) - zs(b, j), dzt = zs(nn, j) - zs(nn - 1, j);
    cubic_spline(npts, z, &gu[b], (gu[b + 1] - gu[b]) / dzb, (gu[nn] - gu[nn - 1]) / dzt,
                 &gpp[b], &gpu[b]);
    cubic_spline(npts, z, &gv[b], (gv[b + 1] - gv[b]) / dzb, (gv[nn] - gv[nn - 1]) / dzt,
                 &gpp[b], &gpv[b]);
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    for (int k = b; k <= nn; ++k) {
      sdbt(1, k, j) = su2(k, j) - dt / 2 * (bcc(1, k, n1) + bcc(1, k, n2)) - dt * gpu[k];
      sdbt(2, k, j) = sv2(k, j) - dt / 2 * (bcc(2, k, n1) + bcc(2, k, n2)) - dt * gpv[k];
    }
  }
  m::exchange_s3d_4(sdbt);
}

void step_upwind_momentum(int) {
  upwind_node_term();
  upwind_side_velocities();
}

}  // namespace talvex
