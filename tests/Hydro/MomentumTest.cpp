//===-- tests/Hydro/MomentumTest.cpp - momentum at sides, conditions, backtracking -*- C++ -*-===//
/// \file
/// \brief The momentum solve of one process on a strip of 6 x 2 cells: the
/// closed form of a single-layer side against a hand value, the column solve
/// against analytic profiles (no forcing, a pure surface slope, friction),
/// the side-gradient rules, the velocity conditions of open and land sides,
/// the Shapiro filter on known fields, and the backtracking of uniform flow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Core/fortran_io.h"
#include "Hydro/momentum_fixture.h"
#include "Hydro/talvex_step/momentum.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

struct Strip {
  ScratchDir dir{"momentum"};
  GlobalTables t = build_tables(rect_grid(6, 2));
  Strip() {
    t.write_hgrid();
    momentum_state(t, std::vector<int>(t.ne, 0));
  }
};

// Linear node fields: f = cx * x + cy * y.
template <class A>
void linear(A& a, double cx, double cy) {
  for (int i = 1; i <= g::npa; ++i) a(i) = cx * g::xnd(i) + cy * g::ynd(i);
}

TEST(Momentum, SingleLayerSideInClosedForm) {
  Strip st;
  const int s = side_between(10, 0, 20, 10);  // interior diagonal
  ASSERT_GT(s, 0);
  g::kbs(s) = 2;
  g::zs(2, s) = -4;
  g::zs(3, s) = 0;
  g::hhat(s) = 3.5;
  linear(g::eta1, 1e-3, 0);
  linear(g::eta2, 2e-3, 1e-3);
  linear(g::pr, 0, 5);
  linear(g::tide_pot, 1e-4, 0);
  for (int i = 1; i <= g::npa; ++i) g::tau(1, i) = 1e-3, g::tau(2, i) = -2e-3;
  g::cori(s) = 1e-4;
  g::su2(3, s) = 0.3, g::sv2(3, s) = -0.2;
  g::su2(1, s) = g::sv2(1, s) = 7;  // below the bed: zeroed
  g::sdbt(1, 3, s) = 0.4, g::sdbt(2, 3, s) = 0.1;
  g::d2uv(1, 3, s) = 1e-5, g::d2uv(2, 3, s) = -1e-5;
  g::bcc(1, 2, s) = 2e-6;  // baroclinic force of the bed level

  // Hand values: hhat/H [dt (f v - px/rho + 0.69 g tx + b + wind/H) + sdbt
  //   - g dt ((1-theta) e1x + theta e2x) + dt d2u], rho = 1000.
  const double u = -0.9429971252046527, v = -0.912275;
  struct Case {
    double cap1, cap2, cd, u, v, ubed;
  } cases[] = {
      {20, 20, 0, u, v, u},        // free slip: the bed copies the layer
      {20, 20, 0.01, u, v, u},     // friction keeps a single layer's value
      {0.5, 20, 0, -0.5, v, -0.5},  // each component has its own cap
      {20, 0.25, 0, u, -0.25, u},
  };
  for (const Case& c : cases) {
    g::rmaxvel1 = c.cap1, g::rmaxvel2 = c.cap2;
    g::cd(s) = c.cd;
    g::su2(3, s) = 0.3, g::sv2(3, s) = -0.2;
    step_momentum(1);
    EXPECT_NEAR(g::su2(3, s), c.u, 1e-13) << c.cap1 << " " << c.cd;
    EXPECT_NEAR(g::sv2(3, s), c.v, 1e-13) << c.cap2;
    EXPECT_NEAR(g::su2(2, s), c.ubed, 1e-13);
    EXPECT_EQ(g::su2(1, s), 0);
    EXPECT_EQ(g::sv2(1, s), 0);
  }
}

TEST(Momentum, ColumnKeepsUniformFlowWithoutForcing) {
  Strip st;
  g::su2 = 0.7;
  g::sv2 = -0.3;
  advected_equals_old();
  step_momentum(1);
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), 0.7, 1e-12) << s << " " << k;
      EXPECT_NEAR(g::sv2(k, s), -0.3, 1e-12) << s << " " << k;
    }
}

