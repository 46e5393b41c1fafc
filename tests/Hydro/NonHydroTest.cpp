//===-- tests/Hydro/NonHydroTest.cpp - pressure correction and upwind advection -*- C++ -*-===//
/// \file
/// \brief The non-hydrostatic pressure system (symmetry, vanishing row
/// sums, the volume of its load, linear fields in the kernel of its interior
/// rows), the correction (none in a hydrostatic state; a column divergence
/// removed), and the upwind momentum advection (a uniform flow is kept, new
/// values stay within the old range, a sheared flow takes its upstream value), on small grids on one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/nonhydro.h"
#include "Hydro/nonhydro_fixture.h"
#include "Hydro/talvex_step/nonhydro.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/upwind_momentum.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// Coefficient of row (k, i) on level kc of node c (0 where none).
double coef(int i, int k, int c, int kc) {
  const int r = kc - k;
  if (g::idry(i) || k < g::kbp_e(i) || r < -1 || r > 1 || kc < g::kbp_e(i) || kc > g::nvrt)
    return 0;
  if (c == i) return g::qmatr(k, r, 0, i);
  for (int s = 1; s <= g::nnp(i); ++s)
    if (g::indnd(s, i) == c) return g::qmatr(k, r, s, i);
  return 0;
}

/// The matrix applied to the node field f(k, i) at row (k, i).
double apply(int i, int k, const std::function<double(int, int)>& f) {
  double sum = 0;
  for (int r = -1; r <= 1; ++r) {
    const int kc = k + r;
    if (kc < g::kbp_e(i) || kc > g::nvrt) continue;
    sum += g::qmatr(k, r, 0, i) * f(kc, i);
    for (int s = 1; s <= g::nnp(i); ++s) sum += g::qmatr(k, r, s, i) * f(kc, g::indnd(s, i));
  }
  return sum;
}

bool interior_node(int i) { return g::isbnd(1, i) == 0; }

double eta_tilt(double x, double y) { return 0.05 * std::sin(x / 20) + 0.002 * y; }
double zero_eta(double, double) { return 0; }

struct Grid {
  ScratchDir dir{"nonhydro"};
  GlobalTables t;
  template <class Depth, class Eta>
  Grid(Depth depth, int nlev, Eta eta, const std::vector<double>& zlev = {-100})
      : t(build_tables(with_depth(rect_grid(6, 4), depth))) {
    t.write_hgrid();
    build_nonhydro_grid(t, std::vector<int>(t.ne, 0), nlev, eta, zlev);
  }
};

TEST(NonHydroMatrix, SymmetricWithVanishingRowSumsAndTheVolumeAsLoad) {
  // Sloping bed deeper than h_c and a tilted surface: the S prisms carry
  // slopes of sigma in both directions.
  Grid grid([](double x, double y) { return 6 + x / 10 + y / 20; }, 4, eta_tilt);
  const double d0 = 2e-4;
  double volume = 0;
  for (int e = 1; e <= g::nea; ++e) {
    double h = 0;
    for (int j = 1; j <= 3; ++j) h += (g::dp(g::elnode(j, e)) + g::eta1(g::elnode(j, e))) / 3;
    volume += g::area(e) * h;
    for (int k = 1; k <= g::nvrt; ++k) g::hp_int(k, e, 1) = d0;
  }
  nonhydro_matrix();

  double rhs = 0, dmax = 0;
  for (int i = 1; i <= g::np; ++i) {
    EXPECT_EQ(g::kbp_e(i), 1);
    for (int k = 1; k <= g::nvrt; ++k) {
      rhs += g::qir(k, i);
      const double d = g::qmatr(k, 0, 0, i);
      EXPECT_GT(d, 0);
      dmax = std::max(dmax, d);
      EXPECT_NEAR(apply(i, k, [](int, int) { return 1.0; }), 0, 1e-12 * d) << i << " " << k;
      // A bottom row has nothing below it, a surface row nothing above.
      for (int s = 0; s <= g::nnp(i); ++s) {
        if (k == 1) {
          EXPECT_EQ(g::qmatr(k, -1, s, i), 0);
        }
        if (k == g::nvrt) {
          EXPECT_EQ(g::qmatr(k, 1, s, i), 0);
        }
      }
    }
  }
  for (int i = 1; i <= g::np; ++i)
    for (int k = 1; k <= g::nvrt; ++k)
      for (int c = 1; c <= g::np; ++c)
        for (int kc = std::max(1, k - 1); kc <= std::min(g::nvrt, k + 1); ++kc)
          EXPECT_NEAR(coef(i, k, c, kc), coef(c, kc, i, k), 1e-12 * dmax)
              << i << " " << k << " " << c << " " << kc;
  // The load of a uniform divergence is that divergence over the whole
  // water volume.
  EXPECT_NEAR(rhs, -d0 * volume / (g::dt * g::thetai), 1e-10 * d0 * volume / g::dt);

  fio::flush(16);
  const std::string log = read_file("fort.16");
  std::size_t at = 0;
  for (const char* line : {"done preparing derivatives...", "done preparing q-matrix...",
                           "Max. sum/diagonal in qmatr=", "Min. diagonal in qmatr=",
                           "Max. asymmetry=", "done checking q-matrix..."}) {
    const std::size_t p = log.find(line, at);
    ASSERT_NE(p, std::string::npos) << line;
    at = p;
  }
}

