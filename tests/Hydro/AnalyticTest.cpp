//===-- tests/Hydro/AnalyticTest.cpp - analytic fields of test cases -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/eos.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;

namespace {

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180;

// East, north and up at (lon, lat) as the columns of frame(:, :, i).
void local_frame(FArray3<double>& f, int i, double lon, double lat, bool turned = false) {
  const double e[3] = {-std::sin(lon), std::cos(lon), 0};
  const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  for (int r = 1; r <= 3; ++r) {
    // Turned: the first axis points north and the second west.
    f(r, 1, i) = turned ? n[r - 1] : e[r - 1];
    f(r, 2, i) = turned ? -e[r - 1] : n[r - 1];
  }
  f(1, 3, i) = std::cos(lat) * std::cos(lon);
  f(2, 3, i) = std::cos(lat) * std::sin(lon);
  f(3, 3, i) = std::sin(lat);
}

TEST(ZonalFlow, ElevationAndVelocities) {
  // Nodes at (lon, lat) (0, 0), (10, 0), (5, 30) degrees; one side joins
  // the first two, with a frame turned a quarter.
  rearth_pole = 6356750;
  nvrt = 2;
  npa = 3;
  nsa = 1;
  nea = 1;
  const double lon[3] = {0, 10 * deg, 5 * deg}, lat[3] = {0, 0, 30 * deg};
  ylat.allocate(npa);
  pframe.allocate(3, 3, npa);
  for (int i = 1; i <= npa; ++i) {
    ylat(i) = lat[i - 1];
    local_frame(pframe, i, lon[i - 1], lat[i - 1]);
  }
  isidenode.allocate(2, nsa);
  isidenode(1, 1) = 1, isidenode(2, 1) = 2;
  xcj.allocate(nsa), ycj.allocate(nsa), zcj.allocate(nsa);
  xcj(1) = rearth_pole * std::cos(5 * deg);
  ycj(1) = rearth_pole * std::sin(5 * deg);
  zcj(1) = 0;
  sframe.allocate(3, 3, nsa);
  local_frame(sframe, 1, 5 * deg, 0, true);
  su2.allocate(nvrt, nsa), sv2.allocate(nvrt, nsa);
  eta2.allocate(npa);
  uu2.allocate(nvrt, npa), vv2.allocate(nvrt, npa), ww2.allocate(nvrt, npa);
  we.allocate(nvrt, nea);
  ww2 = 5.0;
  we = 5.0;

  talvex::zonal_flow();

  // g h0 / g at the equator, less sin^2(30) (R Omega u0 + u0^2 / 2) / g.
  EXPECT_NEAR(eta2(1), 5960.0, 1e-9);
  EXPECT_EQ(eta2(2), eta2(1));
  EXPECT_NEAR(eta2(3), 5718.647191641182, 1e-8);
  for (int k = 1; k <= nvrt; ++k) {
    EXPECT_NEAR(uu2(k, 1), 20, 1e-12);
    EXPECT_NEAR(uu2(k, 3), 20 * std::cos(30 * deg), 1e-12);
    for (int i = 1; i <= npa; ++i) {
      EXPECT_EQ(vv2(k, i), 0);
      EXPECT_TRUE(std::signbit(vv2(k, i))) << "node " << i;
      EXPECT_EQ(ww2(k, i), 0);
    }
    EXPECT_EQ(we(k, 1), 0);
    // 20 m/s east in the mean of the node frames (east at 0 and 10 degrees)
    // seen in the turned side frame: all of it on the second axis, scaled by
    // cos 5 degrees because the mean frame is not of unit length.
    EXPECT_NEAR(su2(k, 1), 0, 1e-12);
    EXPECT_NEAR(sv2(k, 1), -20 * std::cos(5 * deg), 1e-12);
  }
}

TEST(UpdateBdef, MovingShore) {
  struct Case {
    double time, x, dep;
  };
  const std::vector<Case> cases = {{0, 0, 1}, {2, 4, 1}, {0, 6.5, 0.5}, {1.5, 5, 0.5}, {3, 5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time << " x " << c.x);
    double dep = 99, v[3] = {9, 9, 9};
    talvex::update_bdef(c.time, c.x, 123.0, dep, v);
    EXPECT_DOUBLE_EQ(dep, c.dep);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
  }
}

TEST(UCompactzonal, SupportAndPeak) {
  for (double lat : {-pi / 2, -pi / 6, pi / 2, 2.0})
    EXPECT_EQ(talvex::u_compactzonal(lat, 30), 0) << lat;
  EXPECT_NEAR(talvex::u_compactzonal(pi / 6, 30), 30, 1e-9);
  for (double d : {0.1, 0.4, 0.9}) {
    const double a = talvex::u_compactzonal(pi / 6 - d, 30), b = talvex::u_compactzonal(pi / 6 + d, 30);
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 30);
    EXPECT_NEAR(a, b, 1e-9) << d;
  }
}

