//===-- tests/Hydro/Levels1Test.cpp - wetting and drying by moving the front -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/levels_grid.h"
#include "Hydro/misc_subs/levels_common.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::side_of;

namespace {

// A channel of n unit cells along x on land 1 m above the datum.  Node
// (i, j) is id(i, j); cell i holds the lower triangle L(i) = (i,0) (i+1,0)
// (i+1,1) and the upper triangle U(i) = (i,0) (i+1,1) (i,1).  Two levels of
// plain sigma.  A node is wet by depth under a surface at 2 m and dry under
// one at 1 m.
class Channel {
 public:
  explicit Channel(int n, int levels = 2) : n_(n) {
    std::vector<talvex::test::Node> nodes;
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= n; ++i) nodes.push_back({double(i), double(j), -1.0});
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < n; ++i) {
      tris.push_back({id(i, 0), id(i + 1, 0), id(i + 1, 1)});
      tris.push_back({id(i, 0), id(i + 1, 1), id(i, 1)});
    }
    talvex::test::build_serial_grid(nodes, tris, levels);
    ivcor = 1;
    h0 = 0.01;
    for (int i = 1; i <= npa; ++i) {
      kbp(i) = 1;
      for (int k = 1; k <= levels; ++k) sigma_lcl(k, i) = -1.0 + double(k - 1) / (levels - 1);
    }
    // Side normals and the signs of the sides in their elements.
    ssign.allocate(4, nea);
    for (int ie = 1; ie <= nea; ++ie)
      for (int m = 1; m <= 3; ++m) ssign(m, ie) = isdel(1, elside(m, ie)) == ie ? 1.0 : -1.0;
    for (int j = 1; j <= nsa; ++j) snx(j) = sframe(1, 1, j), sny(j) = sframe(2, 1, j);
    idry = 1;
    idry_e = 1;
    idry_s = 1;
  }
  int id(int i, int j) const { return 1 + i + (n_ + 1) * j; }
  static int L(int i) { return 2 * i + 1; }
  static int U(int i) { return 2 * i + 2; }
  int side(int i0, int j0, int i1, int j1) const { return side_of(id(i0, j0), id(i1, j1)); }
  /// Surface at `top` (2 m unless given) on nodes with x <= m, at 1 m beyond.
  void flood_to(int m, double top = 2.0) const {
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= n_; ++i) eta2(id(i, j)) = i <= m ? top : 1.0;
  }
  /// Distinct values at every node, and at every side a profile whose
  /// surface flow along x has the sign `u`.
  void set_values(double u) const {
    for (int i = 1; i <= npa; ++i)
      for (int k = 1; k <= nvrt; ++k)
        uu2(k, i) = 10 * i + k, vv2(k, i) = -i, tr_nd(1, k, i) = i, tr_nd(2, k, i) = 30 + i;
    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k) su2(k, j) = u * (j + 0.25 * k), sv2(k, j) = 100 + j;
  }

 private:
  int n_;
};

std::string trimmed(const std::string& m) { return m.substr(0, m.find_last_not_of(' ') + 1); }

