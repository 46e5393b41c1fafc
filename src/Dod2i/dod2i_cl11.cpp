//===-- Dod2i/dod2i_cl11.cpp - combined wave-current total load ------*- C++ -*-===//
/// \file
/// \brief The wave-current bedload and suspended load of the transport
/// formula 5 (Camenen and Larson 2011) and the wave-asymmetry
/// parameterisation after Elfrink, Hanes and Ruessink (2006) that gives it
/// the crest and trough of nonlinear waves.
///
/// The literals 1e-6, 2.8e-13 and 1.4e-6 of the wave-ripple roughness are
/// the single-precision values the formula has always been run with.
#include <cmath>
#include <vector>

#include "Core/constants.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_transport.h"

namespace talvex {

namespace {

/// The square as one product (pow(x, 2) can differ from it in the last
/// bit, and only an optimising build replaces the call by the product).
inline double sq(double x) { return x * x; }

constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586,
                 kHalfPi = 1.5707963267948966;
constexpr double kEps1 = 9.999999974752427e-07;   // 1e-6, single
constexpr double kC28 = 2.799999950864676e-13;    // 2.8e-13, single
constexpr double kC14 = 1.3999999964653397e-06;   // 1.4e-6, single

/// |x| with the sign of y (+ when y is not negative).
double sign_of(double x, double y) { return y >= 0 ? std::fabs(x) : -std::fabs(x); }

[[noreturn]] void fail(const char* m) { talvex_msgp::parallel_abort(m); }

}  // namespace

// Builds the skewed near-bed velocity of one wave period as four quarter-wave arcs. Times t2
// (crest), t1 (down-crossing) and t4 (trough) are fractions of tp. It returns crest and trough
// speeds, both as magnitudes, and the two half-cycle durations, which add up to tp.
void wave_asymmetry_elfrink(double hs, double tp, double wdir, double htot, double slope_x,
                            double slope_y, int nt, double* uw_series, double& uc, double& ut,
                            double& tc, double& tt) {
  if (htot <= 0) fail("SED_TRANS: (1)");
  const double mdw = 39.47841760435743 * htot / (tp * tp * 9.80665);
  // Explicit approximation of the linear dispersion relation, so no iteration is needed. The two
  // forms meet at mdw = 1, where both give 1.2. Example: htot = 5, tp = 5 gives mdw = 0.805 and kh
  // = 1.04.
  const double kh =
      mdw <= 1 ? std::sqrt(mdw) * (1 + 0.2 * mdw) : mdw * (1 + 0.2 * std::exp(2 - 2 * mdw));
  const double hh = hs / htot, lh = kTwoPi / kh;
  const double uw = hh * kPi * htot / tp / std::sinh(kh);
  if (hh < 0 || lh <= 0) fail("SED_TRANS: (2)");

  const double slope = std::sqrt(slope_x * slope_x + slope_y * slope_y);
  const double beta = -slope * std::cos(std::atan2(slope_y, slope_x) + wdir);
  // The depth cancels in hh / lh, leaving wave height over wavelength, so xi relates the bed slope
  // to the root of the wave steepness.
  const double xi = std::tan(beta) / std::sqrt(hh / lh);
  const double ur = hh * lh * lh;
  const double b =
      std::tanh(std::tanh(std::fabs(xi * (1 - (lh - 10)) - std::fabs(lh - 10 - (hh - std::fabs(xi)))) / ur)) +
      std::fabs(xi);
  if (hh <= 0 || b < 0) fail("SED_TRANS: (3)");

  const double f = (std::sqrt(lh) - std::tanh(std::fabs(2 * lh / ur + 3 * xi))) /
                   (ur + lh / sq(std::sqrt(lh / ur) + 2 * xi) / ur);
  const double r1 = (std::sqrt(hh) - hh * std::sqrt(b)) * 0.5366 + 0.38989;
  // The constant is the other branch evaluated at f = 0, (0.4758 * 1.16 - 0.0145) * 2, so r2 stays
  // continuous and no root of a negative f is taken. Below, r1 splits the total uw * r2 between
  // crest and trough.
  const double r2 = f <= 0 ? 1.074856 : ((std::sqrt(f) * 1.2001 + 0.4758) * 1.16 - 0.0145) * 2;
  uc = uw * r2 * r1;
  ut = uw * r2 - uc;

  const double j = xi * hh * lh;
  const double t2 = std::tanh(-9.3852 / (std::tanh(j) + std::tanh(j * sq(hh * xi * 9.8496)) + lh - 1)) *
                        (-0.2615) -
                    0.0005;
  double t1 = (hh * std::tanh(xi * 0.0113 * lh * lh * (lh * 0.02899)) -
               std::tanh(hh * std::tanh(xi * 0.00035667 * std::pow(lh, 4)) /
                         std::tanh(lh * 0.1206 * std::tanh(std::tanh(xi))))) *
                  0.0958 +
              0.5028;

  // q, the dip subtracted after the crest, is chosen so that the flow over the crest half cancels
  // that over the trough half: t1 * uc - q * (t1 - t2) = (1 - t1) * ut. The cap at a quarter of uc
  // can break this balance, which is restored below.
  double q = (t1 * uc - ut * (1 - t1)) / (t1 - t2);
  q = std::fmin(q, 0.25 * uc);
  const double r3 = t1 * (q - uc - ut);
  if (r3 == 0) fail("SED_TRANS: (5)");

  const double d4 = std::fabs(xi + (std::fabs(lh + xi) - 4.4995) + std::fabs(xi) - 5.3981) +
                    std::sqrt(std::fabs((std::sqrt(2.5185 / lh) + (lh - std::sqrt(ur)) - 4.6505) / hh)) +
                    xi + 0.9206 +
                    std::fabs(xi + (xi + std::fabs(hh + lh + std::sqrt(3.0176 / hh) - 5.2868)) * 0.195) +
                    lh + std::fabs(xi);
  const double t4 = 0.9209 - 0.5623 * 4.1958 / d4;

  // vv is the factor on t1 that would restore zero net flow with the capped q. A cut of at most 1
  // % is applied to t1 itself; beyond that t1 drops by 1 % and ut absorbs the rest. Example: t1 =
  // 0.5, t2 = 0.2, uc = 1.2, ut = 0.8 caps q at 0.3, gives vv = 0.87, then t1 = 0.495 and ut =
  // 1.0.
  const double vv = (t2 * q - ut) / r3;
  if (vv >= 0.99) {
    t1 = t1 * vv;
  } else {
    t1 = 0.99 * t1;
    if (t1 == 1) fail("SED_TRANS: (6)");
    ut = (t1 * uc - q * (t1 - t2)) / (1 - t1);
  }
  tc = t1 * tp;
  tt = tp - t1 * tp;

  if (nt == 1) fail("SED_TRANS: (7)");
  // Fills nt - 1 samples, from x = 0 up to (nt - 2) / (nt - 1); the last entry of an nt-long array
  // keeps the caller's value. The arcs join at uc, 0 and -ut, and each divisor is tested before
  // use.
  for (int i = 1; i <= nt - 1; ++i) {
    const double x = double(i - 1) / (nt - 1);
    double& w = uw_series[i - 1];
    if (x >= 0 && x <= t2) {
      if (t2 == 0) fail("SED_TRANS: (8)");
      w = std::sin(x * kHalfPi / t2) * uc;
    } else if (x > t2 && x <= t1) {
      if (t1 == t2) fail("SED_TRANS: (9)");
      w = std::cos((x - t2) * kHalfPi / (t1 - t2)) * uc - q * std::sin((x - t2) * kPi / (t1 - t2));
    } else if (x > t1 && x <= t4) {
      if (t4 == t1) fail("SED_TRANS: (10)");
      w = -std::sin((x - t1) * kHalfPi / (t4 - t1)) * ut;
    } else if (x > t4 && x <= 1) {
      if (t4 == 1) fail("SED_TRANS: (11)");
      w = -std::cos((x - t4) * kHalfPi / (1 - t4)) * ut;
    }
  }
}

// Computes both loads in a frame along and across the waves, then rotates them to x and y; without
// waves it works in x and y directly. With neither waves nor current, qb is not written and keeps
// the caller's values.
void cl11_tot(double d50, double dstar, const double dpdxy[2], double hs, double htot,
              double theta_cr, double tp, double u, double v, double wdir, double wlen,
              double qb[2], double qs[2]) {
  using dod2i_mod::s;
  const double nu = dod2i_mod::wvisco;
  const double g2 = 2 * (s - 1) * kGrav * d50;
  const double sqrt3 = std::sqrt((s - 1) * kGrav * d50 * d50 * d50);

  // 1-2. Settling velocity, current and its components.
  const double ws = (std::sqrt(1.049 * dstar * dstar * dstar + 107.32959999999999) - 10.36) * nu / d50;
  const double speed = std::sqrt(u * u + v * v), dir = std::atan2(v, u);
  // All three wave inputs must be positive, since tp and wlen are divisors here and hs is one
  // later on.
  const bool waves = hs > 0 && tp > 0 && wlen > 0;
  double omega = 0, kw_num = 0, phi = 0, ucw = 0, ucn = 0, ux = 0, uy = 0;
  if (waves) {
    omega = kTwoPi / tp;
    kw_num = kTwoPi / wlen;
    phi = dir - wdir;
    ucw = speed * std::cos(phi);
    ucn = speed * std::sin(phi);
  } else {
    ux = speed * std::cos(dir);
    uy = speed * std::sin(dir);
  }

  // 3. Orbital velocity, crest velocity and half-cycle durations.
  double uw = 0, uc = 0, ut = 0, tc = 0, tt = 0;
  if (waves) {
    bool asym = false;
    if (dod2i_mod::iasym == 1) {
      std::vector<double> series(50);
      wave_asymmetry_elfrink(hs, tp, wdir, htot, -dpdxy[0], -dpdxy[1], 50, series.data(), uc, ut,
                             tc, tt);
      // Unless all four results are positive, the linear sine wave below replaces them, with equal
      // half cycles and uc = uw. That also keeps tc and tt usable as divisors in the bedload step.
      asym = uc > 0 && ut > 0 && tc > 0 && tt > 0;
      if (asym) uw = (uc + ut) / 2;
    }
    if (!asym) {
      const double sh = std::sinh(kw_num * htot);
      if (sh == 0) fail("cl11_tot: tmp=0");
      uw = kPi * hs / (tp * sh);
      uc = uw;
      tc = tt = tp / 2;
    }
  }

  // 4. Total roughness: grain, current ripples and sheet flow.
  const double ksg = 2.5 * d50;
  const double lambda = 1000 * d50, delta = lambda / 7;
  const double ksr = 7.5 * delta * delta / lambda;
  if (htot <= 0) fail("cl11_tot: htot<=0");
  // The sheet-flow roughness depends on l, which depends on ks, so ks climbs in steps of 0.0001
  // until it covers the grain, ripple and sheet-flow parts together. If it reaches a tenth of the
  // depth first, l is taken at that limit: ln(1/300) + 1 = -4.70, hence fc = 0.0145.
  double ks = 0.0001, l = 0;
  bool found = false;
  do {
    l = std::log(ks / 30 / htot) + 1;
    if (0.8 * speed * speed / (l * l * (s - 1) * kGrav) + (ksg - ks + ksr) <= 0) {
      found = true;
      break;
    }
    ks += 0.0001;
  } while (ks < 0.1 * htot);
  if (!found) l = std::log(0.1 * htot / 30 / htot) + 1;
  const double fc = 2 * sq(0.4 / l);

  // 5. Wave friction.
  double tauw = 0, fcw = 0, xv = 0;
  if (waves) {
    const double psi = 2 * uw * uw / g2;
    const double a = tp * uw * 0.5 / kPi;
    double kswr = 0;
    // Ripple roughness is 7.5 * height squared / length. At psi = 10 the second form gives about
    // 0.22 a and 1.25 a, matching the first; ripples fade out towards psi = 250 and are zero from
    // there on. kEps1 keeps the quotient finite when the length vanishes.
    if (psi < 10) {
      kswr = 7.5 * sq(0.22 * a) / (1.25 * a + kEps1);
    } else if (psi < 250) {
      const double dd = kC28 * std::pow(250 - psi, 5) * a;
      kswr = 7.5 * dd * dd / (kC14 * std::pow(250 - psi, 2.5) * a + kEps1);
    }
    const double fw = std::exp(5.21 * std::pow(a / ksg, -0.19) - 6);
    double fwave;
    // Both branches use a stress of 500 * factor * uw squared; 150 is 500 * 0.3, the friction
    // factor held constant for large relative roughness.
    if (a / (ksg + kswr + 2.5 * fw * uw * uw / kGrav) <= 1.57) {
      fwave = 0.3;
      tauw = 150 * uw * uw;
    } else {
      fwave = fw;
      tauw = 500 * fw * uw * uw;
    }
    xv = speed / (uw + speed + kEps1);
    fcw = fwave * (1 - xv) + fc * xv;
  }

  // 6-7. Shields numbers.
  const double tauc = 500 * fc * speed * speed;
  const double thc = tauc / (500 * g2);
  double thcn = 0, thw = 0, thcw = 0, thcwm = 0, thcx = 0, thcy = 0;
  if (waves) {
    thcn = fc * ucn * ucn / g2;
    thw = tauw / (500 * g2);
    const double thwm = thw / 2;
    // Law of cosines for the sum of the current and wave vectors at angle phi, with the full wave
    // value and with half of it. r1 must be strictly positive because thcw is a divisor below,
    // whereas r2 may be zero.
    const double r1 = thc * thc + thw * thw + 2 * thc * thw * std::cos(phi);
    const double r2 = thc * thc + thwm * thwm + 2 * thc * thwm * std::cos(phi);
    if (r1 <= 0 || r2 < 0) fail("cl11_tot: tmp<=0.or.tmp2<0");
    thcw = std::sqrt(r1);
    thcwm = std::sqrt(r2);
  } else {
    thcx = fc * ux * ux / g2;
    thcy = fc * uy * uy / g2;
  }

  // 8-9. Bedload.
  double uon = 0, uoff = 0;
  if (waves) {
    // Mean square of ucw + uw * sin(omega * t) over the first tc of the period; u2off covers the
    // remaining tt. Example: ucw = 0.2, uw = 1 and equal half cycles give 0.79 and 0.29, so a
    // following current strengthens the first half.
    const double u2on = (ucw * ucw * tc + (1 - std::cos(omega * tc)) * 2 * ucw * uw / omega +
                         (tc - 0.5 * std::sin(2 * omega * tc) / omega) * 0.5 * uw * uw) /
                        tc;
    const double u2off =
        (((std::sin(2 * omega * tc) - std::sin(2 * omega * tp)) * 0.5 / omega + tt) * 0.5 * uw * uw +
         (std::cos(omega * tc) - std::cos(omega * tp)) * 2 * ucw * uw / omega + tt * ucw * ucw) /
        tt;
    if (u2on <= 0 || u2off <= 0) fail("cl11_tot: Ucw2_on<0");
    const double thon = fcw * u2on / g2, thoff = -fcw * u2off / g2;
    uon = std::sqrt(u2on);
    uoff = std::sqrt(u2off);
    const double ucrsf =
        8.35 * std::sqrt((s - 1) * kGrav * std::sqrt(d50 * std::sqrt(nu * tp / kPi))) *
        (1 + (uc / uw - 1));
    const double nu4 = std::pow(nu, 0.25);
    const double p =
        nu4 * std::pow(uon, 0.5) * std::exp(-sq(ucrsf / uon)) / (ws * std::pow(tc, 0.75)) -
        nu4 * std::pow(uoff, 0.5) * std::exp(-sq(ucrsf / uoff)) / (std::pow(tt, 0.75) * ws);
    // thoff is negative. A positive p weakens the onshore part and strengthens the offshore one: p
    // = 0.1 with 0.5 and -0.3 gives 0.45 - 0.33 = 0.12 instead of 0.2.
    const double thnet = (1 - p) * thon + (1 + p) * thoff;
    // Runs from 6 with waves alone towards 12 as the current dominates, the coefficient used
    // across the waves and without waves.
    const double aw = 6 + 6 * thc / (thc + thw);
    const double decay = std::exp(-4.5 * theta_cr / thcw);
    const double qbw = sign_of(aw * sqrt3 * std::sqrt(std::fabs(thnet)) * thcwm * decay, thnet);
    const double qbn = sign_of(12 * sqrt3 * std::sqrt(thcn) * thcwm * decay, ucn);
    qb[0] = qbw * std::cos(wdir) - qbn * std::sin(wdir);
    qb[1] = qbw * std::sin(wdir) + qbn * std::cos(wdir);
  } else if (thc > 0) {
    const double mag = 12 * sqrt3 * thc * std::exp(-4.5 * theta_cr / thc);
    qb[0] = mag * sign_of(std::sqrt(thcx), ux);
    qb[1] = mag * sign_of(std::sqrt(thcy), uy);
  }

  // 10-12. Suspended load.
  const double acr = 0.0035 * std::exp(-0.3 * dstar);
  const double ustc = std::sqrt(tauc / 1000);
  const double dc = tauc * ustc;
  double sigc = 0;
  if (ustc > 0) {
    // The two forms meet at ws = ustc, where both give 3.9. Still water keeps sigc at 0, avoiding
    // a division by ustc.
    sigc = ws / ustc <= 1 ? 0.4 + 3.5 * sq(std::sin(kPi * ws / (2 * ustc)))
                          : 1 + 2.9 * sq(std::sin(kPi * ustc / (2 * ws)));
  }
  if (!waves) {
    const double cr = thc > 0 ? acr * thc * std::exp(-4.5 * theta_cr / thc) : 0;
    const double kc = ustc == 0 ? 0 : 0.4 * sigc / 6;
    const double eps = std::pow(kc * kc * kc * dc / 1000, 1.0 / 3.0) * htot;
    if (eps > 0) {
      // Depth integral of an exponential concentration profile, cr * exp(-ws * z / eps), times the
      // velocity. A zero eps, as in still water, would divide by zero and is handled apart.
      const double f = (1 - std::exp(-htot * ws / eps)) * cr * eps / ws;
      qs[0] = f * ux;
      qs[1] = f * uy;
    } else {
      qs[0] = qs[1] = 0;
    }
    return;
  }
  const double cr = thcw > 0 ? acr * thcwm * std::exp(-4.5 * theta_cr / thcw) : 0;
  const double ustw = std::sqrt(tauw / 1000);
  const double dw = tauw * ustw;
  const double sigw = ws / ustw <= 1 ? 0.15 + 1.5 * sq(std::sin(kPi * ws / (2 * ustw)))
                                     : 1 + 0.65 * sq(std::sin(kPi * ustw / (2 * ws)));
  const double xt = thc / (thc + thw);
  const double sig = 0.4 * (sigw * (1 - xt) + sigc * xt);
  const double kc = sig / 6, kwv = sig / 3 / kPi;
  const double grad = std::sqrt(dpdxy[0] * dpdxy[0] + dpdxy[1] * dpdxy[1]);
  const double tb = grad * std::cos(wdir - std::atan2(-dpdxy[1], -dpdxy[0]));
  // Where the bed slope along the waves is not positive, 0.001 stands in for it, so kb stays
  // positive.
  const double xi = tb > 0 ? tb / std::sqrt(hs / wlen) : 0.001 / std::sqrt(hs / wlen);
  const double kb = 2 * std::tanh(5 * xi);
  // Zero when hs is exactly twice htot, hence the test before the division.
  const double den = (4 * htot * htot - hs * hs) * tp;
  if (den == 0) fail("cl11_tot: tmp=0 (2)");
  const double eps3 = (kb * 1000 * kGrav * htot * hs * hs * hs / den * 1.0000000000000002e-6 +
                       kc * kc * kc * dc + kwv * kwv * kwv * dw) /
                      1000;
  const double eps = std::pow(eps3, 1.0 / 3.0) * htot;
  const double e = std::exp(-htot * ws / eps);
  // The load along the waves is carried by the difference of the two half-cycle speeds, so it
  // reverses when uoff exceeds uon; across them only the current component carries it.
  const double qsw = (1 - e) * (uon - uoff) * cr * eps / ws;
  const double qsn = (1 - e) * eps * cr * ucn / ws;
  qs[0] = qsw * std::cos(wdir) - qsn * std::sin(wdir);
  qs[1] = qsw * std::sin(wdir) + qsn * std::cos(wdir);
}

}  // namespace talvex
