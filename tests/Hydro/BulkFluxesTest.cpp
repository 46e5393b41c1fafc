//===-- tests/Hydro/BulkFluxesTest.cpp - bulk air-sea fluxes ----*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/sflux_9c/bulk_fluxes.h"
#include "support/test_util.h"

namespace {

using namespace talvex;
namespace g = talvex_glbl;

/// Nodes with one water level: surface temperature, salinity and velocity.
struct Surface {
  // The vectors count nodes from 0 while the model arrays below count from 1, so node i of water()
  // is entry i - 1 here. Outputs start at -1 to tell an untouched node from a computed zero.
  std::vector<double> u, v, p, t, q, sen, lat, tx, ty;
  explicit Surface(int n) : u(n), v(n), p(n, 101325.0), t(n), q(n), sen(n, -1), lat(n, -1),
                            tx(n, -1), ty(n, -1) {
    // The model state is global, so each new Surface replaces that of the one before; two cannot
    // be used side by side.
    g::nvrt = 1;
    g::tr_nd.allocate(2, 1, n);
    g::uu2.allocate(1, n);
    g::vv2.allocate(1, n);
    g::idry.allocate(n);
    // Tests set only the inputs they care about, so the rest must start as wet nodes with fresh,
    // motionless water at 0 deg C.
    g::tr_nd = 0.0;
    g::uu2 = 0.0;
    g::vv2 = 0.0;
    g::idry = 0;
  }
  void water(int i, double temp, double salt) {
    g::tr_nd(1, 1, i) = temp;
    g::tr_nd(2, 1, i) = salt;
  }
  void run() {
    turb_fluxes(int(u.size()), u.data(), v.data(), p.data(), t.data(), q.data(), sen.data(),
                lat.data(), tx.data(), ty.data());
  }
};

/// Specific humidity of air at a relative humidity (fraction) and deg C.
double humidity(double rel, double temp_c) {
  // For 20 deg C and half saturation, e is about 0.5 * 2339 = 1170 Pa and the result about 0.0072.
  // The pressure must stay equal to the one Surface sets, or the humidity would no longer match
  // the requested fraction.
  const double e = rel * esat_flat_r(temp_c + 273.15);
  return 0.622 * e / (101325.0 - 0.378 * e);
}

TEST(BulkFluxes, StabilityAndSaturationFunctions) {
  EXPECT_DOUBLE_EQ(psi_m(0.0), 0.0);
  EXPECT_DOUBLE_EQ(psi_h(0.0), 0.0);
  EXPECT_GT(psi_m(-1.0), 0.0);  // unstable air lowers the drag's log profile
  // At this temperature the polynomial's argument is zero and only its constant term is left,
  // hence an exact comparison. At 150 K below, the fixed value for very cold air applies, which is
  // exact too.
  EXPECT_EQ(esat_flat_r(double(273.16f)), double(611.5837f));
  EXPECT_NEAR(esat_flat_r(293.15), 2339.0, 2.0);  // 20 deg C
  EXPECT_EQ(esat_flat_r(150.0), 0.053448835409085405);
}

TEST(BulkFluxes, WindOverWarmerWaterCoolsItAndDragsAgainstTheWind) {
  Surface s(1);
  s.water(1, 20.0, 30.0);
  s.u[0] = 10.0;
  s.t[0] = 18.0;
  s.q[0] = humidity(0.8, 18.0);
  s.run();
  // Positive heat fluxes leave the water: both the temperature and the humidity of the air are
  // below their values at the surface.
  EXPECT_GT(s.sen[0], 5.0);
  EXPECT_LT(s.sen[0], 40.0);
  EXPECT_GT(s.lat[0], 60.0);
  EXPECT_LT(s.lat[0], 250.0);
  EXPECT_LT(s.tx[0], -0.1);  // rho u*^2 of a 10 m/s wind
  EXPECT_GT(s.tx[0], -0.3);
  // With no wind along y this component is a stress times zero; a result of -0.0 also compares
  // equal.
  EXPECT_EQ(s.ty[0], 0.0);
}

TEST(BulkFluxes, CalmStableAndUnstableAirAndDryNodes) {
  Surface s(3);
  s.water(1, 10.0, 0.0);  // calm air warmer than the water: the 0.1 m/s floor
  s.t[0] = 15.0;
  s.q[0] = humidity(0.5, 15.0);
  s.water(2, 25.0, 0.0);  // calm air over warmer water: the gust keeps fluxes up
  s.t[1] = 15.0;
  s.q[1] = humidity(0.5, 15.0);
  s.water(3, 0.0, 0.0);
  g::idry(3) = 1;
  s.run();
  // Without relative wind the stress has no direction, so it must be exactly zero although the
  // speed used for the heat fluxes is not.
  EXPECT_EQ(s.tx[0], 0.0);
  EXPECT_EQ(s.ty[0], 0.0);
  EXPECT_TRUE(std::isfinite(s.sen[0]));
  EXPECT_LT(s.sen[0], 0.0);  // heat goes into the water
  EXPECT_GT(s.sen[1], 10.0);
  EXPECT_GT(s.lat[1], 10.0);
  EXPECT_EQ(s.sen[2], -1.0);  // a dry node keeps its outputs
  EXPECT_EQ(s.tx[2], -1.0);
}

TEST(BulkFluxes, VeryStableAirStopsTheIterationAtTheCap) {
  Surface s(1);
  s.water(1, 0.0, 0.0);
  s.u[0] = 0.5;
  s.t[0] = 30.0;
  s.q[0] = humidity(0.9, 30.0);
  // Air 30 degrees warmer than the water at 0.5 m/s passes the stability limit in the first pass;
  // the step-by-step case "very stable: the cap at once" has the same wind and temperatures.
  s.run();
  EXPECT_TRUE(std::isfinite(s.sen[0]) && std::isfinite(s.lat[0]) && std::isfinite(s.tx[0]));
  EXPECT_LT(s.sen[0], 0.0);
  EXPECT_LE(s.tx[0], 0.0);
}

// ---------------------------------------------------------------------------
// The bulk algorithm worked out step by step for one node, with the
// single-precision literals of the model, to check every stability branch.
// ---------------------------------------------------------------------------

double f32(float v) { return static_cast<double>(v); }

// Holds for zeta <= 0 only: above 1/16 the base turns negative and pow gives NaN. At zeta = 0, x
// is 1, both logarithms vanish and -2 atan(1) cancels pi/2.
double ref_psi_m(double zeta) {
  const double x = std::pow(1 - 16 * zeta, 0.25);
  return 2 * std::log((1 + x) / 2) + std::log((1 + x * x) / 2) - 2 * std::atan(x) + M_PI / 2;
}
// For zeta = -0.5 the base is 9, so x * x = 3 and the result is 2 ln 2 = 1.386.
double ref_psi_h(double zeta) {
  const double x = std::pow(1 - 16 * zeta, 0.25);
  return 2 * std::log((1 + x * x) / 2);
}
double ref_esat(double tk) {
  const float c[9] = {611.5837f,     44.46069f,     1.4317715f,   0.026422432f, 0.00029929107f,
                      2.0315417e-6f, 7.026207e-9f, 3.795343e-12f, -3.215824e-14f};
  const double t = tk - f32(273.16f);
  // The polynomial is used only down to 85 degrees below its reference; colder air gets a
  // constant.
  if (t <= -85) return 0.053448835409085405;
  double e = f32(c[8]);
  for (int i = 7; i >= 0; --i) e = f32(c[i]) + t * e;
  return e;
}

struct Fluxes {
  double sen, lat, tx, ty;
  int mom, heat;  // branch of the last pass: 0..3 from the most unstable up
  bool capped;
  int passes;
};

Fluxes ref_fluxes(double u, double v, double p, double t, double q, double tw, double sw,
                  double uw, double vw) {
  const double k = f32(0.4f), g = f32(9.81f), third = f32(1.0f / 3.0f);
  const double ts = tw + f32(273.15f);
  // Salt lowers the vapour pressure over the water: at salinity 30 the factor is 1 - 0.01611 =
  // 0.98389.
  const double es = ref_esat(ts) * (1 - f32(0.000537f) * sw);
  const double qs = f32(0.622f) * es / (p - 0.37800002098083496 * es);
  const double ta = t + f32(273.15f);
  const double thetaa = ta + f32(0.0196f);
  const double tvf = 1 + f32(0.608f) * q / (1 - q);
  const double thetav = tvf * thetaa, dtheta = thetaa - ts, dq = q - qs;
  // The sign of this difference, which includes the effect of moisture on density, selects the
  // stable or unstable path for the whole computation.
  const double dthetav = tvf * dtheta + f32(0.608f) * thetaa * dq;
  const double rho = p / (287 * ta * tvf);
  const double du = u - uw, dv = v - vw, du2 = du * du + dv * dv;
  double s, ks;
  if (dthetav >= 0) {
    s = std::sqrt(du2);
    // The floor sets ks to the double 0.04 rather than k * 0.1, which would carry the rounding of
    // the single-precision k.
    if (s < 0.1) s = 0.1, ks = 0.04; else ks = k * s;
  } else {
    // The first guess adds a gust of 0.5 m/s, as 0.25 is its square, so calm unstable air starts
    // from a nonzero speed.
    s = std::sqrt(du2 + 0.25);
    ks = k * s;
  }
  auto z0_of = [&](double us) { return f32(0.013f) * us * us / g + 1.6060000147551763e-6 / us; };
  double us = ks / 12.666924380804671, l10 = 0;
  // Roughness and friction velocity depend on each other, so four passes settle them for neutral
  // air. The last l10 is needed again for zetu0.
  for (int i = 0; i < 4; ++i) {
    l10 = std::log(10 / z0_of(us));
    us = ks / l10;
  }
  const double rb = 98.10000419616699 * dthetav / (thetav * s * s);
  // The two stable forms meet at the switch: 1 - 0.5 * 0.19 = 0.905.
  const double zetu0 = rb < 0 ? rb * l10 : rb * l10 / (rb <= 0.19 ? 1 - 0.5 * rb : 0.905);
  double ll = 10 / zetu0, ths = 0, qst = 0;
  Fluxes out{0, 0, 0, 0, -1, -1, false, 0};
  for (int it = 0; it < 10; ++it) {
    const double z0m = z0_of(us);
    const double rr = z0m * us / f32(1.46e-5f);
    const double z0t = z0m / std::exp(f32(2.67f) * std::pow(rr, 0.25) - f32(2.57f));
    double zetu = 10 / ll, zett = 2 / ll;
    const bool cap = zett > 2.5;
    // The three values stay consistent: 2 / 0.8 = 2.5 and 10 / 0.8 = 12.5. The pass is still
    // completed with them before the loop ends.
    if (cap) zett = 2.5, zetu = 12.5, ll = 0.8;
    out.capped = cap;
    out.passes = it + 1;
    const double zm = f32(-1.574f), zh = f32(-0.465f);
    if (zetu < zm) {
      out.mom = 0;
      // Here ll is negative, so zm * ll is a positive height. The last term vanishes at zetu = zm,
      // because the cube root of 1.574 is about 1.1632, and the branch joins the next one without
      // a jump.
      us = k * s / (std::log(zm * ll / z0m) - ref_psi_m(zm) + ref_psi_m(z0m / ll) +
                    f32(1.14f) * (std::pow(-zetu, third) - 1.1632370991994783));
    } else if (zetu < 0) {
      out.mom = 1;
      us = k * s / (std::log(10 / z0m) - ref_psi_m(zetu) + ref_psi_m(z0m / ll));
    } else if (zetu <= 1) {
      out.mom = 2;
      us = k * s / (std::log(10 / z0m) + 5 * zetu - 5 * z0m / ll);
    } else {
      out.mom = 3;
      // At zetu = 1, ll is 10 and the logarithm of zetu is zero, so this equals the branch above.
      us = k * s / (std::log(ll / z0m) + 5 - 5 * z0m / ll + 5 * std::log(zetu) + zetu - 1);
    }
    double d;
    if (zett < zh) {
      out.heat = 0;
      d = std::log(zh * ll / z0t) - ref_psi_h(zh) + ref_psi_h(z0t / ll) +
          f32(0.8f) * (1.290770460352911 - std::pow(-zett, -third));
    } else if (zett < 0) {
      out.heat = 1;
      d = std::log(2 / z0t) - ref_psi_h(zett) + ref_psi_h(z0t / ll);
    } else if (zett < 1) {
      out.heat = 2;
      d = std::log(2 / z0t) + 5 * zett - 5 * z0t / ll;
    } else {
      out.heat = 3;
      d = std::log(ll / z0t) + 5 - 5 * z0t / ll + 5 * std::log(zett) + zett - 1;
    }
    // Temperature and humidity share one denominator, so their scales differ only through dtheta
    // and dq.
    ths = k * dtheta / d;
    qst = k * dq / d;
    const double thvs = tvf * ths + f32(0.608f) * thetaa * qst;
    ll = thetav * us * us / (3.9240002263188387 * thvs);
    if (dthetav >= 0) {
      s = std::max(std::sqrt(du2), 0.1);
    } else {
      // thvs is negative in unstable air, which makes the base positive; a negative base with this
      // exponent would give NaN.
      const double wg = std::pow(-(thvs * g * us * 1000) / thetav, third);
      s = std::sqrt(du2 + wg * wg);
    }
    if (cap) break;
  }
  out.sen = -rho * 1004 * us * ths;
  out.lat = -rho * 2.501e6 * us * qst;
  const double mag = std::sqrt(du2);
  if (mag > 0) {
    // The stress uses the gusty speed in us but only the share mag / s of it acts along the mean
    // wind. Calm air skips the division and keeps the zeros set at the start.
    const double tau = rho * us * us * mag / s;
    out.tx = -tau * du / mag;
    out.ty = -tau * dv / mag;
  }
  return out;
}

TEST(BulkFluxes, EveryStabilityBranchAgainstAStepByStepComputation) {
  struct Case {
    const char* what;
    double u, v, t, rh, tw, sw, uw, vw;
    int mom, heat;
    bool capped;
    int passes;
  };
  for (double z : {-0.05, -1.0, -7.5}) {
    EXPECT_NEAR(psi_m(z), ref_psi_m(z), 1e-14) << z;
    EXPECT_NEAR(psi_h(z), ref_psi_h(z), 1e-14) << z;
  }
  // 190 K lies 83.16 degrees below the reference, just inside the polynomial's range.
  for (double tk : {190.0, 253.15, 280.0, 300.15, 318.0})
    EXPECT_NEAR(esat_flat_r(tk), ref_esat(tk), 1e-12 * ref_esat(tk)) << tk;
  const std::vector<Case> cases = {
      {"calm, warmer air: the 0.1 m/s floor", 0, 0, 20, 0.9, 10, 5, 0, 0, 3, 3, true, 1},
      {"stable breeze over moving water", 6, 2, 18, 0.9, 15, 30, 0.3, -0.2, 2, 2, false, 10},
      {"stable wind, moderately stable heat", 4, 0, 13, 0.9, 10, 5, 0, 0, 3, 2, false, 10},
      {"stable light wind", 3, 0, 13, 0.9, 10, 5, 0, 0, 3, 3, false, 10},
      // First Richardson numbers 0.22, 0.19 and 0.48: the cap comes after some passes.
      {"stable, capped at the third pass", 2.2, 0, 13, 0.9, 10, 5, 0, 0, 3, 3, true, 3},
      {"stable, Richardson number just below 0.19", 2.4, 0, 13, 0.9, 10, 5, 0, 0, 3, 3, true, 4},
      {"stable, capped at the second pass", 1.5, 0, 13, 0.9, 10, 5, 0, 0, 3, 3, true, 2},
      {"very stable: the cap at once", 0.5, 0, 30, 0.9, 0, 0, 0, 0, 3, 3, true, 1},
      {"unstable wind", 5, -4, 18, 0.7, 20, 30, 0.2, 0.1, 1, 1, false, 10},
      {"unstable, very unstable momentum only", 0, 4, 15, 0.5, 20, 5, 0, 0, 0, 1, false, 10},
      {"very unstable calm: the gust", 0.3, 0.2, 5, 0.5, 25, 35, 0, 0, 0, 0, false, 10},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s(1);
    s.water(1, c.tw, c.sw);
    g::uu2(1, 1) = c.uw;
    g::vv2(1, 1) = c.vw;
    s.u[0] = c.u;
    s.v[0] = c.v;
    s.t[0] = c.t;
    s.q[0] = humidity(c.rh, c.t);
    s.run();
    const Fluxes want = ref_fluxes(c.u, c.v, 101325.0, c.t, s.q[0], c.tw, c.sw, c.uw, c.vw);
    // These four checks concern the reference, not the model: they prove that a case still reaches
    // the branch it was chosen for after its inputs are edited.
    EXPECT_EQ(want.mom, c.mom);
    EXPECT_EQ(want.heat, c.heat);
    EXPECT_EQ(want.capped, c.capped);
    EXPECT_EQ(want.passes, c.passes);
    const double tol = 1e-10;
    EXPECT_NEAR(s.sen[0], want.sen, tol * std::abs(want.sen));
    EXPECT_NEAR(s.lat[0], want.lat, tol * std::abs(want.lat));
    // A stress component can be exactly zero, which would make the relative tolerance zero as
    // well; the tiny addend keeps it positive.
    EXPECT_NEAR(s.tx[0], want.tx, tol * std::abs(want.tx) + 1e-300);
    EXPECT_NEAR(s.ty[0], want.ty, tol * std::abs(want.ty) + 1e-300);
  }
}

TEST(BulkFluxes, SpeedLimitsWarnAndEndTheRun) {
  talvex::test::ScratchDir dir("bulk_fluxes");
  Surface s(1);
  s.water(1, 15.0, 0.0);
  s.t[0] = 15.0;
  s.u[0] = 60.0;
  s.run();
  // The unit is closed first so that the warning is in the file when it is read.
  fio::close(12);
  EXPECT_NE(talvex::test::read_file("fort.12").find("speed_air exceeds"), std::string::npos);
  s.u[0] = 101.0;
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { s.run(); }),
                                        "speed_air exceeds"));
  // The wind must drop below its limit again, or the air speed would end the run before the water
  // speed is tested.
  s.u[0] = 1.0;
  g::uu2(1, 1) = 21.0;
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { s.run(); }),
                                        "speed_water exceeds"));
}

}  // namespace