TEST(Levels1, FirstCallFollowsTheDepthRuleAlone) {
  talvex::test::ScratchDir dir("levels1_first");
  Channel c(3);
  c.flood_to(1);
  // Within h0 of the bed: dry, and its film goes to its one wet neighbour
  // (1,0): 0.005 m over a third of a ball of 1.5 m^2 into a third of the
  // same ball area, so (1,0) rises by 0.005 m.
  eta2(c.id(2, 0)) = 1.005;
  // Wet by depth, but every element around it has a dry node: dry, and
  // with no wet neighbour it keeps its water.
  eta2(c.id(3, 1)) = 2.0;
  c.set_values(1);
  const auto uu_old = uu2, su_old = su2;
  talvex::levels1(4, 4);

  for (int ie = 1; ie <= nea; ++ie) EXPECT_EQ(idry_e(ie), ie <= 2 ? 0 : 1) << "element " << ie;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 1; ++j) EXPECT_EQ(idry(c.id(i, j)), i <= 1 ? 0 : 1) << i << "," << j;
  EXPECT_DOUBLE_EQ(eta2(c.id(2, 0)), 1.0);
  EXPECT_DOUBLE_EQ(eta2(c.id(1, 0)), 2.005);
  EXPECT_DOUBLE_EQ(eta2(c.id(3, 1)), 2.0);

  // The wet cell has its levels (its surface the mean of 2, 2.005 and 2);
  // the front side is wet and keeps its flow, dry sides hold none; no node
  // velocity changes at the first call.
  EXPECT_EQ(kbe(1), 1);
  EXPECT_DOUBLE_EQ(ze(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(ze(2, 1), 6.005 / 3);
  EXPECT_EQ(kbe(3), 0);
  const int front = c.side(1, 0, 1, 1), dry = c.side(1, 0, 2, 1);
  EXPECT_EQ(idry_s(front), 0);
  EXPECT_EQ(kbs(front), 1);
  EXPECT_DOUBLE_EQ(zs(2, front), 2.0025);
  EXPECT_EQ(idry_s(dry), 1);
  EXPECT_EQ(kbs(dry), 0);
  for (int k = 1; k <= nvrt; ++k) {
    EXPECT_EQ(su2(k, front), su_old(k, front));
    EXPECT_EQ(su2(k, dry), 0.0);
    EXPECT_EQ(sv2(k, dry), 0.0);
  }
  EXPECT_TRUE(std::equal(uu2.begin(), uu2.end(), uu_old.begin()));
  EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")), "");  // no front iteration
}

// The surface rises over four cells: the front moves two triangles a pass
// and copies the profile of the first front side into every side it wets.
// The last frontier node is land; it is flooded by the final pass only when
// the surface flow enters the element in front of it.  With a surface 1 m
// above the land it levels with the two nodes of the front side; with a
// film of 2.5 cm there is too little water for a level 2 h0 deep, and it
// is raised to 2 h0.
TEST(Levels1, RisingWaterMovesTheFrontAndSpillsIntoInflow) {
  struct Case {
    const char* name;
    double u, top;
  };
  for (const Case& cs : {Case{"outflow at the front", -1.0, 2.0},
                         Case{"inflow at the front", 1.0, 2.0},
                         Case{"inflow of a film", 1.0, 1.025}}) {
    SCOPED_TRACE(cs.name);
    const double u = cs.u, top = cs.top;
    talvex::test::ScratchDir dir("levels1_rise");
    Channel c(5);
    c.flood_to(1);
    talvex::levels1(0, 0);
    c.set_values(u);
    const auto uu_old = uu2, vv_old = vv2, su_old = su2, sv_old = sv2;
    const auto tr_old = tr_nd;
    c.flood_to(4, top);
    talvex::levels1(0, 1);

    const bool spill = u > 0, film = top < 2;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(idry_e(Channel::L(i)), i <= 3 ? 0 : 1) << "L" << i;
      EXPECT_EQ(idry_e(Channel::U(i)), i <= 3 || (i == 4 && spill) ? 0 : 1) << "U" << i;
    }
    // Node (5,1) faces the front, or is left dry.  Its ball of 1 m^2 holds
    // 1/3 m^3 per metre of surface, each of the nodes (4,0) and (4,1) of
    // the front side 0.5 m^3 (balls of 1.5 m^2).  Levelled from the land
    // at 1 m and the two at 2 m: L / 3 + L = 1 / 3 + 2, L = 1.75 m.  The
    // film level would be (1 / 3 + 1.025) / (4 / 3) = 1.01875 m, under
    // 2 h0 above the land, so the node is raised to 2 h0: the raised
    // water, 2 h0 over a third of its ball, comes in halves from (4,0) and
    // (4,1): each falls by 2 h0 / 3 / 2 / (1.5 / 3).
    const int nd = c.id(5, 1);
    const double raised = film ? 2 * h0 + 1 : 1.75, donor = film ? top - 2 * h0 / 3 : 1.75;
    EXPECT_EQ(idry(nd), spill ? 0 : 1);
    EXPECT_DOUBLE_EQ(eta2(nd), spill ? raised : 1.0);
    EXPECT_EQ(idry(c.id(5, 0)), 1);
    for (int j = 0; j <= 1; ++j)
      EXPECT_DOUBLE_EQ(eta2(c.id(4, j)), spill ? donor : top) << "(4," << j << ")";

    const int src = c.side(1, 0, 1, 1);  // the front side before the rise
    std::vector<int> copied;
    for (int i = 1; i <= 3; ++i)
      for (int s : {c.side(i, 0, i + 1, 1), c.side(i + 1, 1, i, 1), c.side(i, 0, i + 1, 0),
                    c.side(i + 1, 0, i + 1, 1)})
        copied.push_back(s);
    if (spill)
      for (int s : {c.side(4, 0, 5, 1), c.side(5, 1, 4, 1)}) copied.push_back(s);
    for (int s : copied)
      for (int k = 1; k <= nvrt; ++k) {
        EXPECT_EQ(su2(k, s), su_old(k, src)) << "side " << s;
        EXPECT_EQ(sv2(k, s), sv_old(k, src)) << "side " << s;
      }
    // Sides that stay dry hold no flow.
    const int land = c.side(4, 0, 5, 0);
    EXPECT_EQ(idry_s(land), 1);
    for (int k = 1; k <= nvrt; ++k) EXPECT_EQ(su2(k, land), 0.0);

    // Newly wet nodes start from rest, then take the mean of the neighbours
    // that were wet before: (2,0) has (1,0); (2,1) has (1,0) and (1,1);
    // (3,0) has none and keeps its tracers.
    const int a = c.id(1, 0), b = c.id(1, 1);
    for (int k = 1; k <= nvrt; ++k) {
      EXPECT_EQ(uu2(k, c.id(2, 0)), uu_old(k, a));
      EXPECT_EQ(tr_nd(2, k, c.id(2, 0)), tr_old(2, k, a));
      EXPECT_EQ(uu2(k, c.id(2, 1)), (uu_old(k, a) + uu_old(k, b)) / 2);
      EXPECT_EQ(vv2(k, c.id(2, 1)), (vv_old(k, a) + vv_old(k, b)) / 2);
      EXPECT_EQ(uu2(k, c.id(3, 0)), 0.0);
      EXPECT_EQ(vv2(k, c.id(3, 0)), 0.0);
      EXPECT_EQ(tr_nd(1, k, c.id(3, 0)), tr_old(1, k, c.id(3, 0)));
      EXPECT_EQ(uu2(k, a), uu_old(k, a));
    }
    // Six passes wet, one finds nothing to do, the next is the final one.
    // A final pass that wets lets the front move on: one more normal pass
    // and a final pass find that (5,0), behind a side whose surface flow
    // leaves its element, stays dry.
    EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")),
              talvex::fio::list_string(1, spill ? 10 : 8) + "\n");
    const std::string log = (talvex::fio::flush(16), talvex::test::read_file("fort.16"));
    EXPECT_NE(log.find("doing final extrapolation in levels1..."), std::string::npos) << log;
    EXPECT_NE(log.find("see fort.7 for # of iterations used in LEVELS1..."), std::string::npos);
  }
}

