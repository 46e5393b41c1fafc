//===-- Hydro/talvex_step/nonhydro.cpp - non-hydrostatic pressure correction -*- C++ -*-===//
/// \file
/// \brief step_nonhydro: a pressure projection on the hydrostatic solution
/// of the step.
///
/// An interim vertical velocity is solved column by column from the
/// vertical momentum (with the accumulated non-hydrostatic pressure qnon),
/// the divergence of every prism is taken from it and the new horizontal
/// velocities, and a pressure correction qhat at the nodes and levels makes
/// the flow divergence-free: the horizontal velocities lose dt theta grad
/// qhat, the vertical velocity its vertical gradient, and qnon gains qhat.
///
/// The interim equation uses the vertical eddy viscosity dfv of the nodes
/// (mean of the six node values around each prism) and, in the consistent
/// mass product of its right-hand side, the vertical velocity of the
/// previous step.  Its bed value is the bed condition; its surface value is
/// solved like the levels below (the pressure correction is 0 on the
/// surface, so the surface velocity is the one that answers to it), except
/// at shallow elements, where it is 0.  The final surface velocity is the
/// kinematic condition, theta-weighted with the previous step's.
#include "Hydro/talvex_step/nonhydro.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_step/level_surfaces.h"
#include "Hydro/talvex_step/nonhydro.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

namespace m = talvex_msgp;

/// What the surface and bed conditions of an element need.
struct ElementMeans {
  double hx, hy;            // depth gradient
  double e1x, e1y, e2x, e2y;  // gradients of eta1 and eta2
  double e1, e2;            // means of eta1 and eta2
  double ub, vb, ut, vt;    // mean side velocities at the bottom and the surface
  bool shallow;             // a node with eta2 + dp <= h0
};

ElementMeans element_means(int ie) {
  using namespace talvex_glbl;
  ElementMeans q{};
  for (int j = 1; j <= 3; ++j) {
    const int nd = elnode(j, ie);
    const double gx = dldxy(j, 1, ie), gy = dldxy(j, 2, ie);
    q.hx += dp(nd) * gx, q.hy += dp(nd) * gy;
    q.e1x += eta1(nd) * gx, q.e1y += eta1(nd) * gy;
    q.e2x += eta2(nd) * gx, q.e2y += eta2(nd) * gy;
    q.e1 += eta1(nd) / 3, q.e2 += eta2(nd) / 3;
    if (eta2(nd) + dp(nd) <= h0) q.shallow = true;
    const int s = elside(j, ie);
    q.ub += su2(kbs(s), s) / 3, q.vb += sv2(kbs(s), s) / 3;
    q.ut += su2(nvrt, s) / 3, q.vt += sv2(nvrt, s) / 3;
  }
  return q;
}

/// Vertical velocity at the bed of an element: the bed velocity of the
/// moving-bed test, else the flow along the sloping bed.
double bed_w(int ie, const ElementMeans& q, double* bedvel) {
  using namespace talvex_glbl;
  if (imm == 2) {
    double dep = 0;
    update_bdef(time_stamp, xctr(ie), yctr(ie), dep, bedvel);
    return bedvel[2];
  }
  return -(q.hx * q.ub + q.hy * q.vb);
}

/// Kinematic surface condition of a deep element, theta-weighted in time;
/// w0 is the surface vertical velocity of the previous step.
double surface_w(const ElementMeans& q, double w0) {
  using namespace talvex_glbl;
  if (q.shallow) return 0;
  const double th = thetai;
  return ((th * q.e2x + (1 - th) * q.e1x) * q.ut + (th * q.e2y + (1 - th) * q.e1y) * q.vt +
          (q.e2 - q.e1) / dt - (1 - th) * w0) /
         th;
}

double node_mean(const FArray2<double>& f, int k, int ie) {
  using namespace talvex_glbl;
  return (f(k, elnode(1, ie)) + f(k, elnode(2, ie)) + f(k, elnode(3, ie))) / 3;
}

}  // namespace

