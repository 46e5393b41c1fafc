//===-- Hydro/hydraulic_structures/flow.cpp - structure discharges -*- C++ -*-===//
/// \file
/// \brief The discharge of each structure type from the water levels at
/// its upstream and downstream reference nodes.
///
/// The discharge is positive from the upstream to the downstream reference
/// node; the coefficient takes the sign of the head difference, and the
/// forward or reverse fraction of the structure scales the result.
#include <algorithm>
#include <cmath>

#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"

namespace talvex {

using namespace hydraulic_structures;

namespace {

/// sqrt(2 g) for g = 9.80665 m/s2.
constexpr double kS = 4.428690551;
constexpr double kPi = 3.141592653589793;

/// |c| with the sign of zu - zd (negative only when zu < zd).
double signed_coef(double c, double zu, double zd) {
  return zu - zd < 0 ? -std::fabs(c) : std::fabs(c);
}

/// Wet area of a circular barrel of radius r with water depth h.
double culvert_area(double r, double h) {
  if (h >= 2 * r) return kPi * r * r;
  const double a = std::acos(1 - h / r);
  return r * r * a - (r - h) * r * std::sin(a);
}

/// Weir discharge with submergence reduction, scaled by f and n.
double weir_flow(const hydraulic_structure& s, double C, double f, double zmin, double h) {
  double q0 = C * s.width * h * kS * std::sqrt(h);
  if (s.elev < zmin) q0 *= std::pow(1 - std::pow((zmin - s.elev) / h, 1.5), 0.385);
  return f * s.nduplicate * q0;
}

}  // namespace

void calc_struc_flow(int i, double zu, double zd, double& q) {
  const hydraulic_structure& s = structures(i);
  const double zmax = std::max(zu, zd), zmin = std::min(zu, zd), dH = zmax - zmin;
  const double C = signed_coef(s.coef, zu, zd);
  const double f = C > 0 ? s.fwd_fraction : s.rev_fraction;
  const double n = s.nduplicate;
  const double h = std::min(s.height, zmax - s.elev);

  if (s.struct_type == kTransfer) {
    q = s.flow;
    return;
  }
  if (s.struct_type < kTransfer || s.struct_type > kWeirCulvert)
    talvex_msgp::abort_with("Structure type code not recognized for hydraulic structure #",
                            s.name);

  const bool passes = h > 0 && f != 0;
  q = 0;
  switch (s.struct_type) {
    case kOrifice:
      if (passes) q = f * n * C * s.width * h * kS * std::sqrt(std::min(dH, zmax - s.elev));
      break;
    case kWeir:
      if (passes) q = weir_flow(s, C, f, zmin, h);
      break;
    case kCulvert:
      if (passes)
        q = f * n * C * culvert_area(s.width, h) * kS * std::sqrt(std::min(dH, zmax - s.elev));
      break;
    case kRadial:
      if (passes) {
        const double r = (zmin - s.elev) / (zmax - s.elev);
        const double a = h * s.width;
        if (r < 0.6666666666666666) {  // free flow
          q = f * n * C * kS * a * std::sqrt(zmax - s.elev);
        } else if (r < 0.8) {  // transition: factor from sqrt(3) down to 1
          const double t = (r - 0.6666666666666666) / 0.13333333333333341;
          q = f * n * C * kS * a * std::sqrt(dH) * ((1 - t) * 1.7320508075688772 + t);
        } else {  // submerged
          q = f * n * C * kS * a * std::sqrt(dH);
        }
      }
      break;
    case kRadialRelheight:
      if (passes) {
        const double c2 =
            signed_coef(std::min(s.height / (zmax - s.elev), 1.0) * s.coef2, zu, zd);
        q = f * n * (C + c2) * h * s.width * kS * std::sqrt(dH);
      }
      break;
    case kWeirCulvert: {
      const double qw = passes ? weir_flow(s, C, f, zmin, h) : 0;
      const hydraulic_structure& c = *s.culvert;
      const double cc = signed_coef(c.coef, zu, zd);
      const double fc = cc > 0 ? c.fwd_fraction : c.rev_fraction;
      const double hc = std::min(c.height, zmax - c.elev);
      q = qw;
      if (hc > 0 && fc != 0)
        q += c.nduplicate * culvert_area(c.width, hc) * cc * kS *
             std::sqrt(std::min(zmax - c.elev, dH)) * fc;
      break;
    }
    default:
      break;
  }
}

}  // namespace talvex
