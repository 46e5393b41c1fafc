//===-- Hydro/misc_subs/eos.cpp - density of water and stability functions -*- C++ -*-===//
/// \file
/// \brief eqstate: the density of seawater from temperature, salinity and
/// depth (the international one-atmosphere polynomial and secant bulk
/// modulus, or a linear law); asm_: the stability functions of the
/// generic-length-scale closure at one node and level.
///
/// The coefficients of both are held as single-precision numbers widened to
/// double, as the model has always used them; sp() marks each such literal.
#include <algorithm>
#include <cmath>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"
#include "Hydro/misc_subs/eos.h"

namespace talvex {

using talvex_msgp::abort_with;

namespace {

/// Once-per-run warning slot of the density range check.
constexpr int iwarn_eos = 6;

}  // namespace

double eqstate(int itag, int igb, double tem, double sal, double zpos) {
  using namespace talvex_glbl;
  if (tem < -98 || sal < -98) abort_with("EQSTATE: Impossible dry (7):", tem, sal, itag, igb);

  if (tem < tempmin || tem > tempmax || sal < saltmin || sal > saltmax) {
    if (ifort12(iwarn_eos) == 0) {
      ifort12(iwarn_eos) = 1;
      fio::write_list(12, "Invalid temp. or salinity for density:", tem, sal, itag, igb);
    }
    tem = std::min(std::max(tem, tempmin), tempmax);
    sal = std::min(std::max(sal, saltmin), saltmax);
  }

  if (ieos_type == 1) return eos_a * tem + eos_b;
  if (ieos_type != 0) abort_with("EQSTATE: unknown ieos_type", ieos_type);

  const double t = tem, s = sal;
  const double s15 = s * std::sqrt(s);
  // One-atmosphere density: pure water, then the salinity terms.
  const double rho_w =
      sp(999.842594f) +
      t * (sp(6.793952e-2f) +
           t * (sp(-9.095290e-3f) +
                t * (sp(1.001685e-4f) + t * (sp(-1.120083e-6f) + t * sp(6.536332e-9f)))));
  const double rho0 =
      rho_w +
      s * (sp(0.824493f) +
           t * (sp(-4.0899e-3f) + t * (sp(7.6438e-5f) + t * (sp(-8.2467e-7f) + t * sp(5.3875e-9f))))) +
      s15 * (sp(-5.72466e-3f) + t * (sp(1.0227e-4f) + t * sp(-1.6546e-6f))) + sp(4.8314e-4f) * s * s;
  if (rho0 < sp(980.0f)) abort_with("Weird density:", rho0, tem, sal, itag, igb);
  if (ieos_pres == 0) return rho0;

  // Secant bulk modulus K(S, T, p), p in bar.
  const double p = std::fabs(zpos) * sp(9810.0f) * sp(1e-5f);
  const double kw =
      sp(19652.21f) +
      t * (sp(148.4206f) + t * (sp(-2.327105f) + t * (sp(1.360477e-2f) + t * sp(-5.155288e-5f))));
  const double aw =
      sp(3.239908f) + t * (sp(1.43713e-3f) + t * (sp(1.16092e-4f) + t * sp(-5.77905e-7f)));
  const double bw = sp(8.50935e-5f) + t * (sp(-6.12293e-6f) + t * sp(5.2787e-8f));
  const double k0 =
      kw + s * (sp(54.6746f) + t * (sp(-0.603459f) + t * (sp(1.09987e-2f) + t * sp(-6.1670e-5f)))) +
      s15 * (sp(7.944e-2f) + t * (sp(1.6483e-2f) + t * sp(-5.3009e-4f)));
  const double a =
      aw + s * (sp(2.2838e-3f) + t * (sp(-1.0981e-5f) + t * sp(-1.6078e-6f))) + sp(1.91075e-4f) * s15;
  const double b = bw + s * (sp(-9.9348e-7f) + t * (sp(2.0816e-8f) + t * sp(9.1697e-10f)));
  const double kp = k0 + p * (a + p * b);
  return rho0 / (1 - p / kp);
}

void asm_(int j, int k, double& vd, double& td, double& qd1, double& qd2) {
  using namespace talvex_glbl;
  if (k < kbp(j) || k > nvrt) abort_with("Wrong input level:", k);

  double gh = 0;
  if (k != kbp(j) && k != nvrt) {
    gh = 0.00981 * (prho(k + 1, j) - prho(k - 1, j)) / (znl(k + 1, j) - znl(k - 1, j)) *
         xl(k, j) * xl(k, j) * 0.5 / q2(k, j);
    gh = std::isnan(gh) ? -0.28 : std::min(std::max(gh, -0.28), 0.0233);
  }

  const double sqrt2 = std::sqrt(2.0);
  double sm = 0, sh = 0, f1 = 0, f2 = 0;
  if (stab.starts_with("GA")) {
    const double d = 1 - sp(34.676f) * gh;
    sm = (sp(0.39327f) - sp(3.0858f) * gh) / d / (1 - sp(6.1272f) * gh) * sqrt2;
    sh = sp(0.49393f) / d * sqrt2;
    f1 = f2 = sp(0.2f) * sqrt2;
  } else if (stab.starts_with("KC")) {
    sh = sp(0.4939f) / (1 - sp(30.19f) * gh);
    sm = (gh * sp(17.07f) * sh + sp(0.392f)) / (1 - sp(6.127f) * gh);
    sh *= sqrt2;
    sm *= sqrt2;
    f1 = sm / schk;
    f2 = sm / schpsi;
  } else {
    abort_with("Unknown ASM:", stab);
  }

  const double s = std::sqrt(q2(k, j)) * xl(k, j);
  vd = s * sm;
  td = s * sh;
  qd1 = s * f1;
  qd2 = s * f2;
}

}  // namespace talvex