TEST(NonHydroMatrix, InteriorRowsAreExactForLinearAndQuadraticFields) {
  // With level surfaces that are planes (flat bed and surface) the sigma
  // map is exact, and on this mesh of right triangles the Galerkin rows away
  // from the boundary reproduce the Laplacian of a quadratic, in z prisms
  // of uneven thickness as in S prisms: grad phi . grad q integrates to
  // -lap(q) times the integral of phi, which the load of a unit divergence
  // gives (qir = -int(phi) / (dt theta)).
  struct Case {
    const char* what;
    int nlev;
    std::vector<double> zlev;
  };
  const std::vector<Case> cases = {{"S levels only", 5, {-100}},
                                   {"two z prisms under three S prisms", 6, {-40, -25, -10}}};
  auto lin = [](int k, int i) { return 0.3 * g::xnd(i) - 0.7 * g::ynd(i) + 2.0 * g::znl(k, i); };
  auto quad = [](int k, int i) {
    const double x = g::xnd(i), y = g::ynd(i), z = g::znl(k, i);
    return 0.5 * x * x + 1.5 * y * y + 2.0 * z * z + 0.1 * x * z;
  };
  const double lap = 2 * (0.5 + 1.5 + 2.0);
  for (const auto& c : cases) {
    Grid grid([](double, double) { return 30.0; }, c.nlev, zero_eta, c.zlev);
    ASSERT_EQ(g::kbe(1), 1) << c.what;
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= g::nvrt; ++k) g::hp_int(k, e, 1) = 1;
    nonhydro_matrix();
    int rows = 0;
    for (int i = 1; i <= g::np; ++i) {
      if (!interior_node(i)) continue;
      for (int k = 2; k <= g::nvrt - 1; ++k, ++rows) {
        const double d = g::qmatr(k, 0, 0, i);
        EXPECT_NEAR(apply(i, k, lin), 0, 1e-10 * d) << c.what << " " << i << " " << k;
        EXPECT_NEAR(apply(i, k, quad), lap * g::dt * g::thetai * g::qir(k, i), 1e-9 * d)
            << c.what << " " << i << " " << k;
      }
    }
    EXPECT_GT(rows, 10) << c.what;
  }
}