// Water 1 m deep on x <= 4 runs at 1 m/s towards flat land.  Within one
// step the front moves on only as far as water can run onto a dry bed: at
// the surface flow plus 2 sqrt(g H), H the depth of the deeper node of the
// front side.  Heights across the sides are 1 m (legs) and 0.707 m
// (diagonals).  The first final pass levels (5,1) with (4,0) and (4,1),
// all with balls of 1.5 m^2: (1 + 2 + 2) / 3 = 5/3 m.  A second final pass
// could level (5,0) across the diagonal (4,0)-(5,1) of L4, where H = 2/3 m
// and water runs at 0.71 (the flow across the diagonal) + 2 sqrt(9.81 *
// 2/3) = 5.82 m/s:
//   dt 0.05 s: 0.41 heights, short of the 1 that the second pass needs;
//   dt 0.2 s: 1.65 heights, so (5,0) (ball 1.5 m^2) levels with (4,0) and
//     (5,1): (1 + 5/3 + 5/3) / 3 = 13/9 m.  The next frontier node (6,1)
//     lies across the leg (5,0)-(5,1), with H = 4/9 m: 5.18 m/s, 1.04
//     heights, short of the 2 that a third final pass needs;
//   dt 1000 s: the film spreads on until it would be under 2 h0.
// The volume is kept in every case.
TEST(Levels1, FrontSpillsNoFurtherThanWaterRunsOntoADryBed) {
  struct Case {
    double dt;
    bool spreads;    // the film runs on beyond x = 5
    bool l4_wet;     // else only U4 is wetted
    double e51, e50;  // at (5,1) and (5,0); (4,1) ends at 5/3
  };
  for (const Case& cs : {Case{0.05, false, false, 5.0 / 3, 1.0},
                         Case{0.2, false, true, 13.0 / 9, 13.0 / 9}, Case{1000.0, true}}) {
    SCOPED_TRACE(cs.dt);
    talvex::test::ScratchDir dir("levels1_dry_bed");
    Channel c(12);
    c.flood_to(4);
    talvex::levels1(0, 0);
    for (int j = 1; j <= nsa; ++j)
      for (int k = 1; k <= nvrt; ++k) su2(k, j) = 1.0, sv2(k, j) = 0.0;
    const auto volume = [] {
      double v = 0;
      for (int i = 1; i <= npa; ++i) v += eta2(i) * talvex::levels_detail::ball_area(i) / 3;
      return v;
    };
    const double v0 = volume();
    dt = cs.dt;
    talvex::levels1(0, 1);
    dt = 0;
    EXPECT_NEAR(volume(), v0, 1e-12);
    if (cs.spreads) {
      EXPECT_EQ(idry_e(Channel::U(5)), 0);
      for (int i = 1; i <= npa; ++i)
        if (idry(i) == 0) EXPECT_GT(eta2(i), 1 + 2 * h0) << i;
      continue;
    }
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(idry_e(Channel::L(i)), i <= 3 || (i == 4 && cs.l4_wet) ? 0 : 1) << "L" << i;
      EXPECT_EQ(idry_e(Channel::U(i)), i <= 4 ? 0 : 1) << "U" << i;
    }
    EXPECT_DOUBLE_EQ(eta2(c.id(5, 1)), cs.e51);
    EXPECT_DOUBLE_EQ(eta2(c.id(5, 0)), cs.e50);
    EXPECT_DOUBLE_EQ(eta2(c.id(4, 1)), 5.0 / 3);
  }
}