void nonhydro_interim_w(int) {
  using namespace talvex_glbl;
  NonhydroWorkspace& w = step_workspace().nonhydro;
  w.grow_columns(nvrt);
  std::vector<double>&ta = w.ta, &tb = w.tb, &tc = w.tc, &tr = w.tr, &tx = w.tx, &tgam = w.tgam;
  std::vector<double>&dzk = w.dzk, &nuk = w.nuk;
  for (int ie = 1; ie <= nea; ++ie)
    for (int k = 1; k <= nvrt; ++k) hp_int(k, ie, 2) = we(k, ie);
  we = 0.0;

  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int kb = kbe(ie), n = nvrt - kb + 1;
    for (int k = kb + 1; k <= nvrt; ++k) {
      dzk[k] = ze(k, ie) - ze(k - 1, ie);
      if (dzk[k] <= 0) m::parallel_abort("MAIN: dzz=0 in wvel");
      nuk[k] = (node_mean(dfv, k - 1, ie) + node_mean(dfv, k, ie)) / 2;
    }
    auto w0 = [&](int k) { return hp_int(k, ie, 2); };
    // Row l (0-based) is level kb + l.
    for (int k = kb + 1; k <= nvrt - 1; ++k) {
      const int l = k - kb;
      const double d0 = dzk[k], d1 = dzk[k + 1];
      const double v0 = dt * nuk[k] / d0, v1 = dt * nuk[k + 1] / d1;
      ta[l] = d0 / 6 - v0;
      tb[l] = (d0 + d1) / 3 + v0 + v1;
      tc[l] = d1 / 6 - v1;
      tr[l] = d1 / 6 * (2 * w0(k) + w0(k + 1)) + d0 / 6 * (2 * w0(k) + w0(k - 1)) -
              dt / 2 * (node_mean(qnon, k + 1, ie) - node_mean(qnon, k - 1, ie));
    }
    const ElementMeans q = element_means(ie);
    double bedvel[3] = {0, 0, 0};
    ta[0] = tc[0] = 0, tb[0] = 1;
    tr[0] = bed_w(ie, q, bedvel);
    if (q.shallow) {
      ta[n - 1] = tc[n - 1] = 0, tb[n - 1] = 1, tr[n - 1] = 0;
    } else {
      // The surface level is a row of the vertical momentum like the
      // others, free of a fixed value: the correction has q = 0 there, and
      // only a surface velocity that answers to the pressure of the top
      // layer lets the correction act on that layer (a fixed surface value
      // leaves the top layer's divergence out of its reach, and what is
      // left of it feeds qnon step after step).  The surface elevation of
      // the step already holds the kinematic condition.
      const double d0 = dzk[nvrt], v0 = dt * nuk[nvrt] / d0;
      ta[n - 1] = d0 / 6 - v0;
      tb[n - 1] = d0 / 3 + v0;
      tc[n - 1] = 0;
      tr[n - 1] = d0 / 6 * (2 * w0(nvrt) + w0(nvrt - 1)) -
                  dt / 2 * (node_mean(qnon, nvrt, ie) - node_mean(qnon, nvrt - 1, ie));
    }
    tridag(nvrt, 1, n, 1, ta.data(), tb.data(), tc.data(), tr.data(), tx.data(), tgam.data());
    for (int l = 0; l < n; ++l) we(kb + l, ie) = tx[l];
  }
}