TEST(NonHydro, BadGeometryEndsTheRun) {
  struct Case {
    const char* what;
    std::function<void()> spoil, run;
    const char* message;
  };
  auto matrix = [] { nonhydro_matrix(); };
  const std::vector<Case> cases = {
      {"a node column of negative height", [] { g::eta1(5) = -g::dp(5) - 1; }, matrix,
       "MAIN: dzds<=0: "},
      {"a per-node sigma grid", [] { g::ivcor = 1; }, matrix, "ivcor=2"},
      {"shape-function gradients that do not sum to 0", [] { g::dldxy(1, 1, 7) += 0.01; },
       matrix, "MAIN: sum/=0"},
      {"a side whose bottom lies above its element's", [] { g::kbs(g::elside(2, 3)) = 2; },
       [] { nonhydro_divergence(); }, "Impossible 94 (2):"},
      {"a level surface of no area",
       [] {
         // Element 1 shrunk to a point: its level surfaces have no area.
         for (int j = 1; j <= 3; ++j) {
           g::xnd(g::elnode(j, 1)) = g::xnd(g::elnode(1, 1));
           g::ynd(g::elnode(j, 1)) = g::ynd(g::elnode(1, 1));
         }
         g::area(1) = 0;
       },
       [] { nonhydro_divergence(); }, "Zero area (3):"},
      {"a prism of no thickness", [] { g::ze(3, 4) = g::ze(2, 4); },
       [] { nonhydro_interim_w(1); }, "MAIN: dzz=0 in wvel"},
  };
  for (const auto& c : cases) {
    Grid grid([](double x, double) { return 6 + x / 10; }, 3, zero_eta);
    c.spoil();
    EXPECT_NE(abort_message(c.run).find(c.message), std::string::npos) << c.what;
  }
}

TEST(NonHydro, HydrostaticStateGivesNoCorrection) {
  // A flow along the isobaths of a sloping bed, sheared in the vertical:
  // no divergence, no vertical velocity, nothing to correct.
  Grid grid([](double x, double) { return 6 + x / 10; }, 4, zero_eta);
  g::dfv = 1e-2;
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) g::sv2(k, j) = 0.2 + 0.05 * k;
  const FArray2<double> sv_old = g::sv2;
  step_nonhydro(1);
  double qmax = 0, wmax = 0, dmax = 0;
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) qmax = std::max(qmax, std::abs(g::qnon(k, i)));
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      wmax = std::max(wmax, std::abs(g::we(k, e)));
      dmax = std::max(dmax, std::abs(g::hp_int(k, e, 1)));
    }
  EXPECT_LT(dmax, 1e-15);
  EXPECT_LT(qmax, 1e-12);
  EXPECT_LT(wmax, 1e-15);
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::sv2(k, j), sv_old(k, j), 1e-14);
      EXPECT_NEAR(g::su2(k, j), 0, 1e-14);
    }
}

TEST(NonHydro, ShallowElementsHaveNoSurfaceVerticalVelocity) {
  // Every element counts as shallow once h0 exceeds the depth: the surface
  // vertical velocity is exactly 0 whatever the surface and the flow do.
  Grid grid([](double x, double) { return 6 + x / 10; }, 4, eta_tilt);
  for (int i = 1; i <= g::npa; ++i) g::eta1(i) = g::eta2(i) - 0.01;
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, j) = 0.2 + 0.001 * g::xcj(j);
  g::we = 1e-3;
  g::thetai = 0.6;
  g::h0 = 100;
  nonhydro_interim_w(1);
  for (int e = 1; e <= g::nea; ++e) EXPECT_EQ(g::we(g::nvrt, e), 0) << e;
  g::we = 1e-3;
  step_nonhydro(1);
  double wmax = 0;
  for (int e = 1; e <= g::nea; ++e) {
    EXPECT_EQ(g::we(g::nvrt, e), 0) << e;
    wmax = std::max(wmax, std::abs(g::we(2, e)));
  }
  EXPECT_GT(wmax, 1e-6);
}