TEST(WblGm, NegligibleAndWaveOnly) {
  struct Case {
    const char* what;
    double taub, z0, ubm, wfr;
    double z0b, fw, delta;
    int status;
  };
  const std::vector<Case> cases = {
      {"no orbital velocity", 0.1, 0.002, 0.0005, 1, 0.002, -1, -1, 1},
      {"no wave frequency", 0.1, 0.002, 1, 5e-5, 0.002, -1, -1, 1},
      // fw = exp(-7.3) at a smooth bed: tau_w 8.44e-5 against 1 N/m2.
      {"current far stronger", 1, 0, 0.5, 0.8, 0, 0.0006755386463450606, -1, 1},
      {"smooth bed, no current", 0, 0, 0.5, 0.8, 0.001077762584703231, 0.0006755386463450606,
       0.001077762584703231, 0},
      {"rough bed, no current", 0, 0.001, 0.5, 0.8, 0.08783200322279898, 0.03797579595187104,
       0.08783200322279898, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double z0b = 0, fw = 0, delta = 0;
    int icount = -5, status = -5;
    talvex::wbl_gm(c.taub, 0, c.z0, c.ubm, c.wfr, 30, z0b, fw, delta, icount, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(icount, 0);
    EXPECT_NEAR(z0b, c.z0b, 1e-14);
    EXPECT_NEAR(fw, c.fw, 1e-15);
    EXPECT_NEAR(delta, c.delta, 1e-14);
  }
}

TEST(WblGm, WavesAndCurrent) {
  // The apparent roughness lies between the bed's and the layer thickness,
  // and falls toward the bed's as the current gains on the waves.
  double prev = 1e9;
  for (double taub : {0.001, 0.01, 0.05}) {
    SCOPED_TRACE(taub);
    double z0b = 0, fw = 0, delta = 0;
    int icount = 0, status = -1;
    talvex::wbl_gm(taub * std::cos(0.3), taub * std::sin(0.3), 0.001, 0.5, 0.8, 45, z0b, fw, delta,
                   icount, status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(icount, 1);
    EXPECT_LE(icount, 100);
    EXPECT_GT(z0b, 0.001);
    EXPECT_LT(z0b, delta);
    EXPECT_LT(z0b, prev);
    prev = z0b;
  }
}

/// The combined waves-and-current layer worked out pass by pass: the
/// stress ratio mu is refined until two passes agree within 1 %, then the
/// layer thickness and apparent roughness follow from the last pass.
struct GmLayer {
  double z0b, fw, delta;
  int passes, status;
};
GmLayer wave_current_layer(double taub, double phic, double z0, double ubm, double wfr, double wdir) {
  auto f = [](float v) { return static_cast<double>(v); };
  const double kn = 30 * z0;
  const double c = std::fabs(std::cos(wdir * deg + phic + pi / 2));
  double mu = f(0.01f), cmu = 0, r = 0, fw = 0, tauw = 0;
  GmLayer out{0, 0, 0, 0, 0};
  for (int pass = 1;; ++pass) {
    cmu = std::sqrt(1 + 2 * mu * c + mu * mu);
    r = kn * wfr / (cmu * ubm);
    fw = cmu * std::exp(f(5.61f) * std::pow(r, f(0.109f)) - f(7.3f));
    tauw = fw * ubm * ubm / 2;
    const double next = taub / tauw;
    out.passes = pass;
    if (std::fabs(mu / next - 1) <= f(0.01f)) break;
    if (pass == 100) {
      out.passes = 101;
      out.status = 2;
      break;
    }
    mu = next;
  }
  out.fw = fw;
  out.delta = std::sqrt(tauw * cmu) * f(0.4f) *
              std::exp(f(2.96f) * std::pow(r, f(0.071f)) - f(1.45f)) / wfr;
  out.z0b = out.delta * std::pow(out.delta / z0, -std::sqrt(mu / cmu));
  return out;
}

TEST(WblGm, WavesAndCurrentPassByPass) {
  struct Case {
    const char* what;
    double taub, phic, z0, ubm, wfr, wdir;
    int status;
  };
  const std::vector<Case> cases = {
      {"waves across the current", 0.01, 0.3, 0.001, 0.5, 0.8, 45, 0},
      {"waves along the current", 0.1, -2.0, 0.01, 0.5, 0.8, 200, 0},
      {"strong current, rough bed", 1.0, 1.2, 0.01, 1.2, 0.5, 10, 0},
      {"smooth bed, slow convergence", 0.1, 0.0, 1e-7, 0.5, 0.8, 45, 0},
      // A nearly smooth bed: the stress ratio creeps and 100 passes do not
      // settle it.
      {"no convergence", 0.5, 0.0, 1e-12, 0.5, 0.8, 45, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GmLayer want = wave_current_layer(c.taub, c.phic, c.z0, c.ubm, c.wfr, c.wdir);
    ASSERT_EQ(want.status, c.status);
    double z0b = 0, fw = 0, delta = 0;
    int icount = -5, status = -5;
    talvex::wbl_gm(c.taub * std::cos(c.phic), c.taub * std::sin(c.phic), c.z0, c.ubm, c.wfr, c.wdir,
                   z0b, fw, delta, icount, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(icount, want.passes);
    EXPECT_NEAR(fw, want.fw, 1e-12 * want.fw);
    EXPECT_NEAR(delta, want.delta, 1e-12 * want.delta);
    EXPECT_NEAR(z0b, want.z0b, 1e-11 * want.z0b);
    if (c.status == 0) {
      EXPECT_GT(z0b, c.z0);
      EXPECT_LT(z0b, delta);
    }
  }
}

TEST(WblGm, Failures) {
  talvex::test::ScratchDir dir("wbl_fail");
  struct Case {
    double z0, ubm, wfr;
  };
  for (const Case& c : std::vector<Case>{{-1e-3, 1, 1}, {1e-3, -1, 1}, {1e-3, 1, 0}}) {
    double z0b, fw, delta;
    int icount, status;
    const std::string m = abort_message(
        [&] { talvex::wbl_gm(0.1, 0, c.z0, c.ubm, c.wfr, 0, z0b, fw, delta, icount, status); });
    EXPECT_NE(m.find("WBL: check inputs:"), std::string::npos) << m;
  }
}

}  // namespace