TEST(Momentum, SurfaceSlopeGivesTheGravityIncrement) {
  Strip st;
  linear(g::eta1, 1e-4, -2e-4);
  linear(g::eta2, 3e-4, 1e-4);
  g::su2 = 0.2;
  g::sv2 = 0.1;
  advected_equals_old();
  step_momentum(1);
  // -g dt (theta grad eta2 + (1 - theta) grad eta1) at every level.
  const double du = -9.81 * 100 * (0.6 * 3e-4 + 0.4 * 1e-4);
  const double dv = -9.81 * 100 * (0.6 * 1e-4 - 0.4 * 2e-4);
  for (int s = 1; s <= g::nsa; ++s) {
    EXPECT_NEAR(g::grad_eta2(1, s), 3e-4, 1e-15);
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), 0.2 + du, 1e-12) << s << " " << k;
      EXPECT_NEAR(g::sv2(k, s), 0.1 + dv, 1e-12) << s << " " << k;
    }
  }
}

TEST(Momentum, BottomFrictionInTheColumn) {
  Strip st;
  g::su2 = 1.0;
  advected_equals_old();
  g::chi = 0.01;
  g::cd = 0.0025;
  g::dfv = 0.05;
  step_momentum(1);
  // Two unknown levels over one element of thickness d: the 2 x 2 system
  // [d/3 + q + dt chi, d/6 - q; d/6 - q, d/3 + q] u = (d/2, d/2), q = dt nu / d.
  for (int s = 1; s <= g::nsa; ++s) {
    const double d = g::zs(3, s) - g::zs(2, s), q = 100 * 0.05 / d;
    const double a11 = d / 3 + q + 100 * 0.01, a12 = d / 6 - q, a22 = d / 3 + q;
    const double det = a11 * a22 - a12 * a12;
    const double u2 = (d / 2 * a22 - a12 * d / 2) / det, u3 = (a11 * d / 2 - a12 * d / 2) / det;
    EXPECT_NEAR(g::su2(2, s), u2, 1e-12) << s;
    EXPECT_NEAR(g::su2(3, s), u3, 1e-12) << s;
    EXPECT_LT(g::su2(2, s), g::su2(3, s));
    EXPECT_EQ(g::su2(1, s), 0);  // no slip at the bed level
    EXPECT_EQ(g::sv2(2, s), 0);
  }
}

TEST(Momentum, DrySidesAndShallowElements) {
  Strip st;
  linear(g::eta2, 2e-3, 0);
  // The node at (30, 0) is dry by depth: the elements that hold it give no
  // new-elevation gradient, the other element of their sides still does.
  int dry = 0;
  for (int i = 1; i <= g::npa; ++i)
    if (g::xnd(i) == 30 && g::ynd(i) == 0) dry = i;
  g::eta2(dry) = -g::dp(dry);
  const int lower = side_between(20, 0, 30, 0);   // boundary side, its element holds the node
  const int vert = side_between(30, 0, 30, 10);   // both elements hold the node
  const int diag = side_between(20, 0, 30, 10);   // one of its elements holds the node
  g::su2 = 0.5;
  advected_equals_old();
  const int drys = side_between(0, 10, 10, 10);
  g::idry_s(drys) = 1;
  momentum_side_gradients();
  EXPECT_EQ(g::grad_eta2(1, lower), 0);
  EXPECT_EQ(g::grad_eta2(1, vert), 0);
  EXPECT_NEAR(g::grad_eta2(1, diag), 2e-3, 1e-15);
  EXPECT_EQ(g::grad_eta2(1, drys), 0);
  step_momentum(1);
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::su2(k, drys), 0);

  // Fatal states of a side.
  const int s = side_between(10, 0, 20, 10);
  g::zs(3, s) = g::zs(2, s);
  EXPECT_NE(abort_message([] { step_momentum(1); }).find("MAIN: dzz=0 in momentum"),
            std::string::npos);
  g::kbs(s) = 2;
  g::zs(3, s) = 0;
  g::zs(2, s) = -1;
  g::hhat(s) = 0;
  EXPECT_NE(abort_message([] { step_momentum(1); }).find("Impossible dry 55:"),
            std::string::npos);
}

TEST(VelocityConditions, LandSidesSlipOrStick) {
  Strip st;
  const int s = side_between(0, 20, 10, 20);  // top edge: land
  ASSERT_EQ(g::isbs(s), -1);
  for (int islip : {0, 1}) {
    g::islip = islip;
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = 0.4, g::sv2(k, s) = 0.3;
    side_velocity_conditions(s);
    // The normal is (0, 1): free slip keeps u only.
    for (int k = g::kbs(s); k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), islip ? 0 : 0.4, 1e-15);
      EXPECT_NEAR(g::sv2(k, s), 0, 1e-15);
    }
  }
}