TEST(NonHydro, CorrectionRestoresContinuityOfADivergentColumn) {
  // u = c x (z + H)/H over a flat bed of depth H, the surface falling by
  // c H dt / 2 as the column demands: continuity wants the vertical velocity
  // -c (z + H)^2 / (2 H), while the viscous interim solve gives one nearly
  // linear in z.  The correction makes up the difference from a pressure
  // that varies in z only, so the horizontal velocities keep their values.
  const double c = 1e-4, depth = 10;
  Grid grid([&](double, double) { return depth; }, 9, zero_eta);
  g::dfv = 1.0;
  for (int i = 1; i <= g::npa; ++i) g::eta1(i) = c * depth * g::dt / 2;
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k)
      g::su2(k, j) = c * g::xcj(j) * (g::zs(k, j) + depth) / depth;
  const FArray2<double> su_old = g::su2;
  auto wtrue = [&](double z) { return -c * (z + depth) * (z + depth) / (2 * depth); };

  nonhydro_interim_w(1);
  nonhydro_divergence();
  double before = 0;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 2; k <= g::nvrt; ++k) before = std::max(before, std::abs(g::hp_int(k, e, 1)));
  ASSERT_GT(before, 0.1 * c);

  g::we = 0.0;
  step_nonhydro(1);
  double after = 0, inner = 0, werr = 0;
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_NEAR(g::su2(k, j), su_old(k, j), 1e-12);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k)
      werr = std::max(werr, std::abs(g::we(k, e) - wtrue(g::ze(k, e))));
  nonhydro_divergence();
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 2; k <= g::nvrt; ++k) {
      after = std::max(after, std::abs(g::hp_int(k, e, 1)));
      if (k > 2 && k < g::nvrt) inner = std::max(inner, std::abs(g::hp_int(k, e, 1)));
    }
  // Pressure and vertical velocity share their levels, so the discrete
  // divergence is removed to the truncation error of the vertical
  // differences: best inside the column, least next to the bed and the
  // surface, where the bed and kinematic conditions hold w.
  EXPECT_LT(inner, 0.1 * before);
  EXPECT_LT(after, 0.25 * before);
  EXPECT_LT(werr, 0.015 * c * depth);
}

TEST(NonHydroMatrix, ANeighbourTableOutOfStepWithTheBallIsNotSymmetric) {
  // Swapping two neighbours of an interior node leaves every row sum and
  // diagonal as they were, but row i then names the wrong node for two of
  // its coefficients: on one process the entry-by-entry check ends the run.
  Grid grid([](double x, double) { return 6 + x / 10; }, 3, zero_eta);
  int i = 0;
  for (int n = 1; n <= g::np && !i; ++n)
    if (interior_node(n)) i = n;
  ASSERT_GT(i, 0);
  std::swap(g::indnd(1, i), g::indnd(2, i));
  EXPECT_NE(abort_message([] { nonhydro_matrix(); }).find("MAIN: qmatr not symmetric:"),
            std::string::npos);
}

TEST(NonHydro, InterimVelocityFollowsTheVerticalMomentumUpToTheSurface) {
  // No viscosity, a flat bed of depth H and qnon = s z: every free row of
  // the consistent mass system M w = M w0 - dt (dq/dz integrated against
  // the level's hat function) is solved by w = w0 - dt s.  With
  // w0 = a (z + H) + dt s the solution meets the bed condition w = 0, so
  // the interim velocity is a (z + H) at every level, the surface included
  // (a fixed surface value would ignore the pressure of the top layer).
  const double depth = 10, a = 2e-4, s = 0.05;
  Grid grid([&](double, double) { return depth; }, 5, zero_eta);
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) g::qnon(k, i) = s * g::znl(k, i);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = a * (g::ze(k, e) + depth) + g::dt * s;
  nonhydro_interim_w(1);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k)
      EXPECT_NEAR(g::we(k, e), a * (g::ze(k, e) + depth), 1e-13) << e << " " << k;
  EXPECT_NEAR(g::we(g::nvrt, 1), a * depth, 1e-13);
}

