//===-- Hydro/sflux_9c/bulk_fluxes.cpp - bulk air-sea fluxes ----*- C++ -*-===//
/// \file
/// \brief The iteration of the bulk flux algorithm.  Many of its constants
/// are single-precision values inside 8-byte arithmetic; they are written
/// as float literals widened to double so that results match the model's
/// stored constants bit for bit.
#include "Hydro/sflux_9c/bulk_fluxes.h"

#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kVon = double(0.4f);           // von Karman constant
constexpr double kSmooth = 1.6060000147551763e-6;  // 0.11 * kinematic viscosity
constexpr double kThird = double(1.0f / 3.0f);

/// Floor of the wind speed over stable air (a NaN speed also takes it).
double floored_speed(double s) { return (s >= 0.1) ? s : 0.1; }

// The first term grows with ustar squared and the second as ustar falls, so ustar must not be
// zero.
double charnock_z0m(double ustar) {
  return double(0.013f) * ustar * ustar / kGravSingle + kSmooth / ustar;
}

}  // namespace

// Stability correction for unstable air. The root needs zeta <= 1/16, and turb_fluxes calls it
// only with negative zeta. At zeta 0, x is 1 and the terms cancel to 0, the neutral profile.
double psi_m(double zeta) {
  const double x = std::pow(1.0 - 16.0 * zeta, 0.25);
  return 2.0 * std::log((1.0 + x) / 2.0) + std::log((1.0 + x * x) / 2.0) - 2.0 * std::atan(x) +
         kPi / 2.0;
}

double psi_h(double zeta) {
  const double x = std::pow(1.0 - 16.0 * zeta, 0.25);
  return 2.0 * std::log((1.0 + x * x) / 2.0);
}

double esat_flat_r(double t_k) {
  static constexpr double c[9] = {611.5837f,     44.46069f,     1.4317715f,
                                  0.026422432f,  0.00029929107f, 2.0315417e-6f,
                                  7.026207e-9f,  3.795343e-12f,  -3.215824e-14f};
  const double t = t_k - double(273.16f);
  // Written as a negated test so that a NaN temperature also takes the fixed value, not the
  // polynomial.
  if (!(t > -85.0)) return 0.053448835409085405;
  // Horner's scheme from the highest power down; at 273.16 K t is about 0 and the result is c[0],
  // about 611.58.
  double e = c[8];
  for (int j = 7; j >= 0; --j) e = c[j] + t * e;
  return e;
}

