//===-- Dod2i/dod2i_transport.cpp - sediment transport formulae -----*- C++ -*-===//
/// \file
/// \brief Total-load, bedload and suspended-load formulae of the sediment
/// model and the bed-slope factors of the bedload.
#include "Dod2i/dod2i_transport.h"

#include <cmath>

#include "Core/constants.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"

namespace talvex {

using dod2i_mod::s;

namespace {

constexpr double kTanRepose = 0.5773502691896257;  // tan 30 degrees
// Must stay below kTanRepose: the longitudinal factor divides by kTanRepose minus the capped
// slope, which this keeps at 0.0577 or more.
constexpr double kSlopeCap = 0.5196152422706631;   // 0.9 tan 30 degrees

/// Bedload of magnitude qbs along the flow direction phi, turned toward the
/// deeper side by the transverse factor.
void bedload_vector(double qbs, double phi, double alpha_s, double alpha_n, double qb[2]) {
  const double c = std::cos(phi), sn = std::sin(phi);
  // (-sn, c) is the flow direction turned 90 degrees to the left, so a positive alpha_n bends the
  // load left. The turn is scaled by alpha_s too.
  qb[0] = alpha_s * qbs * c - alpha_s * alpha_n * qbs * sn;
  qb[1] = alpha_s * qbs * sn + alpha_s * alpha_n * qbs * c;
}

}  // namespace

void lesser04_slope(double cd, double /*d50*/, double u, double v, const double dpdxy[2],
                    double tau_cr, double& alpha_s, double& alpha_n) {
  if (dod2i_mod::islope != 2) {
    alpha_s = 1;
    alpha_n = 0;
    return;
  }
  const double phi = std::atan2(v, u);
  const double c = std::cos(phi), sn = std::sin(phi);
  // Depth gradient along the flow: positive when the bed falls away downstream, which makes
  // alpha_s exceed 1.
  const double g = dpdxy[0] * c + dpdxy[1] * sn;
  double gc = g;
  // A NaN gradient fails g < 0 and so takes the positive cap.
  if (std::isnan(g) || std::abs(g) > kSlopeCap) gc = g < 0 ? -kSlopeCap : kSlopeCap;
  // A flat bed gives 1, a gradient of 0.1 about 1.22; the caps bound the factor to about 0.59
  // upslope and 11.3 downslope.
  alpha_s = 1 + (kTanRepose / ((kTanRepose - gc) * std::cos(std::atan(gc))) - 1);
  const double tau = 1000 * cd * (u * u + v * v);
  // Still water has no stress to divide by, so the transverse factor is 0. Otherwise its sign is
  // that of the gradient to the left of the flow.
  alpha_n = tau == 0 ? 0 : 1.5 * std::sqrt(tau_cr / tau) * (dpdxy[1] * c - dpdxy[0] * sn);
}

void eh67(double cd, double d50, double u, double v, double slope, double q[2]) {
  if (cd <= 0) talvex_msgp::parallel_abort("eh67: Cd<=0");
  const double chezy = std::sqrt(kGrav / cd);
  const double f = 0.05 / ((s - 1) * (s - 1) * d50 * chezy * chezy * chezy * 3.132091952673165) *
                   (1 - 1.6 * slope);
  const double u2 = u * u + v * v;
  // With the velocity component this is the fifth power of the speed: doubling the current gives
  // 32 times the load.
  q[0] = u * f * u2 * u2;
  q[1] = v * f * u2 * u2;
}

void aw73(double cd, double d50, double u, double v, double htot, double slope, double dstar,
          double q[2]) {
  double n, a, m, c;
  if (dstar < 1) talvex_msgp::parallel_abort("dod2i: D_star out of range in AW73");
  if (dstar <= 60) {
    // The fits run almost smoothly into the constants of the coarse branch: at dstar = 60 they
    // give n = 0.005, a = 0.170, m = 1.78 and c = 0.025.
    const double ld = std::log(dstar);
    n = 1 - 0.243 * ld;
    a = 0.23 / std::sqrt(dstar) + 0.14;
    m = 6.83 / dstar + 1.67;
    c = std::exp(2.79 * ld - 0.426 * ld * ld - 7.97);
  } else {
    n = 0, m = 1.78, c = 0.025, a = 0.17;
  }
  q[0] = q[1] = 0;
  const double speed = std::sqrt(u * u + v * v);
  // Must precede the formula, where speed / ustar would be 0 / 0; q is already zero.
  if (speed == 0) return;
  const double ustar = std::sqrt(cd) * speed;
  // n weights the friction velocity against the depth-averaged speed: n = 1 uses ustar alone, n =
  // 0 the speed alone. The logarithm needs htot above d50 / 10.
  const double fgr = std::pow(ustar, n) / std::sqrt((s - 1) * kGrav * d50) *
                     std::pow(speed / (2.46 * std::log(10 * htot / d50)), 1 - n);
  if (fgr >= a) {
    const double qt = (1 - 1.6 * slope) * c * speed * d50 * std::pow(speed / ustar, n) *
                      std::pow((fgr - a) / a, m);
    const double phi = std::atan2(v, u);
    q[0] = qt * std::cos(phi);
    q[1] = qt * std::sin(phi);
  }
}

void svr97_bedl(double cd, double d50, double u, double v, double htot, const double dpdxy[2],
                double ucr, double tau_cr, double urms, double qb[2]) {
  double alpha_s, alpha_n;
  lesser04_slope(cd, d50, u, v, dpdxy, tau_cr, alpha_s, alpha_n);
  if (cd <= 0) talvex_msgp::parallel_abort("svr97_bedl: Cd<=0");
  qb[0] = qb[1] = 0;
  const double speed = std::sqrt(u * u + v * v);
  // Waves add to the current before the threshold is taken off. With cd = 0.0025, speed 0.6, urms
  // 0.3 and ucr 0.4, e = sqrt(0.36 + 7.2 * 0.09) - 0.4 = 0.604.
  const double e = std::sqrt(speed * speed + (0.018 / cd) * urms * urms) - ucr;
  // Written as a negation so that a NaN excess also returns zero load; a negative e would give NaN
  // in the power 2.4.
  if (!(e >= 0)) return;
  const double asb =
      0.005 * htot * std::pow(d50 / htot, 1.2) / std::pow((s - 1) * kGrav * d50, 1.2);
  bedload_vector(asb * speed * std::pow(e, 2.4), std::atan2(v, u), alpha_s, alpha_n, qb);
}

void svr97_susp(double cd, double d50, double u, double v, double dstar, double ucr,
                double urms, double qs[2]) {
  // Checked before any threshold, so a bad value ends the run even in still water; cd is a divisor
  // and dstar has a negative exponent.
  if (cd <= 0 || dstar == 0) talvex_msgp::parallel_abort("svr97_susp: ");
  qs[0] = qs[1] = 0;
  const double speed = std::sqrt(u * u + v * v);
  const double e = std::sqrt(speed * speed + (0.018 / cd) * urms * urms) - ucr;
  if (!(e >= 0)) return;
  const double ass =
      0.012 * d50 * std::pow(dstar, -0.6) / std::pow((s - 1) * kGrav * d50, 1.2);
  const double mag = ass * speed * std::pow(e, 2.4);
  const double phi = std::atan2(v, u);
  qs[0] = mag * std::cos(phi);
  qs[1] = mag * std::sin(phi);
}

namespace {

/// The mobility of van Rijn (2007): false (no transport) when the effective
/// velocity stays below the critical one.
bool vr07_mobility(double d50, double uc, double urms, double ucr_c, double ucr_w,
                   double& me) {
  // Avoids 0 / 0 in beta. On a false return me is not set, so callers must leave before using it.
  if (uc + urms == 0) return false;
  const double beta = uc / (uc + urms);
  // The critical velocity is weighted by the current's share: uc 0.6 and urms 0.2 give beta 0.75,
  // so thresholds 0.4 and 0.2 combine to 0.35 and the excess is 0.6 + 0.08 - 0.35 = 0.33.
  const double ucr = beta * ucr_c + (1 - beta) * ucr_w;
  const double excess = uc + 0.4 * urms - ucr;
  if (!(excess >= 0)) return false;
  me = excess / std::sqrt((s - 1) * kGrav * d50);
  return true;
}

/// Speed capped at 1.8 m/s (an undefined speed counts as the cap).
double vr07_speed(double u, double v) {
  const double speed = std::sqrt(u * u + v * v);
  return speed < 1.8 ? speed : 1.8;
}

}  // namespace

void vr07_bedl(double cd, double d50, double u, double v, double htot, const double dpdxy[2],
               double urms, double ucr_c, double ucr_w, double tau_cr, double qb[2]) {
  double alpha_s, alpha_n;
  lesser04_slope(cd, d50, u, v, dpdxy, tau_cr, alpha_s, alpha_n);
  qb[0] = qb[1] = 0;
  const double uc = vr07_speed(u, v);
  double me;
  if (!vr07_mobility(d50, uc, urms, ucr_c, ucr_w, me)) return;
  const double qbs = 0.015 * htot * uc * std::pow(d50 / htot, 1.2) * std::pow(me, 1.5);
  // Only the magnitude uses the capped speed; direction and slope factors come from the full u and
  // v.
  bedload_vector(qbs, std::atan2(v, u), alpha_s, alpha_n, qb);
}

void vr07_susp(double d50, double u, double v, double urms, double dstar, double ucr_c,
               double ucr_w, double qs[2]) {
  qs[0] = qs[1] = 0;
  const double uc = vr07_speed(u, v);
  double me;
  if (!vr07_mobility(d50, uc, urms, ucr_c, ucr_w, me)) return;
  // Comes after the mobility test, so a non-positive dstar ends the run only where there would be
  // transport.
  if (dstar <= 0) talvex_msgp::parallel_abort("vr07_susp: D_star<=0");
  const double mag = 0.012 * d50 * uc * std::pow(me, 2.4) * std::pow(dstar, -0.6);
  const double phi = std::atan2(v, u);
  qs[0] = mag * std::cos(phi);
  qs[1] = mag * std::sin(phi);
}

}  // namespace talvex