TEST(NonHydro, SurfaceVelocityWeighsBothElevationsAndThePreviousVelocity) {
  // The kinematic surface condition theta w + (1 - theta) w0 =
  // (eta2 - eta1) / dt + u . (theta grad eta2 + (1 - theta) grad eta1),
  // on linear elevations (exact gradients, element means at the centroid),
  // a uniform flow and a previous surface velocity w0, with no pressure
  // correction.
  struct Case {
    double theta, w0;
  };
  const double u = 0.2, v = -0.1;
  const double a1 = 2e-3, b1 = -1e-3, c1 = 0.01;  // eta1 = c1 + a1 x + b1 y
  const double a2 = 3e-3, b2 = 5e-4, c2 = 0.02;   // eta2 = c2 + a2 x + b2 y
  for (const Case& c : {Case{1, 1e-3}, Case{0.6, 1e-3}, Case{0.8, -4e-3}}) {
    Grid grid([](double x, double) { return 6 + x / 10; }, 4,
              [&](double x, double y) { return c2 + a2 * x + b2 * y; });
    for (int i = 1; i <= g::npa; ++i) g::eta1(i) = c1 + a1 * g::xnd(i) + b1 * g::ynd(i);
    g::thetai = c.theta;
    g::su2 = u;
    g::sv2 = v;
    g::we = c.w0;
    nonhydro_interim_w(1);  // keeps w0
    g::qhat = 0.0;
    nonhydro_correct(1);
    const double th = c.theta;
    for (int e = 1; e <= g::nea; ++e) {
      const double x = g::xctr(e), y = g::yctr(e);
      const double deta = (c2 + a2 * x + b2 * y) - (c1 + a1 * x + b1 * y);
      const double want = ((th * a2 + (1 - th) * a1) * u + (th * b2 + (1 - th) * b1) * v +
                           deta / g::dt - (1 - th) * c.w0) /
                          th;
      EXPECT_NEAR(g::we(g::nvrt, e), want, 1e-14) << "theta " << th << " element " << e;
      // The bed condition on the sloping bed: w = -u dh/dx.
      EXPECT_NEAR(g::we(g::kbe(e), e), -u / 10, 1e-14) << e;
    }
  }
}

TEST(NonHydro, MovingBedVelocityAtTheBed) {
  // The analytic moving bed (imm 2) moves at (-1, 0, 0) m/s.  Over the bed
  // deepening by 1/10 in x its vertical velocity is 0 however the water
  // flows along the slope, where a fixed bed asks w = -u dh/dx; through the
  // bed surface, of upward normal (0.1, 0, 1) / |.|, it carries the volume
  // -(-1)(0.1) A / |.| = 0.1 area out of the bottom prism per second.
  struct Case {
    int imm;
    double wbed;
  };
  const double u = 0.2;
  for (const Case& c : {Case{0, -u / 10}, Case{2, 0.0}}) {
    Grid grid([](double x, double) { return 6 + x / 10; }, 4, zero_eta);
    g::imm = c.imm;
    g::su2 = u;
    nonhydro_interim_w(1);
    for (int e = 1; e <= g::nea; ++e) EXPECT_NEAR(g::we(1, e), c.wbed, 1e-14) << c.imm;
    g::qhat = 0.0;
    nonhydro_correct(1);
    for (int e = 1; e <= g::nea; ++e) EXPECT_NEAR(g::we(1, e), c.wbed, 1e-14) << c.imm;

    // Still water, no vertical velocity: only the bed's motion is divergent.
    g::su2 = 0.0;
    g::we = 0.0;
    nonhydro_divergence();
    for (int e = 1; e <= g::nea; ++e) {
      const double dz = g::ze(2, e) - g::ze(1, e);
      EXPECT_NEAR(g::hp_int(2, e, 1), c.imm == 2 ? 0.1 / dz : 0.0, 1e-13) << c.imm << " " << e;
      for (int k = 3; k <= g::nvrt; ++k) EXPECT_NEAR(g::hp_int(k, e, 1), 0, 1e-15);
    }

    // Continuity then lowers the still water with the falling bed, at
    // 0.1 m/s above the bed, while the bed level keeps the vertical bed
    // velocity 0; the vertical fluxes follow, less the settling.
    g::inu_elev = g::inu_uv = 0;
    g::bdef1 = 0.0;
    g::bdef2 = 0.0;
    g::wsett = 0.0;
    ASSERT_GE(g::ntracers, 1);
    g::wsett(1) = 1e-3;
    step_vertical_velocity(1);
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= g::nvrt; ++k) {
        const double w = c.imm == 2 && k > 1 ? -0.1 : 0.0;
        EXPECT_NEAR(g::we(k, e), w, 1e-13) << c.imm << " " << e << " " << k;
        for (int m = 1; m <= g::ntracers; ++m) {
          const double flux = (c.imm == 2 ? -0.1 : 0.0) * g::area(e) -
                              g::area(e) * (m == 1 ? 1e-3 : 0.0);
          EXPECT_NEAR(g::flux_adv_vface(k, m, e), flux, 1e-10) << c.imm << " " << e << " " << k;
        }
      }
  }
}