TEST(VelocityConditions, OpenBoundaryTypes) {
  Strip st;
  const int s = side_between(60, 0, 60, 10);  // right edge: open segment 2
  ASSERT_EQ(g::isbs(s), 2);
  ASSERT_NEAR(g::snx(s), 1, 1e-15);
  const int a = g::isidenode(1, s), b = g::isidenode(2, s);
  g::eta2(a) = 0.3, g::eta2(b) = 0.1;
  g::eta1(a) = 0.2, g::eta1(b) = 0.0;
  g::eta_mean(a) = 0.05, g::eta_mean(b) = 0.05;
  g::vobc1(2) = 0, g::vobc2(2) = 0.5;
  g::clen(2) = 10;
  g::disch_coef.deallocate();
  g::disch_coef.allocate(4, 2);
  g::disch_coef = 0.0f;
  g::disch_coef(1, 2) = 1, g::disch_coef(2, 2) = 2;
  const double H = 0.2 + g::dps(s);
  struct Case {
    int type;
    double u0, uth, u;
  } cases[] = {
      {1, 0.3, -0.2, -0.2},                                    // prescribed
      {-4, -0.3, 0.8, -0.3},                                   // inflow, vobc1 = 0 keeps
      {-5, 0.3, 0.8, 0.5 * 0.3 + 0.5 * 0.8},                   // outflow relaxed by vobc2
      {-1, 0.3, 0.1, std::sqrt(9.81 / g::dps(s)) * 0.15 + 0.1},  // Flather
      {-2, 0.3, -99, (1 + 2 * 0.1) / 10 * 0.2 / H},            // stage-discharge
      {0, 0.3, -99, 0.3},  // elevation only: the normal part stays, no input read
  };
  for (const Case& c : cases) {
    g::ifltype(2) = c.type;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, s) = c.u0, g::sv2(k, s) = 0.05;
      g::uth(k, s) = c.uth, g::vth(k, s) = c.type == -2 || c.type == 0 ? -99 : 0.0;
    }
    side_velocity_conditions(s);
    // The tangential part (v, the normal being x) stays only where relaxed.
    const double vexp = c.type == 1 ? 0 : c.type == -4 ? 0.05 : c.type == -5 ? 0.025 : 0;
    for (int k = g::kbs(s); k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), c.u, 1e-14) << c.type;
      EXPECT_NEAR(g::sv2(k, s), vexp, 1e-14) << c.type;
    }
  }
  g::ifltype(2) = 1;
  g::uth(2, s) = -99;
  EXPECT_NE(abort_message([&] { side_velocity_conditions(s); }).find("Wrong vel. input:"),
            std::string::npos);
  g::ifltype(2) = -1;
  g::uth = 0.0, g::vth = 0.0;
  g::eta_mean(a) = -99;
  EXPECT_NE(abort_message([&] { side_velocity_conditions(s); })
                .find("Flather bnd elevation not assigned:"),
            std::string::npos);
}

TEST(VelocityConditions, StructureSidesNudgeFromTheVelocityBeforeTheSolve) {
  Strip st;
  g::ihydraulics = 1;
  hydraulic_structures::nhtblocks = 1;
  g::isblock_sd.allocate(2, g::nsa);
  g::dir_block.allocate(3, 1);
  g::vnth_block.allocate(2, 1);
  g::dir_block(1, 1) = 1;  // the structure passes water eastward
  g::vnth_block(1, 1) = 0.8, g::vnth_block(2, 1) = 0.6;
  const int s = side_between(30, 0, 30, 10);  // vertical interior side
  const double nx = g::snx(s);
  ASSERT_NEAR(std::abs(nx), 1, 1e-15);
  g::su2 = 0.2;
  g::sv2 = 0.1;
  advected_equals_old();
  step_momentum(1);  // keeps (0.2, 0.1) in swild98 and solves to the same
  struct Case {
    double face, bn, u, v;
  } cases[] = {
      {2, 0, 0.2, 0.1},                        // no nudge: the velocity before the solve
      {2, 0.9, 0.9 * 0.6 + 0.1 * 0.2, 0.01},  // face 2: its face velocity along the normal
      {-1, 0.5, 0.5 * 0.2 + 0.5 * 0.8, 0.05},  // crossing: face 1 velocity along the direction
  };
  for (const Case& c : cases) {
    g::isblock_sd(1, s) = 1;
    g::isblock_sd(2, s) = c.face;
    g::block_nudge = c.bn;
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = 5, g::sv2(k, s) = 5;  // the solved values
    side_velocity_conditions(s);
    for (int k = g::kbs(s); k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), c.u, 1e-14) << c.face << " " << c.bn;
      EXPECT_NEAR(g::sv2(k, s), c.v, 1e-14) << c.face << " " << c.bn;
    }
  }
  // Structure sides are not filtered.
  g::shapiro = 0.5;
  for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = 1;
  shapiro_filter();
  EXPECT_EQ(g::su2(3, s), 1);
  g::ihydraulics = 0;
  hydraulic_structures::nhtblocks = 0;
}

