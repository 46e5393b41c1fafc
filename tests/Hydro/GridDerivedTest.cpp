//===-- tests/Hydro/GridDerivedTest.cpp - tables derived from the grid -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Hydro/levels_grid.h"
#include "Hydro/talvex_init/grid_derived.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::begins_with;
using talvex::test::side_of;

namespace {


// Hybrid vertical grid whose deepest z-level lies at `z1`.
void hybrid(double z1) {
  ivcor = 2;
  kz = 2;
  h_s = 8;
  ztot.allocate(nvrt);
  ztot(1) = z1;
  ztot(2) = -h_s;
}

// Unit square cut along its diagonal 1-3 into triangles (1, 2, 3), (1, 3, 4).
void two_triangles(double depth = 5) {
  std::vector<talvex::test::Node> nodes = {
      {0, 0, depth}, {1, 0, depth}, {1, 1, depth}, {0, 1, depth}};
  talvex::test::build_serial_grid(nodes, {{1, 2, 3}, {1, 3, 4}}, 4);
}

TEST(GridDerived, NeighbourSidesAndCentreDistanceOnTwoTriangles) {
  two_triangles();
  hybrid(-50);
  talvex::init_grid_geometry();
  talvex::init_side_neighbours();
  const int d = side_of(1, 3);
  ASSERT_EQ(isdel(2, d), 2);
  // The other sides of each element, counter-clockwise after the diagonal.
  EXPECT_EQ(isidenei2(1, d), side_of(1, 2));
  EXPECT_EQ(isidenei2(2, d), side_of(2, 3));
  EXPECT_EQ(isidenei2(3, d), side_of(3, 4));
  EXPECT_EQ(isidenei2(4, d), side_of(4, 1));
  EXPECT_DOUBLE_EQ(delj(d), std::sqrt(2.0) / 3);
  // Boundary sides are left alone.
  const int b = side_of(1, 2);
  EXPECT_EQ(delj(b), 0);
  EXPECT_EQ(isidenei2(1, b), 0);
}

TEST(GridDerived, ShapeDerivativesReproduceLinearFields) {
  // A skewed grid so that no derivative is trivially 0 or 1.
  auto nodes = talvex::test::square9_nodes(5);
  for (auto& n : nodes) {
    n.x = n.x * 1.3 + 0.2 * n.y * n.y;
    n.y = n.y * 0.9 + 0.1 * n.x;
  }
  talvex::test::build_serial_grid(nodes, talvex::test::square9_tris(), 2);
  hybrid(-50);
  talvex::init_grid_geometry();
  for (int e = 1; e <= nea; ++e) {
    for (int c = 1; c <= 2; ++c) {
      double sum = 0, gx = 0, gy = 0;
      for (int j = 1; j <= 3; ++j) {
        sum += dldxy(j, c, e);
        gx += dldxy(j, c, e) * xel(j, e);
        gy += dldxy(j, c, e) * yel(j, e);
      }
      EXPECT_NEAR(sum, 0, 1e-12) << "element " << e;
      EXPECT_NEAR(gx, c == 1 ? 1 : 0, 1e-12) << "element " << e;
      EXPECT_NEAR(gy, c == 2 ? 1 : 0, 1e-12) << "element " << e;
    }
  }
}

TEST(GridDerived, FramesNormalsDepthsAndMarkers) {
  auto nodes = talvex::test::square9_nodes(5);
  nodes[4].dp = 12;
  talvex::test::build_serial_grid(nodes, talvex::test::square9_tris(), 3);
  hybrid(-50);
  pframe = 1.0;
  sigma_lcl = 7.0;
  talvex::init_grid_geometry();
  for (int j = 1; j <= nsa; ++j) {
    EXPECT_EQ(snx(j), sframe(1, 1, j));
    EXPECT_EQ(sny(j), sframe(2, 1, j));
  }
  EXPECT_EQ(hmod(5), 8);
  EXPECT_EQ(hmod(1), 5);
  EXPECT_EQ(dp00(5), 12);
  for (double v : pframe) EXPECT_EQ(v, 0);
  for (double v : shape_c2) EXPECT_EQ(v, -99);
  // No per-node profile on a hybrid grid: defined zeros, never stale values.
  for (double v : sigma_lcl) EXPECT_EQ(v, 0);
  EXPECT_EQ(ixi_n(2), 1);
  EXPECT_EQ(iet_n(2), -1);
}

TEST(GridDerived, DeepestZLevelMustLieBelowTheDeepestNode) {
  struct Case {
    double z1;
    bool aborts;
  };
  for (const Case c : {Case{-50, true}, Case{-50.1, false}}) {
    SCOPED_TRACE(c.z1);
    auto nodes = talvex::test::square9_nodes(5);
    nodes[8].dp = 50;
    talvex::test::build_serial_grid(nodes, talvex::test::square9_tris(), 3);
    hybrid(c.z1);
    if (c.aborts) {
      const std::string m = abort_message([] { talvex::init_grid_geometry(); });
      EXPECT_TRUE(begins_with(m, "1st z-level must be below max. depth:")) << m;
      EXPECT_NE(m.find(": 50."), std::string::npos) << m;
    } else {
      talvex::init_grid_geometry();
    }
  }
}

TEST(GridDerived, CoincidentCentresAbort) {
  two_triangles();
  hybrid(-50);
  xctr(2) = xctr(1);
  yctr(2) = yctr(1);
  EXPECT_EQ(abort_message([] { talvex::init_grid_geometry(); }), "MAIN: Element distance =0");
}

TEST(GridDerived, SideLengthReportGivesTheLargestFirst) {
  talvex::test::ScratchDir dir("sidelength");
  talvex::test::build_serial_grid(talvex::test::square9_nodes(5), talvex::test::square9_tris(), 2);
  talvex::report_side_lengths();
  talvex::fio::close(16);
  const std::string log = talvex::test::read_file("fort.16");
  ASSERT_EQ(log.find(" Max. & min. sidelength= "), 0u) << log;
  double mx = 0, mn = 0;
  std::string rest = log.substr(std::string(" Max. & min. sidelength= ").size());
  rest = rest.substr(0, rest.find('\n'));
  talvex::fio::read_text(rest, "log", mx, mn);
  EXPECT_DOUBLE_EQ(mx, std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(mn, 1.0);
}

// --- per-node part of a terrain-following "vgrid.in" -------------------------

class VgridNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    two_triangles();
    ivcor = 1;
    kbp = 0;
  }
  talvex::test::ScratchDir dir{"vgrid_nodes"};
};

