//===-- tests/Hydro/NodalvelTest.cpp - velocities at nodes ------*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>

#include "Hydro/levels_grid.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::begins_with;
using talvex::test::side_of;

namespace {


// All-wet 3 x 3 square with 3 levels, every node from level 1.
class Nodalvel : public ::testing::Test {
 protected:
  void SetUp() override {
    talvex::test::build_serial_grid(talvex::test::square9_nodes(10),
                                    talvex::test::square9_tris(), 3);
    idry = 0;
    idry_e = 0;
    idry_s = 0;
    kbp = 1;
    rmaxvel1 = 100;
    rmaxvel2 = 101.3;
  }
  static double xmid(int j) {
    return 0.5 * (x(isidenode(1, j)) + x(isidenode(2, j)));
  }
  static double ymid(int j) {
    return 0.5 * (y(isidenode(1, j)) + y(isidenode(2, j)));
  }
  static double x(int i) { return (i - 1) % 3; }
  static double y(int i) { return (i - 1) / 3; }
};

TEST_F(Nodalvel, VertexMethodReproducesALinearField) {
  indvel = 0;
  // A different linear field at each level, u and v alike.
  auto fu = [](int k, double x, double y) { return k + 2.0 * x - 3.0 * y * k; };
  auto fv = [](int k, double x, double y) { return -1.0 + k * x + 0.5 * y; };
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, j) = fu(k, xmid(j), ymid(j));
      sv2(k, j) = fv(k, xmid(j), ymid(j));
    }
  for (int ie = 1; ie <= nea; ++ie)
    for (int k = 1; k <= nvrt; ++k) we(k, ie) = ie * k;
  kbp(5) = 2;  // levels below the bed stay 0
  talvex::nodalvel();
  for (int i = 1; i <= npa; ++i)
    for (int k = kbp(i); k <= nvrt; ++k) {
      EXPECT_NEAR(uu2(k, i), fu(k, x(i), y(i)), 1e-12) << "node " << i << " level " << k;
      EXPECT_NEAR(vv2(k, i), fv(k, x(i), y(i)), 1e-12) << "node " << i << " level " << k;
    }
  EXPECT_EQ(uu2(1, 5), 0);
  EXPECT_EQ(ww2(1, 5), 0);
  // Equal areas: ww2 is the plain mean of we over the ball.
  EXPECT_DOUBLE_EQ(ww2(2, 3), we(2, 3));             // node 3 lies in element 3 only
  EXPECT_DOUBLE_EQ(ww2(3, 1), (we(3, 1) + we(3, 2)) / 2);
}

TEST_F(Nodalvel, VertexMethodKeepsTheAlongWallPartAtLandNodes) {
  indvel = 0;
  auto fu = [](int k, double x, double y) { return k + 2.0 * x - 3.0 * y; };
  auto fv = [](int k, double x, double y) { return -1.0 + k * x + 0.5 * y; };
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, j) = fu(k, xmid(j), ymid(j));
      sv2(k, j) = fv(k, xmid(j), ymid(j));
    }
  // The rim is land but node 8 (top edge), which is on an open boundary.
  for (int i : {1, 2, 3, 4, 6, 7, 9}) isbnd(1, i) = -1;
  isbnd(1, 8) = 1;
  talvex::nodalvel();
  for (int k = 1; k <= nvrt; ++k) {
    auto u = [&](int i) { return fu(k, x(i), y(i)); };
    auto v = [&](int i) { return fv(k, x(i), y(i)); };
    // Straight walls: the normal component goes, the tangential stays.
    EXPECT_NEAR(uu2(k, 2), u(2), 1e-12);  // south wall
    EXPECT_NEAR(vv2(k, 2), 0, 1e-12);
    EXPECT_NEAR(uu2(k, 4), 0, 1e-12);  // west wall
    EXPECT_NEAR(vv2(k, 4), v(4), 1e-12);
    EXPECT_NEAR(uu2(k, 6), 0, 1e-12);  // east wall
    EXPECT_NEAR(vv2(k, 6), v(6), 1e-12);
    // Corners keep the part along the other bisector: at (0, 0) along
    // (1, -1), at (2, 0) along (1, 1).
    EXPECT_NEAR(uu2(k, 1), (u(1) - v(1)) / 2, 1e-12);
    EXPECT_NEAR(vv2(k, 1), (v(1) - u(1)) / 2, 1e-12);
    EXPECT_NEAR(uu2(k, 3), (u(3) + v(3)) / 2, 1e-12);
    EXPECT_NEAR(vv2(k, 3), (u(3) + v(3)) / 2, 1e-12);
    // The interior node and the open boundary node keep the whole field.
    for (int i : {5, 8}) {
      EXPECT_NEAR(uu2(k, i), u(i), 1e-12) << "node " << i;
      EXPECT_NEAR(vv2(k, i), v(i), 1e-12) << "node " << i;
    }
  }
}