TEST(Momentum, SideWithoutLevelsIsHandledAsDry) {
  // Before the first levels of a run every side still has bottom level 0.
  Strip st;
  g::su2 = 0.4;
  advected_equals_old();
  const int s = side_between(10, 0, 20, 10);
  g::kbs(s) = 0;
  g::dtb_min = 10, g::dtb_max = 50;
  g::velmin_btrack = 1e-4;
  step_momentum(1);
  step_velocity_conditions(1);
  step_momentum_backtracking(1);
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::su2(k, s), 0);
}

TEST(VelocityConditions, ShapiroFilterOnKnownFields) {
  Strip st;
  g::shapiro = 0.5;
  g::ishapiro = 1;
  // A linear field is kept at every interior side (the quadrilateral of
  // each side's two triangles is a parallelogram).
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = 0.01 * g::xcj(s) + k, g::sv2(k, s) = -0.02 * g::ycj(s);
  shapiro_filter();
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 2; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::su2(k, s), 0.01 * g::xcj(s) + k, 1e-12);
      EXPECT_NEAR(g::sv2(k, s), -0.02 * g::ycj(s), 1e-12);
    }

  // A spike at one side spreads a quarter of the strength to each neighbour;
  // a boundary neighbour is not filtered.
  g::su2 = 0.0;
  g::sv2 = 0.0;
  const int s0 = side_between(20, 0, 30, 10);
  for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s0) = 1;
  shapiro_filter();
  EXPECT_DOUBLE_EQ(g::su2(3, s0), 0.5);
  EXPECT_DOUBLE_EQ(g::su2(2, s0), 0.5);
  EXPECT_EQ(g::su2(1, s0), 1);  // the bed level of a side with two layers is left alone
  int interior = 0, boundary = 0;
  for (int m = 1; m <= 4; ++m) {
    const int t = g::isidenei2(m, s0);
    if (g::isdel(2, t) == 0) {
      ++boundary;
      EXPECT_EQ(g::su2(3, t), 0);
    } else {
      ++interior;
      EXPECT_DOUBLE_EQ(g::su2(3, t), 0.125);
    }
  }
  EXPECT_EQ(boundary, 1);
  EXPECT_EQ(interior, 3);
}

// The uniform flow of the backtracking tests.
void uniform_flow(double u, double v) {
  g::uu2 = u, g::su2 = u;
  g::vv2 = v, g::sv2 = v;
  g::ww2 = 0.0;
  backtracking_settings();
}