TEST_F(VgridNodes, BottomLevelsAndProfilesOfEveryNode) {
  // nvrt = 4; node 3 starts one level below the surface: two sigma values.
  talvex::test::write_file("vgrid.in",
                           "1 !ivcor\n4 !nvrt\n"
                           "1 1 -1 -0.6 -0.3 0\n"
                           "2 2 -1 -0.5\n     0\n"  // values may run onto the next line
                           "3 3 -1 0\n"
                           "4 1 -1.0 -0.7 -0.2 0.0\n");
  talvex::init_grid_geometry();
  EXPECT_EQ(kbp(1), 1);
  EXPECT_EQ(kbp(2), 2);
  EXPECT_EQ(kbp(3), 3);
  EXPECT_EQ(kbp(4), 1);
  EXPECT_DOUBLE_EQ(sigma_lcl(2, 1), -0.6);
  EXPECT_DOUBLE_EQ(sigma_lcl(3, 2), -0.5);
  EXPECT_DOUBLE_EQ(sigma_lcl(4, 2), 0);
  EXPECT_DOUBLE_EQ(sigma_lcl(3, 3), -1);
  EXPECT_DOUBLE_EQ(sigma_lcl(4, 3), 0);
  EXPECT_DOUBLE_EQ(sigma_lcl(3, 4), -0.2);
  EXPECT_FALSE(talvex::fio::is_open(19));
}

TEST_F(VgridNodes, BottomLevelOutsideTheColumnAbortsNamingTheNode) {
  for (const char* kb : {"0", "4", "9", "-2"}) {
    SCOPED_TRACE(kb);
    talvex::test::write_file("vgrid.in", std::string("1\n4\n1 1 -1 -0.6 -0.3 0\n2 1 -1 -.5 -.2 0\n") +
                                             "3 " + kb + " -1 0\n4 1 -1 -0.7 -0.2 0\n");
    const std::string m = abort_message([] { talvex::init_grid_geometry(); });
    EXPECT_TRUE(begins_with(m, "MAIN: bottom level out of range in vgrid.in at node:")) << m;
    const std::string vals = m.substr(m.find(':') + 1);
    int node = 0, bad = 0;
    talvex::fio::read_text(vals.substr(vals.find(':') + 1), "message", node, bad);
    EXPECT_EQ(node, 3);
    EXPECT_EQ(bad, std::stoi(kb));
    talvex::fio::reset_units();
  }
}

TEST_F(VgridNodes, MissingNodeLinesEndTheRunNamingTheFile) {
  talvex::test::write_file("vgrid.in", "1\n4\n1 1 -1 -0.6 -0.3 0\n2 1 -1 -.5 -.2 0\n");
  const std::string m = abort_message([] { talvex::init_grid_geometry(); });
  EXPECT_NE(m.find("vgrid.in"), std::string::npos) << m;
}

}  // namespace
