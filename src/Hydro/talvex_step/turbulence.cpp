//===-- Hydro/talvex_step/turbulence.cpp - vertical mixing of the step -*- C++ -*-===//
/// \file
/// \brief Vertical eddy viscosity dfv and tracer diffusivity dfh at every
/// node and level from the chosen closure: the Richardson-number law
/// (itur = 2) or the two-equation generic length-scale closure (itur = 3),
/// which also advances the turbulence energy q2, the mixing length xl and
/// the diffusivities dfq1, dfq2 of the two turbulence equations.  The other
/// closures keep the viscosity and diffusivity of set-up.
///
/// The Richardson-number law computes the ghost nodes too, from the same
/// inputs as their owners; the two-equation closure computes the resident
/// nodes and refreshes the ghosts by exchange.  The column work arrays are
/// held for the run.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

namespace {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

/// x to the power e, with the exponents 0 and 1 of the closures' psi
/// (Mellor-Yamada: psi = q2 xl) taken without the library call; both give
/// exactly what pow gives.
inline double pow_psi(double x, double e) {
  if (e == 1) return x;
  if (e == 0) return 1;
  return std::pow(x, e);
}

/// Linear interpolation of a bound between the shallow and the deep value.
double depth_bound(double d, double v1, double v2) {
  using namespace talvex_glbl;
  if (d <= h1_pp) return v1;
  if (d >= h2_pp) return v2;
  return v1 + (d - h1_pp) * (v2 - v1) / (h2_pp - h1_pp);
}

// ---------------------------------------------------------------------------
// Richardson-number closure
// ---------------------------------------------------------------------------

void richardson_closure() {
  using namespace talvex_glbl;
  dfv = 0.0;
  dfh = 0.0;
  for (int i = 1; i <= npa; ++i) {
    if (idry(i) == 1) continue;
    if (prho(1, i) < -98) parallel_abort("Impossible dry 1");
    const double d = dp(i);
    const double vmax = depth_bound(d, vdmax_pp1, vdmax_pp2);
    const double vmin = depth_bound(d, vdmin_pp1, vdmin_pp2);
    const double tmin = depth_bound(d, tdmin_pp1, tdmin_pp2);
    const int kb = kbp(i);
    const auto z = znl.column(i);  // z(k) = znl(k, i)
    const auto rho = prho.column(i);
    const auto u = uu2.column(i);
    const auto v = vv2.column(i);
    for (int k = kb; k <= nvrt; ++k) {
      const int k1 = std::max(kb, k - 1), k2 = std::min(nvrt, k + 1);
      if (k1 == k2) parallel_abort("STEP: k1=k2");
      const double g =
          (k > kb && k < nvrt) ? (rho(k + 1) - rho(k - 1)) / (z(k + 1) - z(k - 1)) : 0.0;
      const double r = -(g / 1000 + 4.36e-6) * kGrav;
      const double dz = z(k2) - z(k1);
      const double du = (u(k2) - u(k1)) / dz, dv = (v(k2) - v(k1)) / dz;
      const double s2 = std::max(du * du + dv * dv, 1e-10);
      const double ri = std::max(r / s2, 0.0);
      const double a = 1 + 5 * ri;
      dfv(k, i) = vmax / (a * a) + vmin;
      dfh(k, i) = dfv(k, i) / a + tmin;
    }
  }
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done turbulence closure (PP)...");
}

// ---------------------------------------------------------------------------
// Generic length-scale closure
// ---------------------------------------------------------------------------

/// Column work arrays, entry k for level or layer k (rows of the systems
/// from entry 1).
using Column = TurbulenceWorkspace;

/// Buoyancy weight of the length-scale production of the variant, in an
/// unstable (gb > 0) or stable layer.
double c3_of(bool is_my, double gb) {
  using talvex_glbl::mid;
  if (is_my) return sp(0.9f);
  if (gb > 0) return 1.0;
  if (mid.compare(0, 2, "KE") == 0) return sp(-0.52f);
  if (mid.compare(0, 2, "KL") == 0) return sp(2.53f);
  if (mid.compare(0, 2, "KW") == 0) return sp(-0.58f);
  if (mid.compare(0, 2, "UB") == 0) return sp(0.1f);
  abort_with("Unknown closure model:", mid);
}

/// Adds layer k (rows lo and lo+1 of the system) of a diffusion equation in
/// finite elements: mass, diffusion D, old values f at both levels.
inline void add_mass_diffusion(Column& w, int lo, double dz, double d, double flo, double fhi) {
  w.b[lo] += dz / 3 + d;
  w.c[lo] += dz / 6 - d;
  w.b[lo + 1] += dz / 3 + d;
  w.a[lo + 1] += dz / 6 - d;
  w.r[lo] += dz / 6 * (2 * flo + fhi);
  w.r[lo + 1] += dz / 6 * (2 * fhi + flo);
}

/// Adds an implicit linear sink of weight s to both rows of the layer.
inline void add_sink(Column& w, int lo, double s) {
  w.b[lo] += 2 * s;
  w.c[lo] += s;
  w.b[lo + 1] += 2 * s;
  w.a[lo + 1] += s;
}

void reset_rows(Column& w, int n) {
  for (int m = 1; m <= n; ++m) w.a[m] = w.b[m] = w.c[m] = w.r[m] = 0;
}

void gls_node(int i, Column& w) {
  using namespace talvex_glbl;
  const int b = kbp(i), nn = nvrt;
  const int n = nn - b;  // rows: levels b+1..N
  if (prho(1, i) < -98) parallel_abort("STEP: Impossible dry 2");
  const bool is_my = mid.compare(0, 2, "MY") == 0;
  const bool wall = is_my || mid.compare(0, 2, "KL") == 0;
  const auto z = znl.column(i);
  const auto rho = prho.column(i);
  const auto u = uu2.column(i);
  const auto v = vv2.column(i);
  const auto q = q2.column(i);
  const auto l = xl.column(i);
  const auto vis = dfv.column(i);
  const auto dif = dfh.column(i);
  const auto dq1 = dfq1.column(i);
  const auto dq2 = dfq2.column(i);
  const double eta = eta2(i), h = dp(i), lmin = xlmin2(i);

  // Layer values of the previous step.
  for (int k = b + 1; k <= nn; ++k) {
    const double dz = z(k) - z(k - 1);
    w.dz[k] = dz;
    const double du = (u(k) - u(k - 1)) / dz, dv = (v(k) - v(k - 1)) / dz;
    w.s2[k] = du * du + dv * dv;
    w.gb[k] = 0.00981 * (rho(k) - rho(k - 1)) / dz;
    w.qm[k] = (q(k) + q(k - 1)) / 2;
    w.lm[k] = (l(k) + l(k - 1)) / 2;
    w.c3[k] = c3_of(is_my, w.gb[k]);
    w.c2[k] = cpsi2;
    if (wall) {
      const double zm = (z(k - 1) + z(k)) / 2, ds = eta - zm, db = zm + h;
      if (ds == 0 || db == 0) abort_with("Zero in proximity function:", i, k);
      const double fb = w.lm[k] / (sp(0.4f) * db), fs = w.lm[k] / (sp(0.4f) * ds);
      w.c2[k] = cpsi2 * (1 + sp(1.33f) * fb * fb + 0.25 * fs * fs);
    }
    w.lmax[k] = k < nn ? sp(0.4f) * std::min(z(k) + h, eta - z(k)) : std::max(lmin, 0.4 * dz);
    if (w.lmax[k] <= 0) abort_with("Dist<0 in MY-G", i, k, eta + h, eta - z(k), z(k) + h);
  }

  // Boundary values of energy and length.
  const double tmag = magnitude(tau(1, i), tau(2, i));
  const double qs = std::max(q2min, 0.5 * sp(6.507369f) * tmag);
  const double ub2 = u(b + 1) * u(b + 1) + v(b + 1) * v(b + 1);
  const double qb = std::max(q2min, 0.5 * sp(6.507369f) * cdp(i) * ub2);
  const double lb = std::max(lmin, 0.4 * std::min(2.5, xlsc0 * w.dz[b + 1]));
  const double ls = std::max(lmin, 0.4 * xlsc0 * w.dz[nn]);
  const double cm3 = cmiu0 * cmiu0 * cmiu0;

  // Energy equation, row m for level b+m.
  reset_rows(w, n);
  for (int k = b + 2; k <= nn; ++k) {
    const int lo = k - 1 - b;
    const double dz = w.dz[k];
    add_mass_diffusion(w, lo, dz, (dq1(k - 1) + dq1(k)) / 2 * dt / dz, q(k - 1), q(k));
    const double p = (vis(k - 1) + vis(k)) / 2 * w.s2[k] + (dif(k - 1) + dif(k)) / 2 * w.gb[k];
    if (p >= 0) {
      w.r[lo] += p * dz * dt / 2;
      w.r[lo + 1] += p * dz * dt / 2;
    } else {
      add_sink(w, lo, -p * dz * dt / 6 / w.qm[k]);
    }
    add_sink(w, lo, std::sqrt(w.qm[k]) * cm3 / w.lm[k] * dz / 6 * dt);
  }
  // The end rows keep the free form: the levels next to the boundaries are
  // driven by the interior layers, and qb and qs replace the end values
  // below.  Imposing qb in the first row instead couples the level above it
  // to the drag energy, and with the wall-law flux of psi the eddy
  // viscosity collapses in the lowest layers of a log-law channel.
  tridag(nvrt, 1, n, 1, &w.a[1], &w.b[1], &w.c[1], &w.r[1], &w.u[1], &w.gam[1]);
  w.qn[nn] = qs;
  w.qn[b] = w.qn[b + 1] = qb;
  for (int k = b + 2; k <= nn - 1; ++k) w.qn[k] = std::max(q2min, w.u[k - b]);

  // Length-scale equation for psi = cmiu0^p q2^m xl^n of the previous step.
  const double cp = pow_psi(cmiu0, rpub);
  for (int k = b + 1; k <= nn; ++k) w.psi[k] = cp * pow_psi(q(k), rmub) * pow_psi(l(k), rnub);
  reset_rows(w, n);
  for (int k = b + 2; k <= nn; ++k) {
    const int lo = k - 1 - b;
    const double dz = w.dz[k];
    add_mass_diffusion(w, lo, dz, (dq2(k - 1) + dq2(k)) / 2 * dt / dz, w.psi[k - 1], w.psi[k]);
    const double p = (dif(k - 1) + dif(k)) / 2 * w.c3[k] * w.gb[k] +
                     (vis(k - 1) + vis(k)) / 2 * cpsi1 * w.s2[k];
    if (p >= 0) {
      const double add = p * dz * dt / 2 * (w.psi[k - 1] + w.psi[k]) / 2 / w.qm[k];
      w.r[lo] += add;
      w.r[lo + 1] += add;
    } else {
      add_sink(w, lo, -p * dz * dt / 6 / w.qm[k]);
    }
    add_sink(w, lo, std::sqrt(w.qm[k]) * cm3 * w.c2[k] / w.lm[k] * dz / 6 * dt);
  }
  // Flux conditions of psi at the surface and at the bed: the wall-law
  // flux rnub kappa dfq2 psi / l leaves through each end level.
  w.b[n] += rnub * sp(0.4f) * dt * dq2(nn) / l(nn);
  w.b[1] += rnub * sp(0.4f) * dt * dq2(b + 1) / l(b + 1);
  tridag(nvrt, 1, n, 1, &w.a[1], &w.b[1], &w.c[1], &w.r[1], &w.u[1], &w.gam[1]);
  for (int k = b + 1; k <= nn; ++k) w.psin[k] = std::max(psimin, w.u[k - b]);

  // New length and energy.
  const double cpi = pow_psi(cmiu0, -rpub);
  for (int k = b + 1; k <= nn; ++k) {
    const double qk = w.qn[k];
    double lk;
    if (k == nn)
      lk = ls;
    else if (k == b + 1)
      lk = lb;
    else
      lk = pow_psi(cpi * w.psin[k] * std::pow(qk, -rmub), 1 / rnub);
    if (w.gb[k] < 0) lk = std::min(lk, std::sqrt(-sp(0.56f) * qk / w.gb[k]));
    const double e = cmiu0 * std::sqrt(qk);
    lk = std::min(lk, e * e * e / eps_min);
    l(k) = std::max(lmin, std::min(lk, w.lmax[k]));
    q(k) = qk;
    if (q(k) < 0) abort_with("Negative q2", q(k), l(k));
  }
  q(b) = q(b + 1);
  l(b) = l(b + 1);

  // Mixing coefficients from the stability functions, within the node's limits.
  const double lo = diffmin(i), hi = diffmax(i);
  auto clamp = [lo, hi](double x) { return std::min(hi, std::max(lo, x)); };
  for (int k = b; k <= nn; ++k) {
    double vd, td, qd1, qd2;
    asm_(i, k, vd, td, qd1, qd2);
    vis(k) = clamp(vd);
    dif(k) = clamp(td);
    dq1(k) = clamp(qd1);
    dq2(k) = clamp(qd2);
  }
  for (int k = 1; k < b; ++k) {
    q(k) = q(b);
    l(k) = l(b);
    vis(k) = vis(b);
    dif(k) = dif(b);
    dq1(k) = dq1(b);
    dq2(k) = dq2(b);
  }
}

/// The ghost copies of the closure's fields take their owners' values: the
/// six travel together, to the ghosts only, as every process makes its
/// resident nodes itself, the interface copies included.
void refresh_closure_ghosts(Column& w) {
  using namespace talvex_glbl;
  talvex_msgp::keep_or_allocate(w.ghost6, "STEP: turbulence work allocation failure", 6, nvrt, npa);
  FArray3<double>& g6 = w.ghost6;
  for (int i = 1; i <= np; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      g6(1, k, i) = q2(k, i), g6(2, k, i) = xl(k, i);
      g6(3, k, i) = dfv(k, i), g6(4, k, i) = dfh(k, i);
      g6(5, k, i) = dfq1(k, i), g6(6, k, i) = dfq2(k, i);
    }
  talvex_msgp::exchange_ghost_nodes(g6);
  for (int i = np + 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      q2(k, i) = g6(1, k, i), xl(k, i) = g6(2, k, i);
      dfv(k, i) = g6(3, k, i), dfh(k, i) = g6(4, k, i);
      dfq1(k, i) = g6(5, k, i), dfq2(k, i) = g6(6, k, i);
    }
}

void gls_closure() {
  using namespace talvex_glbl;
  Column& w = step_workspace().turbulence;
  w.size(nvrt);
  // The resident nodes only: a node's column needs nothing of its
  // neighbours, and the exchange below gives the ghosts their owners' values
  // for fewer instructions than their own columns would take.
  for (int i = 1; i <= np; ++i) {
    if (idry(i) == 1 || nvrt == kbp(i) + 1) {
      const double dmin = diffmin(i);
      for (int k = 1; k <= nvrt; ++k) {
        q2(k, i) = q2min;
        xl(k, i) = xlmin2(i);
        dfv(k, i) = dfh(k, i) = dfq1(k, i) = dfq2(k, i) = dmin;
      }
      continue;
    }
    gls_node(i, w);
  }
  if (talvex_msgp::nproc > 1) refresh_closure_ghosts(w);
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done MYG-UB two-eq...");
}

}  // namespace

void step_turbulence(int) {
  using talvex_glbl::itur;
  if (itur == 2)
    richardson_closure();
  else if (itur == 3)
    gls_closure();
  // Other closures keep the viscosity and diffusivity of set-up.
}

}  // namespace talvex
