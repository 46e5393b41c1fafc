//===-- Dod2i/dod2i_friction.cpp - thresholds, bedforms and drag ----*- C++ -*-===//
/// \file
/// \brief Threshold of motion (Soulsby-Whitehouse Shields number, van Rijn
/// critical velocities), bedform roughness after Soulsby and after van Rijn,
/// and the drag coefficient of the sediment model.
///
/// Several constants are the single-precision values of short literals,
/// kept as such so that thresholds fall where the model has always put them.
#include "Dod2i/dod2i_friction.h"

#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"

namespace talvex {

using dod2i_mod::s;
using dod2i_mod::wvisco;

namespace {

/// The square as one product.  A call of pow(x, 2) can differ from x * x
/// in the last bit, and only an optimising build puts the product in its
/// place, so squares written as pow would give other drag in a Debug build.
inline double sq(double x) { return x * x; }

}  // namespace

void compute_thresh(double d50, double d90, double htot, double tp, double& dstar,
                    double& ucr_c, double& ucr_w, double& theta_cr, double& tau_cr) {
  dstar = d50 * std::pow((s - 1) * kGrav / (wvisco * wvisco), 1.0 / 3.0);
  theta_cr = 0.3 / (1 + 1.2 * dstar) + 0.055 * (1 - std::exp(-0.02 * dstar));
  tau_cr = theta_cr * kGrav * d50 * 1650;
  if (d50 >= 0.00005 && d50 <= 0.0005) {
    ucr_c = 0.19 * std::pow(d50, 0.1) * std::log10(4 * htot / d90);
    ucr_w = 0.24 * std::pow((s - 1) * kGrav, 0.66) * std::pow(d50, 0.33) * std::pow(tp, 0.33);
  } else if (d50 > 0.0005 && d50 <= 0.002) {
    ucr_c = 8.5 * std::pow(d50, 0.6) * std::log10(4 * htot / d90);
    ucr_w = 0.95 * std::pow((s - 1) * kGrav, 0.57) * std::pow(d50, 0.43) * std::pow(tp, 0.14);
  } else {
    talvex_msgp::parallel_abort("dod2i_friction: d50 not valid");
  }
}

void bedform_predictor_s97(double d50, double htot, double u, double v, double urms,
                           double tp, double tau_cr, double theta_cr, double& z0cr,
                           double& z0wr, double& z0sw, double& z0) {
  // Skin friction of the current.
  const double z0s = d50 / 12;
  const double speed = std::sqrt(u * u + v * v);
  const double lnr = std::log(z0s / htot);
  if (lnr == -1) talvex_msgp::parallel_abort("SED_FRIC: (3)");
  const double cds = sq(0.4 / (lnr + 1));
  const double taus = 1000 * cds * speed * speed;

  // Current bedforms: ripples below a skin Shields number of 0.8, sand
  // waves below 26 times the critical stress.
  if (taus > tau_cr) {
    if (taus < (s - 1) * 7848.000000000001 * d50) {
      const double lambda = 1000 * d50, delta = lambda / 7;
      z0cr = delta * delta / lambda;
    } else {
      z0cr = 0;
    }
    if (taus >= 26 * tau_cr) {
      z0sw = 0;
    } else {
      if (htot == 0 || tau_cr == 0) talvex_msgp::parallel_abort("SED_FRIC: (4)");
      const double t = (taus - tau_cr) / tau_cr;
      const double delta =
          0.11 * htot * std::pow(d50 / htot, 0.3) * (1 - std::exp(-0.5 * t)) * (25 - t);
      z0sw = delta > 0 ? delta * delta / (7.3 * htot) : 0;
    }
  }

  // Wave ripples.
  const double a = urms * tp / 6.283185307179586;
  const double r = a / (2.5 * d50);
  double tauw = 0;
  if (r > 0 && r <= 1.57) {
    tauw = 150 * urms * urms;
  } else if (r > 1.57) {
    const double fw = 0.00251 * std::exp(5.21 * std::pow(r, -0.19));
    tauw = 500 * fw * urms * urms;
  }
  const double thetaw = tauw / (16186.5 * d50);
  if (thetaw > theta_cr) {
    const double psi = urms * urms / ((s - 1) * kGrav * d50);
    if (psi < 156 && thetaw < 0.8309999704360962) {
      const double delta = a * (0.275 - 0.022 * std::pow(psi, 0.5));
      const double lambda = delta / (0.182 - 0.23999999463558197 * std::pow(thetaw, 1.5));
      z0wr = 0.267 * delta * delta / lambda;
    } else {
      z0wr = 0;
    }
  }

  const double sum = z0sw + (z0wr > z0cr ? z0wr : z0cr);
  z0 = std::isnan(sum) ? z0s : std::max(z0s, sum);
}

void bedform_predictor_vr07(double d50, double htot, double u, double v, double urms,
                            double& z0cr, double& z0wr, double& z0sw, double& z0) {
  const double speed2 = u * u + v * v;
  const double uwc2 = speed2 + urms * urms;
  const double psi = uwc2 / ((s - 1) * kGrav * d50);
  const double dcoarse = 0.0005000000237487257;
  const double fcs = d50 <= dcoarse ? 1.0 : std::pow(dcoarse / d50, 1.5);

  // A negative or undefined roughness height counts as none.
  auto height = [](double k, double& z) {
    if (k < 0 || std::isnan(k)) {
      z = 0;
      return 0.0;
    }
    z = k / 30;
    return k;
  };
  const double ksr = height((85 - 65 * std::tanh(0.015 * (psi - 150))) * fcs * d50, z0cr);

  const double dfine = 9.299999874201603e-05;
  const double ffine = d50 >= dfine ? 1.0 : d50 / dfine;
  const double ksmr = height(
      0.00002 * ffine * htot * (1 - std::exp(-0.05000000074505806 * psi)) * (550 - psi), z0wr);
  const double ksd =
      height(0.00008 * ffine * htot * (1 - std::exp(-0.002 * psi)) * (600 - psi), z0sw);
  z0 = (std::sqrt(ksr * ksr + ksmr * ksmr + ksd * ksd) + 2.5 * d50) / 30;
}

void compute_drag(double d50, double htot, double z0, double u, double v, int idrag,
                  double& cd) {
  const int kind = std::abs(idrag);
  if (kind != 2 && kind != 3) return;
  // Log law, capped at its value for z0/htot = 0.01.
  const double c = z0 / htot;
  const bool capped = c > 0.01 || std::isnan(c);
  cd = capped ? 0.012310294448322611 : sq(0.4 / (std::log(c) + 1));
  if (kind == 2) return;
  // Alluvial: the skin Shields number of the log law decides; above the
  // threshold the stress is 2.5 rho g (s-1) d50 sqrt(theta - 0.06).
  const double u2 = u * u + v * v;
  const double tau = capped ? 12.310294448322612 * u2 : 1000 * cd * u2;
  const double theta = tau / ((s - 1) * 9810 * d50);
  // One threshold on both sides, so that the root never sees a negative
  // number; at the threshold itself the alluvial stress is 0, and the
  // flat-bed value keeps the drag positive there.
  if (!(theta > 0.06))
    cd = 0.0024999999441206455;
  else
    cd = kGrav * std::sqrt(theta - 0.06) * 2.5 * 1000 * (s - 1) * d50 / (1000 * u2);
}

}  // namespace talvex