TEST(Levels1, FallingWaterDriesTheBallOfAShallowNode) {
  talvex::test::ScratchDir dir("levels1_fall");
  Channel c(5);
  c.flood_to(5);
  talvex::levels1(0, 0);
  c.set_values(0);
  eta2(c.id(3, 0)) = 0.5;
  talvex::levels1(0, 1);
  for (int ie = 1; ie <= nea; ++ie) {
    const bool ball = ie == Channel::L(2) || ie == Channel::L(3) || ie == Channel::U(3);
    EXPECT_EQ(idry_e(ie), ball ? 1 : 0) << "element " << ie;
  }
  for (int i = 1; i <= npa; ++i) EXPECT_EQ(idry(i), i == c.id(3, 0) ? 1 : 0) << "node " << i;
  EXPECT_DOUBLE_EQ(eta2(c.id(3, 0)), 0.5);
  const int cut = c.side(3, 0, 3, 1);  // between two dried elements
  EXPECT_EQ(idry_s(cut), 1);
  EXPECT_EQ(su2(2, cut), 0.0);
  EXPECT_EQ(sv2(2, cut), 0.0);
  EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")), talvex::fio::list_string(1, 2) + "\n");
}

// The pass count goes to fort.7 and the run log once a step, and only for a
// step whose front was iterated: steps without a front write nothing.
TEST(Levels1, PassCountIsWrittenOnlyForStepsWithAFront) {
  talvex::test::ScratchDir dir("levels1_count");
  Channel c(5);
  c.flood_to(5);
  talvex::levels1(0, 0);
  c.set_values(0);
  for (int it = 1; it <= 3; ++it) talvex::levels1(0, it);  // all wet: no front
  eta2(c.id(3, 0)) = 0.5;
  talvex::levels1(0, 4);  // dries a ball: one drying pass and the final one
  talvex::levels1(0, 5);  // a front that stays: an idle pass and the final one
  EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")),
            talvex::fio::list_string(4, 2) + "\n" + talvex::fio::list_string(5, 2) + "\n");
  const std::string log = (talvex::fio::flush(16), talvex::test::read_file("fort.16"));
  int lines = 0;
  for (std::size_t p = log.find("see fort.7"); p != std::string::npos; p = log.find("see fort.7", p + 1))
    ++lines;
  EXPECT_EQ(lines, 2) << log;
}