TEST_F(Nodalvel, VertexMethodCapsAndSkipsDryElements) {
  indvel = 0;
  rmaxvel1 = 5;
  rmaxvel2 = 5.065;
  su2 = 40.0;  // every vertex value is 40 + 40 - 40
  sv2 = -40.0;
  idry_e(2) = 1;  // node 1 keeps only element 1
  we = 1.0;
  we(1, 2) = 7;  // ww2 takes dry elements all the same
  talvex::nodalvel();
  EXPECT_DOUBLE_EQ(uu2(1, 5), 5);
  EXPECT_DOUBLE_EQ(vv2(1, 5), -5.065);
  EXPECT_DOUBLE_EQ(uu2(1, 1), 5);  // node 1: element 1 alone, capped
  EXPECT_DOUBLE_EQ(ww2(1, 1), 4);

  idry_e(1) = 1;  // node 1 is wet with no wet element left
  const std::string m = abort_message([] { talvex::nodalvel(); });
  EXPECT_TRUE(begins_with(m, "Isolated wet node (8):")) << m;
  EXPECT_NE(m.find(" 1"), std::string::npos);
}

TEST_F(Nodalvel, SideMethodWeights) {
  indvel = 1;
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = j, sv2(k, j) = -2.0 * j;
  const int s12 = side_of(1, 2), s25 = side_of(2, 5), s23 = side_of(2, 3), s26 = side_of(2, 6);
  const double r2 = std::sqrt(2.0);

  // Node 2 (bottom edge): boundary sides 1-2 and 2-3 weigh 2, side 2-5 is
  // met twice with weight 1, the diagonal 2-6 twice with 1/sqrt(2).
  talvex::nodalvel();
  const double ex = (2.0 * s12 + 2.0 * s25 + 2.0 * s23 + r2 * s26) / (6 + r2);
  EXPECT_NEAR(uu2(2, 2), ex, 1e-12);
  EXPECT_NEAR(vv2(2, 2), -2 * ex, 1e-12);

  // A dry side drops out.
  idry_s(s25) = 1;
  talvex::nodalvel();
  EXPECT_NEAR(uu2(1, 2), (2.0 * s12 + 2.0 * s23 + r2 * s26) / (4 + r2), 1e-12);

  // On an open boundary with a flow condition only its own sides count,
  // wet or dry.
  idry_s(s12) = 1;
  isbnd(1, 2) = 1;
  ifltype(1) = 2;
  isbs(s12) = 1;
  isbs(s23) = 1;
  talvex::nodalvel();
  EXPECT_NEAR(uu2(3, 2), 0.5 * (s12 + s23), 1e-12);

  // A flow boundary node none of whose sides lies on its boundary.
  isbs(s12) = -1;
  isbs(s23) = -1;
  const std::string m = abort_message([] { talvex::nodalvel(); });
  EXPECT_TRUE(begins_with(m, "nodalvel: Isolated open bnd node:")) << m;
}

TEST_F(Nodalvel, DryNodesHoldZero) {
  for (int indv : {0, 1}) {
    indvel = indv;
    su2 = 1.0;
    we = 1.0;
    idry(3) = 1;
    talvex::nodalvel();
    for (int k = 1; k <= nvrt; ++k) {
      EXPECT_EQ(uu2(k, 3), 0);
      EXPECT_EQ(ww2(k, 3), 0);
      EXPECT_DOUBLE_EQ(ww2(k, 4), 1);
    }
  }
}

}  // namespace