TEST(NonHydro, MovingBedSetsTheDepthsAfterTheStep) {
  // After the step the analytic moving bed gives every node the depth
  // min(7 - (x + t), 1) at t = it dt, and the sides and elements follow.
  Grid grid([](double x, double) { return 6 + x / 10; }, 4, zero_eta);
  g::imm = 2;
  g::dt = 0.5;
  g::iflux = 0;
  g::ibcc_mean = 0;
  g::ihot = 1;
  g::inunfl = 0;
  g::iths_main = 0;
  g::bdef1 = 0.7;
  g::bdef2 = 0.2;
  g::tr_nd = 10.0;
  g::tr_el = 10.0;
  const int it = 3;
  step_bed_levels(it);
  for (int i = 1; i <= g::npa; ++i) {
    const double want = std::min(7 - (g::xnd(i) + it * 0.5), 1.0);
    EXPECT_NEAR(g::dp(i), want, 1e-14) << i;
    EXPECT_NEAR(g::hmod(i), std::min(want, g::h_s), 1e-14) << i;
    EXPECT_EQ(g::bdef1(i), 0.2);
  }
  for (int j = 1; j <= g::nsa; ++j)
    EXPECT_NEAR(g::dps(j), (g::dp(g::isidenode(1, j)) + g::dp(g::isidenode(2, j))) / 2, 1e-14);
  for (int e = 1; e <= g::nea; ++e) {
    double m = 1e30;
    for (int j = 1; j <= 3; ++j) m = std::min(m, std::min(7 - (g::xnd(g::elnode(j, e)) + 1.5), 1.0));
    EXPECT_NEAR(g::dpe(e), m, 1e-14) << e;
  }
}

TEST(UpwindMomentum, UniformFlowIsKeptAtEverySide) {
  // A uniform flow has no upstream difference anywhere: the walls and the
  // open boundary included, every side keeps its velocity.
  Grid grid([](double x, double y) { return 6 + x / 10 + y / 30; }, 4, eta_tilt);
  g::su2 = 0.3;
  g::sv2 = -0.12;
  g::sdbt = 99.0;
  g::bcc = 5.0;
  step_upwind_momentum(1);
  int open = 0, land = 0;
  for (int j = 1; j <= g::ns; ++j) {
    open += g::isbs(j) > 0;
    land += g::isbs(j) == -1;
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::sdbt(1, k, j), 0.3, 1e-14) << j << " " << k;
      EXPECT_NEAR(g::sdbt(2, k, j), -0.12, 1e-14) << j << " " << k;
    }
  }
  EXPECT_GT(open, 0);
  EXPECT_GT(land, 0);
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::bcc(1, k, i), 0);
}

TEST(UpwindMomentum, AdvectedValuesStayWithinTheOldRange) {
  // A rough field, fast enough for Courant numbers well above 1 near the
  // walls: every new side value lies between the smallest and the largest
  // old value (a grid-scale mode cannot grow), at every side.
  const std::vector<double> speeds = {0.05, 3.0, 40.0};
  for (const double speed : speeds) {
    Grid grid([](double x, double y) { return 6 + x / 10 + y / 30; }, 4, eta_tilt);
    double lo = 1e30, hi = -1e30;
    for (int j = 1; j <= g::nsa; ++j)
      for (int k = 1; k <= g::nvrt; ++k) {
        g::su2(k, j) = speed * std::sin(1.7 * j + 0.3 * k);
        g::sv2(k, j) = speed * std::cos(2.3 * j - 0.5 * k);
        lo = std::min({lo, g::su2(k, j), g::sv2(k, j)});
        hi = std::max({hi, g::su2(k, j), g::sv2(k, j)});
      }
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = 1e-3 * speed * std::sin(e + k);
    g::dt = 100;
    step_upwind_momentum(1);
    for (int j = 1; j <= g::ns; ++j)
      for (int k = g::kbs(j); k <= g::nvrt; ++k)
        for (int c = 1; c <= 2; ++c) {
          EXPECT_GE(g::sdbt(c, k, j), lo - 1e-12 * speed) << speed << " " << j << " " << k;
          EXPECT_LE(g::sdbt(c, k, j), hi + 1e-12 * speed) << speed << " " << j << " " << k;
        }
  }
}