void nonhydro_divergence() {
  using namespace talvex_glbl;
  NonhydroWorkspace& w = step_workspace().nonhydro;
  w.grow_columns(nvrt);
  std::vector<double>&lnx = w.lnx, &lny = w.lny, &lnz = w.lnz, &larea = w.larea;
  for (int ie = 1; ie <= nea; ++ie)
    for (int k = 1; k <= nvrt; ++k) hp_int(k, ie, 1) = 0;

  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int kb = kbe(ie);
    if (kb == 0) m::parallel_abort("Impossible 95 (2)");
    level_surfaces(ie, kb, ZeroArea::kSurface, [&](int k, const LevelSurface& l) {
      larea[k] = l.a;
      lnx[k] = l.nx, lny[k] = l.ny, lnz[k] = l.nz;
    });
    double bedvel[3] = {0, 0, 0};
    if (imm == 2) {
      double dep = 0;
      update_bdef(time_stamp, xctr(ie), yctr(ie), dep, bedvel);
    }
    for (int k = kb + 1; k <= nvrt; ++k) {
      double flux = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
      for (int j = 1; j <= 3; ++j) {
        const int s = elside(j, ie);
        if (kbs(s) == 0 || kbs(s) >= k) m::abort_with("Impossible 94 (2):", k, kbs(s), ielg(ie));
        const double c1 = sframe(1, 1, s), c2 = sframe(2, 1, s);
        const double vn1 = c1 * su2(k, s) + c2 * sv2(k, s);
        const double vn0 = c1 * su2(k - 1, s) + c2 * sv2(k - 1, s);
        flux += ssign(j, ie) * distj(s) * (zs(k, s) - zs(k - 1, s)) * 0.5 * (vn1 + vn0);
        u1 += su2(k, s) / 3, v1 += sv2(k, s) / 3;
        u0 += su2(k - 1, s) / 3, v0 += sv2(k - 1, s) / 3;
      }
      double wlow = 0;
      if (k - 1 > kb)
        wlow = u0 * lnx[k - 1] + v0 * lny[k - 1] + we(k - 1, ie) * lnz[k - 1];
      else if (imm == 2)
        wlow = bedvel[0] * lnx[kb] + bedvel[1] * lny[kb] + bedvel[2] * lnz[kb];
      hp_int(k, ie, 1) =
          ((u1 * lnx[k] + v1 * lny[k] + we(k, ie) * lnz[k]) * larea[k] + flux - wlow * larea[k - 1]) /
          area(ie) / (ze(k, ie) - ze(k - 1, ie));
    }
  }
}

void nonhydro_correct(int) {
  using namespace talvex_glbl;
  hgrad_nodes(1, 0, nvrt, npa, nsa, qhat, dqnon_dxy);
  const double f = dt * thetai;
  for (int j = 1; j <= ns; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, j) -= f * dqnon_dxy(1, k, j);
      sv2(k, j) -= f * dqnon_dxy(2, k, j);
    }

  // Ghost sides of the corrected velocities.
  FArray3<double>& swild98 = step_workspace().nonhydro.swild98;
  m::keep_or_allocate(swild98, "MAIN: fail to allocate swild98", 2, nvrt, nsa);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) swild98(1, k, j) = su2(k, j), swild98(2, k, j) = sv2(k, j);
  m::exchange_s3d_2(swild98);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = swild98(1, k, j), sv2(k, j) = swild98(2, k, j);

  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) != 0) continue;
    const int kb = kbe(ie);
    for (int k = 1; k < kb; ++k) we(k, ie) = 0;
    const ElementMeans q = element_means(ie);
    double bedvel[3] = {0, 0, 0};
    we(kb, ie) = bed_w(ie, q, bedvel);
    we(nvrt, ie) = surface_w(q, hp_int(nvrt, ie, 2));
    for (int k = kb + 1; k <= nvrt - 1; ++k)
      we(k, ie) -= f * (node_mean(qhat, k + 1, ie) - node_mean(qhat, k - 1, ie)) /
                   (ze(k + 1, ie) - ze(k - 1, ie));
  }
}

void step_nonhydro(int it) {
  using namespace talvex_glbl;
  const bool root = m::myrank == 0;
  if (root) fio::write_list(16, "start non-hydrostatic calculation...");
  nonhydro_interim_w(it);
  if (root) fio::write_list(16, "done solving interim vertical vel...");
  nonhydro_divergence();
  if (root) fio::write_list(16, "done computing divergence...");
  nonhydro_matrix();
  solve_jcg_qnon(it, moitn0, mxitn0, rtol0, nvrt, mnei, np, npa, ihydro, qmatr, qhat, qir);
  if (root) fio::write_list(16, "done JCG solver for non-hydrostatics...");
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) qnon(k, i) += qhat(k, i);
  nonhydro_correct(it);
  if (root) fio::write_list(16, "finished non-hydrostatic calculation");
}

}  // namespace talvex
