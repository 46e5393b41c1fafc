//===-- tests/Hydro/LevelsTest.cpp - level heights and wetting/drying -*- C++ -*-===//
#include <gtest/gtest.h>

#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/levels_grid.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::begins_with;

namespace {


// Hybrid grid of 6 levels: z-levels at -100, -50 and the transition at
// h_s = 20; S-levels -1, -2/3, -1/3, 0 with a stretching table of our own.
void hybrid_vgrid() {
  ivcor = 2;
  nvrt = 6;
  kz = 3;
  h_s = 20;
  h_c = 5;
  theta_f = 1;
  s_con1 = std::sinh(1.0);
  ztot.allocate(nvrt);
  sigma.allocate(nvrt);
  cs.allocate(nvrt);
  const double zt[3] = {-100, -50, -20};
  const double sg[4] = {-1, -2.0 / 3, -1.0 / 3, 0};
  const double c[4] = {-1, -0.8, -0.4, 0};
  for (int k = 1; k <= 3; ++k) ztot(k) = zt[k - 1];
  for (int k = 1; k <= 4; ++k) sigma(k) = sg[k - 1], cs(k) = c[k - 1];
}

// One node holding the given elevation and depth, for zcoor alone.
void one_node(double eta, double depth) {
  npa = np = 1;
  eta2.allocate(1);
  dp.allocate(1);
  kbp.allocate(1);
  iplg.allocate(1);
  iplg(1) = 7;
  eta2(1) = eta;
  dp(1) = depth;
  h0 = 0.01;
}

TEST(Zcoor, HybridAndSigmaColumns) {
  struct Case {
    const char* what;
    int ivc;
    double eta, depth;
    int kb;
    std::vector<double> z;  // levels kb..nvrt
  };
  const std::vector<Case> cases = {
      {"shallower than h_c: plain sigma", 2, 1, 3, 3, {-3, 1 - 4 * 2.0 / 3, 1 - 4 / 3.0, 1}},
      {"between h_c and h_s", 2, 1, 12, 3, {-12, -8.6, -3.8, 1}},
      {"equal to h_s: no z-level", 2, 1, 20, 3, {-20, -15, -7, 1}},
      {"just below h_s: cut z-level", 2, 1, 20.5, 2, {-20.5, -20, -15, -7, 1}},
      {"deeper: bed in the first z-layer", 2, 1, 60, 1, {-60, -50, -20, -15, -7, 1}},
      {"own sigma profile", 1, 1, 9, 2, {-9, -5, -2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hybrid_vgrid();
    ivcor = c.ivc;
    one_node(c.eta, c.depth);
    if (c.ivc == 1) {
      kbp(1) = 2;
      sigma_lcl.allocate(nvrt, 1);
      const double s[5] = {-1, -0.6, -0.3, -0.1, 0};
      for (int k = 2; k <= 6; ++k) sigma_lcl(k, 1) = s[k - 2];
    }
    std::vector<double> z(nvrt, 999.0);
    int kb = -1;
    talvex::zcoor(0, 1, kb, z.data());
    ASSERT_EQ(kb, c.kb);
    for (int k = 1; k < kb; ++k) EXPECT_EQ(z[k - 1], 999.0) << "level " << k << " touched";
    for (int k = kb; k <= nvrt; ++k) EXPECT_NEAR(z[k - 1], c.z[k - kb], 1e-12) << "level " << k;
    for (int k = kb + 1; k <= nvrt; ++k) EXPECT_GT(z[k - 1], z[k - 2]);
  }
}

TEST(Zcoor, Failures) {
  talvex::test::ScratchDir dir("zcoor_fail");
  struct Case {
    const char* what;
    int ivc;
    double eta, depth;
    const char* msg;
  };
  const std::vector<Case> cases = {
      {"total depth equal to h0", 2, 0.005, 0.005, "ZCOOR: dry location:"},
      {"surface too low for h_c", 2, -11, 12, "ZCOOR: Pls choose a larger h_c:"},
      {"bed below the deepest z-level", 2, 0, 150, "ZCOOR: Cannot find a bottom level:"},
      {"unknown kind", 3, 0, 10, "ZCOOR: unknown z-coor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hybrid_vgrid();
    ivcor = c.ivc;
    one_node(c.eta, c.depth);
    std::vector<double> z(nvrt);
    int kb = 0;
    const std::string m = abort_message([&] { talvex::zcoor(2, 1, kb, z.data()); });
    EXPECT_TRUE(begins_with(m, c.msg)) << m;
  }
}

TEST(Zcoor, InvertedLevelsWarnWithTheSigmaProfile) {
  talvex::test::ScratchDir dir("zcoor_inv");
  hybrid_vgrid();
  ivcor = 1;
  one_node(0, 10);
  kbp(1) = 4;
  sigma_lcl.allocate(nvrt, 1);
  sigma_lcl(4, 1) = -1;
  sigma_lcl(5, 1) = -1.25;  // below the bed level
  sigma_lcl(6, 1) = 0;
  std::vector<double> z(nvrt);
  int kb = 0;
  const std::string m = abort_message([&] { talvex::zcoor(1, 1, kb, z.data()); });
  EXPECT_TRUE(begins_with(m, "ZCOOR: Inverted z-level:")) << m;
  // itag, ivcor, k, kbpl, global node follow the text.
  EXPECT_NE(m.find(": 1 1 5 4 7 0. 10. "), std::string::npos) << m;
  const std::string warn = talvex::test::read_file("fort.12");
  EXPECT_NE(warn.find("ZCOOR: Inverted z-level:"), std::string::npos);
  EXPECT_NE(warn.find("-1.25"), std::string::npos) << warn;  // the profile is in the warning
  EXPECT_EQ(m.find("-1.25"), std::string::npos) << m;        // but not in the abort
}

// --- levels0 on the 3 x 3 square -------------------------------------------
//
// Terrain-following grid of 3 levels: every node has sigma (-1, -0.5, 0)
// from level 1, except node 5 (20 m deep) which starts at level 2.  Node 2
// is land (0.5 m above the datum) and dries; node 3 is then cut off.

class Levels0 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nodes = talvex::test::square9_nodes(10);
    nodes[1].dp = -0.5;
    nodes[4].dp = 20;
    talvex::test::build_serial_grid(nodes, talvex::test::square9_tris(), 3);
    ivcor = 1;
    h0 = 0.01;
    for (int i = 1; i <= npa; ++i) {
      kbp(i) = i == 5 ? 2 : 1;
      if (i == 5) {
        sigma_lcl(2, i) = -1, sigma_lcl(3, i) = 0;
      } else {
        sigma_lcl(1, i) = -1, sigma_lcl(2, i) = -0.5, sigma_lcl(3, i) = 0;
      }
    }
    eta2 = 0.0;
    idry = 1;
    idry_e = 1;
    idry_s = 1;
  }
};

TEST_F(Levels0, FlagsBottomIndicesAndMeans) {
  talvex::levels0(0, 0);
  // Node 2 dries by depth; node 3 is wet by depth but its only element is dry.
  for (int i = 1; i <= npa; ++i) EXPECT_EQ(idry(i), (i == 2 || i == 3) ? 1 : 0) << "node " << i;
  for (int ie = 1; ie <= nea; ++ie)
    EXPECT_EQ(idry_e(ie), (ie == 1 || ie == 3 || ie == 4) ? 1 : 0) << "element " << ie;
  // The isolated node keeps the levels zcoor gave it.
  EXPECT_EQ(kbp(3), 1);
  EXPECT_DOUBLE_EQ(znl(2, 3), -5);

  // Element 2 (nodes 1, 5, 4): node 5 has no level 1, so its bed enters there.
  EXPECT_EQ(kbe(2), 1);
  EXPECT_DOUBLE_EQ(ze(1, 2), (-10 - 20 - 10) / 3.0);
  EXPECT_DOUBLE_EQ(ze(2, 2), (-5 - 20 - 5) / 3.0);
  EXPECT_DOUBLE_EQ(ze(3, 2), 0);
  EXPECT_EQ(kbe(1), 0);

  // Side 1-5 lies between dry element 1 and wet element 2.
  const int s15 = talvex::test::side_of(1, 5);
  EXPECT_EQ(idry_s(s15), 0);
  EXPECT_EQ(kbs(s15), 1);
  EXPECT_DOUBLE_EQ(zs(1, s15), (-10 - 20) / 2.0);
  EXPECT_DOUBLE_EQ(zs(2, s15), (-5 - 20) / 2.0);
  // Sides touching only dry elements are dry with no bottom index.
  for (auto ab : {std::pair{1, 2}, {2, 5}, {2, 3}, {3, 6}, {2, 6}}) {
    const int s = talvex::test::side_of(ab.first, ab.second);
    EXPECT_EQ(idry_s(s), 1) << ab.first << "-" << ab.second;
    EXPECT_EQ(kbs(s), 0);
  }
  EXPECT_EQ(idry_s(talvex::test::side_of(5, 6)), 0);
}

TEST_F(Levels0, NewlyWetItemsTakeTheMeanOfTheirWetNeighbours) {
  talvex::levels0(0, 0);
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      uu2(k, i) = 10 * i + k;
      vv2(k, i) = -i;
      tr_nd(1, k, i) = i;
      tr_nd(2, k, i) = 30 + i;
    }
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = j * k, sv2(k, j) = 100 + j;
  const auto uu_old = uu2;
  const auto su_old = su2;

  eta2(2) = 1;  // the flood reaches node 2
  talvex::levels0(0, 5);
  for (int i = 1; i <= npa; ++i) EXPECT_EQ(idry(i), 0);

  // Node 2: neighbours 1, 5, 6 were wet, 3 was not.
  for (int k = 1; k <= nvrt; ++k) {
    EXPECT_DOUBLE_EQ(uu2(k, 2), (uu_old(k, 1) + uu_old(k, 5) + uu_old(k, 6)) / 3);
    EXPECT_DOUBLE_EQ(vv2(k, 2), -4.0);
    EXPECT_DOUBLE_EQ(tr_nd(1, k, 2), 4.0);
    EXPECT_DOUBLE_EQ(tr_nd(2, k, 2), 34.0);
  }
  // Node 3: its only earlier-wet neighbour is node 6.
  EXPECT_DOUBLE_EQ(uu2(2, 3), uu_old(2, 6));
  // Nodes that were wet keep their values.
  EXPECT_DOUBLE_EQ(uu2(2, 5), uu_old(2, 5));

  // Side 2-5 (elements 1 and 4): earlier-wet sides of those are 1-5 and 6-5.
  const int s25 = talvex::test::side_of(2, 5), s15 = talvex::test::side_of(1, 5),
            s56 = talvex::test::side_of(5, 6);
  for (int k = 1; k <= nvrt; ++k)
    EXPECT_DOUBLE_EQ(su2(k, s25), (su_old(k, s15) + su_old(k, s56)) / 2);
  // Side 2-3 (element 3 only): none of its sides was wet, so it keeps its values.
  const int s23 = talvex::test::side_of(2, 3);
  EXPECT_DOUBLE_EQ(su2(3, s23), su_old(3, s23));
  // New levels at the flooded side 1-2: node 2 is 0.5 m deep under 1 m.
  const int s12 = talvex::test::side_of(1, 2);
  EXPECT_EQ(kbs(s12), 1);
  EXPECT_DOUBLE_EQ(zs(3, s12), 0.5);
}

// A film on dry node 2 (5 mm over its bed at 0.5 m) that stands above the
// water drains into its wet neighbours 1, 5 and 6 in equal parts of its
// 0.005 * 1.5 / 3 m^3 (ball areas 1.5, 1, 3 and 1.5 m^2); under water that
// stands higher (a front about to advance) it stays.  Node 3 (dry, its one
// element holds node 2) is no higher than its wet neighbour 6 and keeps its
// water either way.
TEST_F(Levels0, FilmOnDryLandDrainsIntoLowerWater) {
  struct Case {
    double water, d1, d5, d6, film;
  };
  const double part = 0.005 * 1.5 / 3 / 3;
  for (const Case& c : {Case{0.0, part / (1.0 / 3), part / 1.0, part / 0.5, 0.0},
                        Case{0.6, 0, 0, 0, 0.005}}) {
    SCOPED_TRACE(c.water);
    eta2 = c.water;
    talvex::levels0(0, 0);
    eta2(2) = 0.505;
    talvex::levels0(0, 5);
    EXPECT_EQ(idry(2), 1);
    EXPECT_EQ(idry(3), 1);
    EXPECT_DOUBLE_EQ(eta2(2), 0.5 + c.film);
    EXPECT_DOUBLE_EQ(eta2(3), c.water);
    EXPECT_NEAR(eta2(1), c.water + c.d1, 1e-15);  // 0.505 - 0.5 is 0.005 to round-off
    EXPECT_NEAR(eta2(5), c.water + c.d5, 1e-15);
    EXPECT_NEAR(eta2(6), c.water + c.d6, 1e-15);
    EXPECT_DOUBLE_EQ(eta2(4), c.water);
    // The receivers' levels follow their new surface.
    EXPECT_DOUBLE_EQ(znl(3, 1), eta2(1));
    EXPECT_DOUBLE_EQ(znl(2, 1), (eta2(1) - 10) / 2);
    EXPECT_DOUBLE_EQ(ze(3, 2), (eta2(1) + eta2(5) + eta2(4)) / 3);
  }
}

TEST_F(Levels0, FirstCallOfARunChangesFlagsButNoValues) {
  talvex::levels0(0, 0);
  uu2 = 3.0;
  su2 = 4.0;
  tr_nd = 5.0;
  uu2(1, 5) = 9;
  su2(1, talvex::test::side_of(1, 5)) = 9;
  const auto uu_old = uu2, su_old = su2;
  const auto tr_old = tr_nd;
  eta2(2) = 1;
  talvex::levels0(7, 7);
  EXPECT_EQ(idry(2), 0);
  EXPECT_EQ(idry_s(talvex::test::side_of(2, 5)), 0);
  EXPECT_TRUE(std::equal(uu2.begin(), uu2.end(), uu_old.begin()));
  EXPECT_TRUE(std::equal(su2.begin(), su2.end(), su_old.begin()));
  EXPECT_TRUE(std::equal(tr_nd.begin(), tr_nd.end(), tr_old.begin()));
}

TEST_F(Levels0, DeepDryNodeOnAHybridGridAborts) {
  hybrid_vgrid();
  nvrt = 3;  // keep the allocated extents
  kz = 1;
  h_s = 10;
  dp(2) = 10;
  eta2(2) = -10;  // exactly dry at the depth of the transition
  const std::string m = abort_message([] { talvex::levels0(0, 0); });
  EXPECT_TRUE(begins_with(m, "Deep depth dry:")) << m;
}

TEST_F(Levels0, WetSideWhoseMeanDepthIsAtTheLimitAborts) {
  // Side 1-5 is wet (element 2 is), but its own depth puts its mean total
  // depth exactly at h0.
  const int s15 = talvex::test::side_of(1, 5);
  dps(s15) = h0;
  const std::string m = abort_message([] { talvex::levels0(0, 0); });
  EXPECT_EQ(m.substr(0, m.find_last_not_of(' ') + 1),
            talvex::fio::list_string("Weird side (2):", islg(s15), iplg(isidenode(1, s15)),
                                     iplg(isidenode(2, s15)), 0.0, 0.0))
      << m;
}

TEST(Lindex, PositionsOfNodesAndSides) {
  talvex::test::build_serial_grid(talvex::test::square9_nodes(5), talvex::test::square9_tris(), 2);
  // Element 4 has nodes 2, 6, 5.
  EXPECT_EQ(talvex::lindex(2, 4), 1);
  EXPECT_EQ(talvex::lindex(5, 4), 3);
  EXPECT_EQ(talvex::lindex(1, 4), 0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(talvex::lindex_s(elside(j, 4), 4), j);
  EXPECT_EQ(talvex::lindex_s(talvex::test::side_of(1, 2), 4), 0);
}

}  // namespace