TEST(UpwindMomentum, DryNodesAndSidesHoldZero) {
  Grid grid([](double x, double) { return 6 + x / 10; }, 4, zero_eta);
  g::su2 = 0.3;
  g::sv2 = 0.1;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = 1e-3 * k;
  // Dry the ball of an interior node, with the node and the ball's sides.
  int dry = 0;
  for (int i = 1; i <= g::np && !dry; ++i)
    if (interior_node(i)) dry = i;
  ASSERT_GT(dry, 0);
  g::idry(dry) = 1;
  for (int m = 1; m <= g::nne(dry); ++m) {
    const int e = g::indel(m, dry);
    g::idry_e(e) = 1;
    for (int j = 1; j <= 3; ++j) g::idry_s(g::elside(j, e)) = 1;
  }
  step_upwind_momentum(1);
  for (int k = 1; k <= g::nvrt; ++k) {
    EXPECT_EQ(g::bcc(1, k, dry), 0);
    EXPECT_EQ(g::bcc(2, k, dry), 0);
  }
  int wet = 0;
  for (int j = 1; j <= g::ns; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      if (g::idry_s(j)) {
        EXPECT_EQ(g::sdbt(1, k, j), 0);
        EXPECT_EQ(g::sdbt(2, k, j), 0);
      } else {
        wet += g::sdbt(1, k, j) != 0;
      }
    }
  EXPECT_GT(wet, 0);
}

TEST(UpwindMomentum, ShearedFlowTakesTheUpstreamValue) {
  const double depth = 10;
  struct Case {
    const char* what;
    std::function<double(double, double)> u, w;  // of (x, z)
    std::function<double(int, double)> upstream;  // of (side, z)
    double tol;
  };
  const double b = 0.02, wv = 1e-3, c = 2e-3, dt = 10;
  const std::vector<Case> cases = {
      {"vertical shear carried up", [=](double, double z) { return 0.1 + b * z; },
       [=](double, double) { return wv; },
       [=](int j, double z) {
         // Nothing comes up through the bed: the bed level keeps its value.
         return z == g::zs(g::kbs(j), j) ? 0.1 + b * z : 0.1 + b * (z - wv * dt);
       },
       1e-14},
      // u = c x gains -c^2 x dt; the first-order upstream differences on the
      // 10 m right triangles give -kappa c^2 dt (x - 2.5) at a side with its
      // midpoint at x, kappa = 1.5 across x, 0.5 along x, 1 on the diagonal
      // (worked by hand from the side volumes; kappa averages to 1).  The
      // upwelling meets no vertical shear.
      {"horizontal stretching with its upwelling", [=](double x, double) { return c * x; },
       [=](double, double z) { return -c * (z + depth); },
       [=](int j, double) {
         const double x = g::xcj(j);
         const int n1 = g::isidenode(1, j), n2 = g::isidenode(2, j);
         const bool across = g::xnd(n1) == g::xnd(n2), along = g::ynd(n1) == g::ynd(n2);
         const double kappa = across ? 1.5 : along ? 0.5 : 1.0;
         return c * x - kappa * c * c * dt * (x - 2.5);
       },
       1e-14},
  };
  for (const auto& cs : cases) {
    Grid grid([&](double, double) { return depth; }, 5, zero_eta);
    for (int j = 1; j <= g::nsa; ++j)
      for (int k = 1; k <= g::nvrt; ++k) g::su2(k, j) = cs.u(g::xcj(j), g::zs(k, j));
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = cs.w(g::xctr(e), g::ze(k, e));
    step_upwind_momentum(1);
    for (int j = 1; j <= g::ns; ++j) {
      if (!interior_node(g::isidenode(1, j)) || !interior_node(g::isidenode(2, j))) continue;
      for (int k = 1; k <= g::nvrt; ++k) {
        EXPECT_NEAR(g::sdbt(1, k, j), cs.upstream(j, g::zs(k, j)), cs.tol)
            << cs.what << " side " << j << " level " << k;
        EXPECT_NEAR(g::sdbt(2, k, j), 0, 1e-15) << cs.what;
      }
    }
  }
}

}  // namespace
}  // namespace talvex::test
