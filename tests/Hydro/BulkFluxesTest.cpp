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
  std::vector<double> u, v, p, t, q, sen, lat, tx, ty;
  explicit Surface(int n) : u(n), v(n), p(n, 101325.0), t(n), q(n), sen(n, -1), lat(n, -1),
                            tx(n, -1), ty(n, -1) {
    g::nvrt = 1;
    g::tr_nd.allocate(2, 1, n);
    g::uu2.allocate(1, n);
    g::vv2.allocate(1, n);
    g::idry.allocate(n);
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
  const double e = rel * esat_flat_r(temp_c + 273.15);
  return 0.622 * e / (101325.0 - 0.378 * e);
}

TEST(BulkFluxes, StabilityAndSaturationFunctions) {
  EXPECT_DOUBLE_EQ(psi_m(0.0), 0.0);
  EXPECT_DOUBLE_EQ(psi_h(0.0), 0.0);
  EXPECT_GT(psi_m(-1.0), 0.0);  // unstable air lowers the drag's log profile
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
  EXPECT_GT(s.sen[0], 5.0);
  EXPECT_LT(s.sen[0], 40.0);
  EXPECT_GT(s.lat[0], 60.0);
  EXPECT_LT(s.lat[0], 250.0);
  EXPECT_LT(s.tx[0], -0.1);  // rho u*^2 of a 10 m/s wind
  EXPECT_GT(s.tx[0], -0.3);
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
  s.run();
  EXPECT_TRUE(std::isfinite(s.sen[0]) && std::isfinite(s.lat[0]) && std::isfinite(s.tx[0]));
  EXPECT_LT(s.sen[0], 0.0);
  EXPECT_LE(s.tx[0], 0.0);
}

TEST(BulkFluxes, SpeedLimitsWarnAndEndTheRun) {
  talvex::test::ScratchDir dir("bulk_fluxes");
  Surface s(1);
  s.water(1, 15.0, 0.0);
  s.t[0] = 15.0;
  s.u[0] = 60.0;
  s.run();
  fio::close(12);
  EXPECT_NE(talvex::test::read_file("fort.12").find("speed_air exceeds"), std::string::npos);
  s.u[0] = 101.0;
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { s.run(); }),
                                        "speed_air exceeds"));
  s.u[0] = 1.0;
  g::uu2(1, 1) = 21.0;
  EXPECT_TRUE(talvex::test::begins_with(talvex::test::abort_message([&] { s.run(); }),
                                        "speed_water exceeds"));
}

}  // namespace
