//===-- tests/Hydro/TransportStageVolumeTest.cpp - sub-steps of the implicit horizontal stage -*- C++ -*-===//
/// \file
/// \brief The horizontal stage of the implicit tracer scheme ends with the
/// prism volumes less what the vertical faces bring in over the step; its
/// sub-steps are bounded by the smaller of the volumes at the two ends of
/// that stage, so a prism the vertical stage will fill runs at most its
/// Courant limit at the stage's end.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace talvex::test