// L(1) lies between two dry triangles U(1), U(2) that the first pass wets
// across the front; all its nodes then touch water, so it is wetted in the
// same pass and its shore side takes the mean of its sides that touch water.
TEST(Levels1, DryElementEnclosedByWaterWetsInTheSamePass) {
  talvex::test::ScratchDir dir("levels1_enclosed");
  Channel c(4);
  c.flood_to(4);
  talvex::levels1(0, 0);
  c.set_values(1);
  const auto su_old = su2, sv_old = sv2;
  idry_e(Channel::U(1)) = idry_e(Channel::L(1)) = idry_e(Channel::U(2)) = 1;
  talvex::levels1(0, 1);
  for (int ie = 1; ie <= nea; ++ie) EXPECT_EQ(idry_e(ie), 0) << "element " << ie;

  const int x1 = c.side(1, 0, 1, 1), diag2 = c.side(2, 0, 3, 1);
  const int shore = c.side(1, 0, 2, 0);
  for (int k = 1; k <= nvrt; ++k) {
    EXPECT_EQ(su2(k, c.side(1, 0, 2, 1)), su_old(k, x1));     // from the front of U(1)
    EXPECT_EQ(su2(k, c.side(2, 0, 2, 1)), su_old(k, diag2));  // from the front of U(2)
    EXPECT_EQ(su2(k, shore), (su_old(k, x1) + su_old(k, diag2)) / 2);
    EXPECT_EQ(sv2(k, shore), (sv_old(k, x1) + sv_old(k, diag2)) / 2);
  }
  // The second pass finds no front: no final pass.
  EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")), talvex::fio::list_string(1, 2) + "\n");
  EXPECT_EQ((talvex::fio::flush(16), talvex::test::read_file("fort.16")).find("doing final"), std::string::npos);
}

// Flooding cells 1..m-1 takes 2(m-1) passes, then one idle normal pass and
// the final one: 2m passes.  A final 100th pass ends normally, a 100th
// normal pass ends the run.
TEST(Levels1, PassLimit) {
  for (int m : {50, 51}) {
    SCOPED_TRACE(m);
    talvex::test::ScratchDir dir("levels1_limit");
    Channel c(52);
    c.flood_to(1);
    talvex::levels1(0, 0);
    c.set_values(0);
    c.flood_to(m);
    if (m == 50) {
      talvex::levels1(0, 1);
      EXPECT_EQ((talvex::fio::flush(7), talvex::test::read_file("fort.7")), talvex::fio::list_string(1, 100) + "\n");
      EXPECT_EQ(idry_e(Channel::L(49)), 0);
    } else {
      EXPECT_EQ(trimmed(abort_message([] { talvex::levels1(0, 1); })),
                "LEVELS1: Too many iterations in wet/dry");
    }
  }
}