// Input and output arrays count from 0 while the model's node arrays count from 1. Entries of dry
// nodes are not written and keep what the caller put there.
void turb_fluxes(int n, const double* u, const double* v, const double* p, const double* t,
                 const double* q, double* sen, double* lat, double* tau_x, double* tau_y) {
  using namespace talvex_glbl;
  const int k = nvrt;
  const double c273 = double(273.15f);
  for (int ii = 0; ii < n; ++ii) {
    const int i = ii + 1;  // local node number
    if (idry(i) == 1) continue;

    const double ts = tr_nd(1, k, i) + c273;
    const double ss = tr_nd(2, k, i);
    const double uw = uu2(k, i), vw = vv2(k, i);

    // Salt lowers the vapour pressure over water: at salinity 35 the factor is about 0.981.
    const double es = esat_flat_r(ts) * (1.0 - double(0.000537f) * ss);
    const double qs = double(0.622f) * es / (p[ii] - 0.37800002098083496 * es);

    const double ta = t[ii] + c273;
    const double thetaa = ta + double(0.0196f);
    const double tvf = 1.0 + double(0.608f) * q[ii] / (1.0 - q[ii]);
    const double thetav = tvf * thetaa;
    const double dtheta = thetaa - ts;
    const double dq = q[ii] - qs;
    const double dthetav = tvf * dtheta + double(0.608f) * thetaa * dq;
    const double rho = p[ii] / (287.0 * ta * tvf);

    const double speed_air = std::sqrt(u[ii] * u[ii] + v[ii] * v[ii]);
    // The larger limit is tested first: 120 ends the run, 60 only writes a message and the node is
    // still computed.
    if (speed_air > 100.0) {
      talvex_msgp::abort_with("speed_air exceeds ", 100.0);
    } else if (speed_air > 50.0) {
      fio::write_list(12);
      fio::write_list(12, "speed_air exceeds ", 50.0);
    }
    const double speed_water = std::sqrt(uw * uw + vw * vw);
    if (speed_water > 20.0) {
      talvex_msgp::abort_with("speed_water exceeds ", 20.0, i, uw, vw);
    } else if (speed_water > 5.0) {
      fio::write_list(12);
      fio::write_list(12, "speed_water exceeds ", 5.0, i);
    }

    const double du = u[ii] - uw, dv = v[ii] - vw;
    const double du2 = du * du + dv * dv;
    double s, ks;
    // The sign of dthetav picks the regime. Stable air gets a floor of 0.1 on the speed; unstable
    // air starts with a gust part of 0.5 (squared, 0.25), which the main loop replaces by wg.
    if (dthetav >= 0.0) {
      s = std::sqrt(du2);
      if (!(s >= 0.1)) {
        s = 0.1;
        ks = 0.04;
      } else {
        ks = kVon * s;
      }
    } else {
      s = std::sqrt(du2 + 0.25);
      ks = kVon * s;
    }

    // The roughness needs ustar and ustar needs the roughness, so a fixed logarithm gives the
    // first guess and four neutral passes refine it.
    double ustar = ks / 12.666924380804671;
    double l10 = 0.0;
    for (int pass = 0; pass < 4; ++pass) {
      const double z0m = charnock_z0m(ustar);
      l10 = std::log(10.0 / z0m);
      ustar = ks / l10;
    }

    const double rb = 98.10000419616699 * dthetav / (thetav * s * s);
    double zetu;
    if (rb < 0.0) {
      zetu = rb * l10;
    } else {
      // The two cases nearly meet: at rb 0.19 the formula gives 1 - 0.095 = 0.905, the value held
      // beyond it.
      const double f = (rb <= 0.19) ? 1.0 - 0.5 * rb : 0.905;
      zetu = rb * l10 / f;
    }
    // With dthetav 0, zetu is 0 and ell infinite; the loop then gets zetu and zett back as 0 and
    // its corrections vanish.
    double ell = 10.0 / zetu;

    double thetastar = 0.0, qstar = 0.0;
    const double zm_vu = double(-1.574f), zh_vu = double(-0.465f);
    for (int iter = 0; iter < 10; ++iter) {
      const double z0m = charnock_z0m(ustar);
      const double rr = z0m * ustar / double(1.46e-5f);
      const double z0t = z0m / std::exp(double(2.67f) * std::pow(rr, 0.25) - double(2.57f));

      zetu = 10.0 / ell;
      double zett = 2.0 / ell;
      bool last = false;
      // Caps very stable air. The three values belong together: 2 / 0.8 = 2.5 and 10 / 0.8 = 12.5.
      // This round still updates the scales, then the loop ends.
      if (zett > 2.5) {
        zett = 2.5;
        zetu = 12.5;
        ell = 0.8;
        last = true;
      }

      // Beyond zm_vu the logarithmic profile stops at height zm_vu * ell and a cube-root term
      // covers the rest. The subtracted constant is the cube root of 1.574, so the term is 0 at
      // the limit and ustar does not jump.
      if (zetu < zm_vu) {
        ustar = kVon * s /
                (std::log(zm_vu * ell / z0m) - psi_m(zm_vu) + psi_m(z0m / ell) +
                 double(1.14f) * (std::pow(-zetu, kThird) - 1.1632370991994783));
      } else if (zetu < 0.0) {
        ustar = kVon * s / (std::log(10.0 / z0m) - psi_m(zetu) + psi_m(z0m / ell));
      } else if (zetu <= 1.0) {
        ustar = kVon * s / (std::log(10.0 / z0m) + 5.0 * zetu - 5.0 * z0m / ell);
      } else {
        // At zetu 1, ell is 10 and this equals the linear case above, so the branches join.
        ustar = kVon * s / (std::log(ell / z0m) + 5.0 - 5.0 * z0m / ell +
                            5.0 * std::log(zetu) + zetu - 1.0);
      }

      double d;
      // Same scheme as for ustar, but at height 2 with z0t and its own limit; d serves both
      // temperature and humidity.
      if (zett < zh_vu) {
        d = std::log(zh_vu * ell / z0t) - psi_h(zh_vu) + psi_h(z0t / ell) +
            double(0.8f) * (1.290770460352911 - std::pow(-zett, -kThird));
      } else if (zett < 0.0) {
        d = std::log(2.0 / z0t) - psi_h(zett) + psi_h(z0t / ell);
      } else if (zett < 1.0) {
        d = std::log(2.0 / z0t) + 5.0 * zett - 5.0 * z0t / ell;
      } else {
        d = std::log(ell / z0t) + 5.0 - 5.0 * z0t / ell + 5.0 * std::log(zett) + zett - 1.0;
      }
      thetastar = kVon * dtheta / d;
      qstar = kVon * dq / d;

      const double thetavstar = tvf * thetastar + double(0.608f) * thetaa * qstar;
      // Set after all three scales so that the next round starts from a matching length; it takes
      // the sign of thetavstar, negative in unstable air.
      ell = thetav * ustar * ustar / (3.9240002263188387 * thetavstar);

      if (dthetav >= 0.0) {
        s = floored_speed(std::sqrt(du2));
      } else {
        // thetavstar equals kVon * dthetav / d, so with d positive the base is positive here and
        // the power is defined. The gust keeps s above 0 in calm air.
        const double wg = std::pow(-(thetavstar * kGravSingle * ustar * 1000.0) / thetav, kThird);
        s = std::sqrt(du2 + wg * wg);
      }
      if (last) break;
    }

    // Water warmer than the air makes thetastar negative and the flux positive, so upward heat
    // loss counts as positive.
    sen[ii] = -rho * 1004.0 * ustar * thetastar;
    lat[ii] = -rho * 2.501e6 * ustar * qstar;
    const double dU = std::sqrt(du2);
    if (dU > 0.0) {
      // Gusts raise s but have no direction, so dU / s keeps only the mean wind's share of the
      // stress. The signs below make it point against the air's motion relative to the water.
      const double tau = rho * ustar * ustar * dU / s;
      tau_x[ii] = -tau * du / dU;
      tau_y[ii] = -tau * dv / dU;
    } else {
      tau_x[ii] = 0.0;
      tau_y[ii] = 0.0;
    }
  }
}

}  // namespace talvex