TEST(MomentumBacktracking, EladPullsAnOvershootBackIntoItsBounds) {
  Strip st;
  uniform_flow(0.5, 0.0);
  // Nodes with iadv = 0 leave their sides untracked: the side keeps its own
  // 0.9, against foot bounds of 0.5 (an overshoot of 0.4).
  const int s0 = side_between(20, 0, 30, 10);
  for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s0) = 0.9;
  g::iadv(g::isidenode(1, s0)) = 0;
  g::inter_mom = 1;
  step_momentum_backtracking(1);
  for (int k = 2; k <= g::nvrt; ++k) {
    EXPECT_LT(g::sdbt(1, k, s0), 0.9);
    EXPECT_GT(g::sdbt(1, k, s0), 0.5);
    for (int m = 1; m <= 4; ++m) EXPECT_GT(g::sdbt(1, k, g::isidenei2(m, s0)), 0.5);
  }
  fio::close(16);
  const std::string log = read_file("fort.16");
  EXPECT_NE(log.find("ELAD, max over/undershoot= 0.4 1\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("done backtracking"), std::string::npos);
}

TEST(MomentumBacktracking, RotatingConeTestMode) {
  Strip st;
  uniform_flow(0.5, 0.0);
  g::tsd.allocate(g::nvrt, g::nsa);
  g::ibtrack_test = 1;
  g::inter_mom = 0;
  g::dt = 10;
  std::string ic = "cone\n" + std::to_string(g::ne_global) + " " + std::to_string(g::np_global) + "\n";
  for (int i = 1; i <= g::np_global; ++i) ic += std::to_string(i) + " 0 0 3.5\n";
  write_file("temp.ic", ic);
  g::eta2 = 1.0;
  step_momentum_backtracking(1);  // the first step reads the cone
  const double w = 0.0020943951023931952;
  for (int s = 1; s <= g::nsa; ++s) {
    EXPECT_DOUBLE_EQ(g::su2(2, s), -w * g::ycj(s));
    EXPECT_DOUBLE_EQ(g::sv2(2, s), w * g::xcj(s));
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_NEAR(g::tsd(k, s), 3.5, 1e-12) << s << " " << k;
  }
  EXPECT_EQ(g::eta2(1), 0);
  std::remove("temp.ic");
  step_momentum_backtracking(2);  // later steps read nothing
  EXPECT_NEAR(g::tsd(2, 1), 3.5, 1e-12);
}

TEST(MomentumBacktracking, UniformFlowReturnsThatFlow) {
  Strip st;
  uniform_flow(0.5, 0.2);
  for (int mom : {0, 1}) {
    g::inter_mom = mom;
    g::sdbt = 0.0;
    step_momentum_backtracking(1);
    for (int s = 1; s <= g::nsa; ++s)
      for (int k = g::kbs(s); k <= g::nvrt; ++k) {
        EXPECT_NEAR(g::sdbt(1, k, s), 0.5, 1e-12) << s << " " << k;
        EXPECT_NEAR(g::sdbt(2, k, s), 0.2, 1e-12) << s << " " << k;
      }
  }
}

TEST(MomentumBacktracking, SubStepsFollowTheVelocityGradient) {
  // Four per whole unit of dt |grad u|, between nmin = 3 and nmax = 10;
  // gradients whose count exceeds an int are capped like the others.
  const struct {
    double g;
    int n;
  } cases[] = {{0, 3}, {0.99, 3}, {1.5, 4}, {2.0, 8}, {2.7, 8}, {3.0, 10}, {7e8, 10},
               {1e12, 10}, {1e300, 10}, {INFINITY, 10}, {NAN, 10}};
  for (const auto& c : cases) EXPECT_EQ(backtracking_substeps(c.g, 3, 10), c.n) << c.g;
}

TEST(MomentumBacktracking, SlowAndUntrackedSidesKeepTheirVelocity) {
  Strip st;
  // Solid-body rotation: the foot velocity differs from the start one.
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) g::uu2(k, i) = -0.01 * (g::ynd(i) - 10), g::vv2(k, i) = 0.01 * (g::xnd(i) - 30);
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = -0.01 * (g::ycj(s) - 10), g::sv2(k, s) = 0.01 * (g::xcj(s) - 30);
  g::ww2 = 0.0;
  g::krvel = 0;
  g::dtb_min = 10, g::dtb_max = 50;
  g::velmin_btrack = 0.06;  // the sides near the centre are not tracked
  g::btrack_nudge = 0.01;
  g::inter_mom = 0;
  g::iadv = 1;
  const int slow = side_between(30, 10, 40, 10);  // speed 0.05
  const int fast = side_between(10, 10, 20, 10);  // speed 0.15
  step_momentum_backtracking(1);
  EXPECT_EQ(g::sdbt(1, 2, slow), g::su2(2, slow));
  EXPECT_EQ(g::sdbt(2, 2, slow), g::sv2(2, slow));
  EXPECT_GT(std::abs(g::sdbt(1, 2, fast) - g::su2(2, fast)), 1e-2);
  g::iadv = 0;  // no advection: every side keeps its own velocity
  step_momentum_backtracking(1);
  EXPECT_EQ(g::sdbt(2, 2, fast), g::sv2(2, fast));
}

}  // namespace
}  // namespace talvex::test