// On a hybrid grid only a dry node must lie within the S-levels: a wet node
// deeper than h_s whose surface is at h0 - h_s is a valid column, cut by the
// z-level above its bed.
TEST(Levels1, DeepWetNodeOnAHybridGridKeepsItsLevels) {
  talvex::test::ScratchDir dir("levels1_deep");
  Channel c(3, 3);
  ivcor = 2;
  kz = 2;
  h_s = 5;
  h_c = 5;
  theta_f = 1;
  s_con1 = std::sinh(1.0);
  ztot.allocate(2);
  sigma.allocate(2);
  cs.allocate(2);
  ztot(1) = -20, ztot(2) = -h_s;
  sigma(1) = cs(1) = -1, sigma(2) = cs(2) = 0;
  c.flood_to(3);
  dp(c.id(0, 0)) = 10;
  for (int j = 1; j <= nsa; ++j) dps(j) = (dp(isidenode(1, j)) + dp(isidenode(2, j))) / 2;
  eta2(c.id(0, 0)) = h0 - h_s;
  talvex::levels1(0, 0);
  eta2(c.id(0, 0)) = h0 - h_s;  // 5.01 m of water, the surface just above h_s
  talvex::levels1(0, 1);
  EXPECT_EQ(idry(c.id(0, 0)), 0);
  EXPECT_EQ(kbp(c.id(0, 0)), 1);
  EXPECT_DOUBLE_EQ(znl(1, c.id(0, 0)), -10);
  EXPECT_DOUBLE_EQ(znl(2, c.id(0, 0)), -5);
  EXPECT_DOUBLE_EQ(znl(3, c.id(0, 0)), h0 - 5);
  for (int ie = 1; ie <= nea; ++ie) EXPECT_EQ(idry_e(ie), 0) << "element " << ie;
}

TEST(Levels1, Failures) {
  struct Case {
    const char* what;
    std::function<void(Channel&)> setup;  // after a first call with cell 0 wet
    std::function<std::string(Channel&)> msg;
  };
  const std::vector<Case> cases = {
      {"front side listed with an element it does not bound",
       [](Channel& c) {
         // The element sum then names no local node: it is reported as 0.
         isdel(2, c.side(1, 0, 1, 1)) = Channel::U(3);
       },
       [](Channel& c) {
         return talvex::fio::list_string("Frontier node outside, or on the interface:", 0, 0,
                                         c.id(1, 0), c.id(1, 1), 1, 1, 0);
       }},
      {"dry node deeper than h_s on a hybrid grid",
       [](Channel&) {
         ivcor = 2;
         h_s = 5;
         dp(1) = 10;
         eta2(1) = -10;  // dry, with its surface below h0 - h_s
       },
       [](Channel&) { return talvex::fio::list_string("Deep depth dry:", 1); }},
      {"wet side whose mean depth is at the limit",
       [](Channel& c) {
         h0 = 0.5;  // (2 + 2) / 2 + dps equals h0 exactly
         dps(c.side(1, 0, 1, 1)) = -1.5;
       },
       [](Channel& c) {
         const int s = c.side(1, 0, 1, 1);
         return talvex::fio::list_string("Weird side (0):", s, iplg(isidenode(1, s)),
                                         iplg(isidenode(2, s)), 2.0, 2.0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    talvex::test::ScratchDir dir("levels1_fail");
    Channel c(4);
    c.flood_to(1);
    talvex::levels1(0, 0);
    c.flood_to(2);
    k.setup(c);
    EXPECT_EQ(trimmed(abort_message([] { talvex::levels1(0, 1); })), k.msg(c));
    // Only a corrupt front is dumped to the warning file first.
    const std::string warn = talvex::test::read_file("fort.12");
    EXPECT_EQ(warn.find("LEVELS1: fatal error message") != std::string::npos,
              k.msg(c).find("Frontier") != std::string::npos)
        << warn;
  }
}

}  // namespace
