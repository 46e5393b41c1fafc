//===-- tests/Hydro/TransportStageVolumeTest.cpp - sub-steps of the implicit horizontal stage -*- C++ -*-===//
/// \file
/// \brief The horizontal stage of the implicit tracer scheme ends with the
/// prism volumes less what the vertical faces bring in over the step; its
/// sub-steps are bounded by the smaller of the volumes at the two ends of
/// that stage, so a prism the vertical stage will fill runs at most its
/// Courant limit at the stage's end; a column whose lower prism the stage
/// would run dry keeps its bounds and its content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/transport_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// A channel of unit cells (triangles of 0.5 m2) with three levels and a
// flow of 1 m/s along it: each prism takes in u h (h its thickness) through
// one side.  The levels stay, and the vertical faces between the two prisms
// carry a share of the lower prism's volume down into it over the step of
// 1 s, so after the horizontal stage the lower prism holds (1 - share) of
// its volume: the sub-step is 0.999999 (1 - share) x 0.5 h / (u h).
TEST(TransportStageVolume, SubStepsFitTheVolumeTheHorizontalStageEndsWith) {
  ScratchDir dir("transport_stage_volume");
  const struct {
    double share;
    int nsub;
  } cases[] = {{0.0, 3}, {0.2, 3}, {0.4, 4}};
  for (const auto& c : cases) {
    const GlobalTables t = build_tables(channel(6));
    t.write_hgrid();
    build_tvd_grid(t, std::vector<int>(t.ne, 0), 3);
    quiet_state(1.0);
    g::su2 = 1.0;
    g::sv2 = 0.0;
    g::tr_el = 1.0;
    auto& ws = new_levels_workspace(7);
    for (int e = 1; e <= g::nea; ++e) {
      for (int k = 1; k <= g::nvrt; ++k) ws.ze_new(k, e) = g::ze(k, e);
      const double v = (g::ze(2, e) - g::ze(1, e)) * g::area(e);
      for (int m = 1; m <= g::ntracers; ++m) g::flux_adv_vface(2, m, e) = -c.share * v / g::dt;
    }
    transport(kImplicit, 7);
    ws.it = -1;
    fio::close(12);
    std::string s = read_file("fort.12");
    ASSERT_FALSE(s.empty()) << c.share;
    s = s.substr(0, s.find('\n'));
    const double dtb = 0.999999 * (1 - c.share) * 0.5;
    EXPECT_EQ(std::stoi(s.substr(31, 11)), c.nsub) << c.share << ": " << s;
    EXPECT_NEAR(std::stod(s.substr(75, 15)), dtb, 5e-4) << c.share << ": " << s;
    for (int e = 1; e <= g::ne; ++e)
      for (int k = 1; k <= g::nvrt; ++k) EXPECT_NEAR(g::tr_el(1, k, e), 1.0, 1e-12) << e << " " << k;
  }
}

// A closed box of 6 x 1 unit cells and two layers of 1 m with an exchange
// flow: the lower layer runs east at u(x) = sin(pi x / 6) m/s and the upper
// one back at -u.  Where u grows, a lower prism passes out through its
// sides more than it takes in, and the prism above feeds it the difference
// through the level between them, over dt = 2 s about as much as the prism
// holds (2 pi / 6 of it at the west end).  Split into a horizontal stage and
// a vertical one, such a prism would run dry between the two; every tracer
// must still stay within its initial values, a uniform one exactly so, and
// the closed box keep its content.  The level between the layers stays, or
// moves down by 0.3 m over the step (the level flux then carries the
// difference, so that every prism still closes): the content is then that
// of the new levels.
TEST(TransportStageVolume, ColumnFedFromAboveKeepsBoundsAndContent) {
  ScratchDir dir("transport_stage_volume_fed");
  const struct {
    const Scheme& s;
    double shift;  // m
  } cases[] = {
      {kImplicit, 0.0}, {kImplicitUpwind, 0.0}, {kImplicit, -0.3}, {kImplicitUpwind, -0.3}};
  for (const auto& [s, shift] : cases) {
    SCOPED_TRACE(std::string(s.name) + " shift " + std::to_string(shift));
    const GlobalTables t = build_tables(closed_box(6, 1));
    t.write_hgrid();
    build_tvd_grid(t, std::vector<int>(t.ne, 0), 3);
    quiet_state(2.0);
    constexpr double kPi = 3.141592653589793;
    for (int j = 1; j <= g::nsa; ++j) {
      const double u = std::sin(kPi * g::xcj(j) / 6);
      // Layer means: (su2(1) + su2(2)) / 2 = u below, (su2(2) + su2(3)) / 2 = -u above.
      g::su2(1, j) = g::su2(2, j) = u;
      g::su2(3, j) = -3 * u;
      g::sv2(1, j) = g::sv2(2, j) = 0;
      g::sv2(3, j) = 0;
    }
    // The vertical fluxes that close every prism: the lower prism's net side
    // inflow leaves it upward (it is negative: water comes down).
    auto& ws = new_levels_workspace(5);
    double lo = 1e300, hi = -1e300;
    for (int e = 1; e <= g::nea; ++e) {
      for (int k = 1; k <= g::nvrt; ++k) ws.ze_new(k, e) = g::ze(k, e);
      ws.ze_new(2, e) += shift;
      double in[4] = {0, 0, 0, 0};
      for (int m = 1; m <= 3; ++m) {
        const int j = g::elside(m, e);
        if (g::isdel(2, j) == 0) continue;  // closed boundary
        for (int k = 2; k <= 3; ++k)
          in[k] -= g::ssign(m, e) * g::distj(j) * (g::zs(k, j) - g::zs(k - 1, j)) *
                   (g::su2(k, j) + g::su2(k - 1, j)) / 2 * g::snx(j);
      }
      for (int m = 1; m <= g::ntracers; ++m) {
        g::flux_adv_vface(2, m, e) = in[2] - shift * g::area(e) / g::dt;
        g::flux_adv_vface(3, m, e) = in[2] + in[3];
      }
      for (int k = 1; k <= g::nvrt; ++k) {
        g::tr_el(1, k, e) = 7.25;
        g::tr_el(2, k, e) = g::xctr(e) + (k == 3 ? 10 : 0);
        lo = std::min(lo, g::tr_el(2, k, e));
        hi = std::max(hi, g::tr_el(2, k, e));
      }
    }
    const double m0 = tracer_mass(2);
    transport(s, 5);
    ws.it = -1;
    for (int e = 1; e <= g::nea; ++e) g::ze(2, e) = ws.ze_new(2, e);
    for (int e = 1; e <= g::ne; ++e)
      for (int k = 2; k <= g::nvrt; ++k) {
        EXPECT_EQ(g::tr_el(1, k, e), 7.25) << e << " " << k;
        EXPECT_GE(g::tr_el(2, k, e), lo - 1e-12) << e << " " << k;
        EXPECT_LE(g::tr_el(2, k, e), hi + 1e-12) << e << " " << k;
      }
    EXPECT_NEAR(tracer_mass(2), m0, 1e-12 * m0);
  }
}

}  // namespace
}  // namespace talvex::test
