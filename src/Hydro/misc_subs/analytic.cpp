//===-- Hydro/misc_subs/analytic.cpp - analytic fields of test cases -*- C++ -*-===//
/// \file
/// \brief Prescribed fields of test cases: the steady zonal flow on the
/// sphere (initial state), the moving-bed test (depth and bed velocity), a
/// compactly supported zonal jet, and the wave-current bottom boundary layer
/// of a Grant-Madsen type model.
///
/// Literals that the model holds in single precision are marked sp().
#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"

namespace talvex {

using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

void zonal_flow() {
  using namespace talvex_glbl;
  constexpr double u0 = 20;          // peak eastward speed (m/s)
  constexpr double omega = 7.292e-5; // rotation rate of the earth (1/s)
  constexpr double gh0 = 58467.6;    // g times the mean depth (m2/s2)

  for (int i = 1; i <= nsa; ++i) {
    double lon = 0, lat = 0;
    compute_ll(xcj(i), ycj(i), zcj(i), lon, lat);
    const double ue = u0 * std::cos(lat), vn = -0.0;
    // The east/north frame at the side: the mean of its nodes' frames.
    double frame[9];
    const int n1 = isidenode(1, i), n2 = isidenode(2, i);
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= 3; ++r)
        frame[(r - 1) + 3 * (c - 1)] = (pframe(r, c, n1) + pframe(r, c, n2)) / 2;
    double u = 0, v = 0;
    project_hvec(ue, vn, frame, &sframe(1, 1, i), u, v);
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, i) = u;
      sv2(k, i) = v;
    }
  }

  for (int i = 1; i <= npa; ++i) {
    const double s = std::sin(ylat(i));
    eta2(i) = (gh0 - s * s * (rearth_pole * omega * u0 + u0 * u0 / 2)) / kGrav;
    for (int k = 1; k <= nvrt; ++k) {
      uu2(k, i) = u0 * std::cos(ylat(i));
      vv2(k, i) = -0.0;
    }
  }

  ww2 = 0.0;
  we = 0.0;
}

void update_bdef(double time, double x, double /*y*/, double& dep, double* bdvel) {
  dep = std::min(7 - (x + time), 1.0);
  bdvel[0] = -1;
  bdvel[1] = 0;
  bdvel[2] = 0;
}

double u_compactzonal(double rlat, double umax) {
  const double a = (rlat + pi / 6) * sp(0.3f) / (2 * pi / 3);
  const double b = a > 0 ? std::exp(-1 / a) : 0.0;
  if (sp(0.3f) - a <= 0) return 0;
  // exp(4 / 0.3) scales the peak, at a = 0.15, to umax.
  return b * std::exp(-1 / (sp(0.3f) - a)) * umax * 617437.2997820063;
}

void wbl_gm(double taubx, double tauby, double z0_bed, double ubm, double wfr,
            double wdir, double& z0b, double& fw, double& delta, int& icount,
            int& iabnormal) {
  if (z0_bed < 0 || ubm < 0 || wfr <= 0) abort_with("WBL: check inputs:", z0_bed, ubm, wfr);
  icount = 0;
  iabnormal = 0;
  fw = -1;
  delta = -1;
  if (wfr < sp(1e-4f) || ubm < sp(0.001f)) {  // no wave motion
    iabnormal = 1;
    z0b = z0_bed;
    return;
  }

  const double kn = 30 * z0_bed;  // Nikuradse roughness
  const double tauc = std::sqrt(taubx * taubx + tauby * tauby);
  const double phic = std::atan2(tauby, taubx);

  if (kn != 0) {
    const double e = sp(5.61f) * std::pow(kn * wfr / ubm, sp(0.109f)) - sp(7.3f);
    if (e > 500) abort_with("WBL: exponent too large (1):", e, kn, wfr, 1.0, ubm);
    fw = std::exp(e);
  } else {
    fw = std::exp(-sp(7.3f));
  }
  double tauw = fw * ubm * ubm / 2;
  if (tauc * sp(1e-4f) >= tauw) {  // waves negligible beside the current
    iabnormal = 1;
    z0b = z0_bed;
    return;
  }

  double r = 0, p = 0, cmu = 1;
  if (tauc <= tauw * sp(1e-4f) || kn <= 0) {  // waves only
    if (kn == 0) {
      delta = z0b = std::sqrt(tauw) * 0.09382811328512597 / wfr;
      return;
    }
    r = kn * wfr / ubm;
  } else {  // waves and current: iterate on the stress ratio
    icount = 1;
    double mu = sp(0.01f), mu_old = mu;
    const double c = std::fabs(std::cos(wdir * pi / 180 + phic + pi / 2));
    for (;;) {
      cmu = std::sqrt(1 + 2 * mu * c + mu * mu);
      r = kn * wfr / (cmu * ubm);
      const double e = sp(5.61f) * std::pow(r, sp(0.109f)) - sp(7.3f);
      if (e > 500) abort_with("WBL: exponent too large (2):", e, kn, wfr, cmu, ubm, mu_old, mu);
      fw = cmu * std::exp(e);
      tauw = fw * ubm * ubm / 2;
      if (tauw == 0) parallel_abort("WBL: tau_wm=0");
      const double mu_new = tauc / tauw;
      if (std::fabs(std::fabs(mu / mu_new) - 1) <= sp(0.01f)) break;
      if (++icount > 100) {
        iabnormal = 2;
        break;
      }
      mu_old = mu;
      mu = mu_new;
    }
    p = -std::sqrt(mu / cmu);
  }

  delta = std::sqrt(tauw * cmu) * sp(0.4f) *
          std::exp(sp(2.96f) * std::pow(r, sp(0.071f)) - sp(1.45f)) / wfr;
  z0b = delta * std::pow(delta / z0_bed, p);
}

}  // namespace talvex
