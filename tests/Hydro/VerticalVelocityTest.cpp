//===-- tests/Hydro/VerticalVelocityTest.cpp - w, tracer step, bed and levels -*- C++ -*-===//
/// \file
/// \brief The vertical velocity from continuity against analytic flows
/// (sloping and flat level surfaces, bed motion, settling, dry elements,
/// sponge nudging), the tracer step (a uniform tracer stays uniform; point
/// sources, nudging, solar heating) and the renewal of bed, levels, wet and
/// dry state, densities and depth averages after the step.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/vertical_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// 4 x 3 cells of 10 m (triangles), depth 10 or 5 + x/10.
GlobalTables box_tables(bool sloping) {
  GridDef d = rect_grid(4, 3, 10, 10);
  if (!sloping)
    for (double& h : d.depth) h = 10;
  return build_tables(d);
}

double max_abs_we() {
  double m = 0;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) m = std::max(m, std::fabs(g::we(k, e)));
  return m;
}

// ---------------------------------------------------------------------------
// Vertical velocity
// ---------------------------------------------------------------------------

struct FlowCase {
  const char* name;
  bool sloping;
  double u0, v0, omega;  // u = u0 - omega y, v = v0 + omega x
  double expected_w;      // at every level of every element
};

class ContinuityFlows : public ::testing::TestWithParam<FlowCase> {};

// Fields whose three-dimensional divergence vanishes: the vertical velocity
// is constant in depth and equals the bed value -u.grad(dp), 0 over a flat
// bed or for flow along the depth contours; over the slope the level
// surfaces tilt, which the surface normals must take into account.
TEST_P(ContinuityFlows, GiveTheBedValueAtEveryLevel) {
  const FlowCase c = GetParam();
  ScratchDir dir(std::string("vv_flow_") + c.name);
  const GlobalTables t = box_tables(c.sloping);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  side_velocity([&](double x, double y, int, double& u, double& v) {
    u = c.u0 - c.omega * y;
    v = c.v0 + c.omega * x;
  });
  step_vertical_velocity(1);
  for (int e = 1; e <= g::nea; ++e) {
    ASSERT_EQ(g::kbe(e), 1);
    for (int k = 1; k <= g::nvrt; ++k)
      EXPECT_NEAR(g::we(k, e), c.expected_w, 1e-13) << "element " << e << " level " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, ContinuityFlows,
    ::testing::Values(FlowCase{"rotation_flat", false, 0, 0, 1e-3, 0},
                      FlowCase{"along_contours", true, 0, 0.4, 0, 0},
                      FlowCase{"up_slope", true, 0.3, 0, 0, -0.03},
                      FlowCase{"diagonal_slope", true, -0.2, 0.5, 0, 0.02}),
    [](const auto& info) { return std::string(info.param.name); });

// u = -a (x - 20) over a flat bed of 10 m converges at the rate a: w rises
// linearly from 0 at the bed to a H at the surface, and the vertical fluxes
// are w times the element area, less the settling flux of each tracer.
TEST(VerticalVelocity, ConvergenceGivesTheContinuityProfile) {
  ScratchDir dir("vv_convergence");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  const double a = 2e-3;
  side_velocity([&](double x, double, int, double& u, double& v) {
    u = -a * (x - 20);
    v = 0;
  });
  g::wsett(2) = 1e-3;
  step_vertical_velocity(1);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      const double z = g::ze(k, e), w = a * (z + 10);
      EXPECT_NEAR(g::we(k, e), w, 1e-14) << e << " " << k;
      EXPECT_NEAR(g::flux_adv_vface(k, 1, e), w * g::area(e), 1e-11);
      EXPECT_NEAR(g::flux_adv_vface(k, 2, e), (w - 1e-3) * g::area(e), 1e-11);
    }
  EXPECT_NEAR(g::we(g::nvrt, 1), a * 10, 1e-14);
}

// Still water under a surface that rises by 0.2 m in the step of 100 s:
// the S-levels (sigma -1, -0.75, .., 0 over 10 m) rise with it, level k by
// 0.05 (k - 1) m, so the water passes down through each at
// area x 0.05 (k - 1) / 100 m^3/s relative to the level, while w stays 0.
TEST(VerticalVelocity, RisingLevelsPassThroughStillWater) {
  ScratchDir dir("vv_rising");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::eta2 = 0.2;
  step_vertical_velocity(1);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_EQ(g::we(k, e), 0.0);
      for (int m = 1; m <= 2; ++m)
        EXPECT_NEAR(g::flux_adv_vface(k, m, e), -g::area(e) * 0.05 * (k - 1) / 100, 1e-14)
            << e << " " << k;
    }
}

// A bed lifted by 5 cm in a step of 100 s moves the water at 5e-4 m/s
// through the bed surface; dry elements keep w = 0 and unset fluxes.
TEST(VerticalVelocity, BedMotionAndDryElements) {
  ScratchDir dir("vv_bed");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::bdef1 = 0.01;
  g::bdef2 = 0.06;
  g::idry_e(3) = 1;
  step_vertical_velocity(1);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      if (e == 3) {
        EXPECT_EQ(g::we(k, e), 0.0);
        EXPECT_EQ(g::flux_adv_vface(k, 1, e), -1e34);
      } else {
        EXPECT_NEAR(g::we(k, e), 5e-4, 1e-15);
        EXPECT_NEAR(g::flux_adv_vface(k, 2, e), 5e-4 * g::area(e), 1e-12);
      }
    }
}

// Levels below the bottom of a wet element keep w = 0 and unset fluxes; a
// face below a side's bottom level carries nothing.
TEST(VerticalVelocity, LevelsBelowTheBottomStayUnset) {
  ScratchDir dir("vv_raised");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  // Element 1 with bottom level 2 (its sides too): a flat column of four
  // layers under a uniform flow.
  g::kbe(1) = 2;
  for (int j = 1; j <= 3; ++j) g::kbs(g::elside(j, 1)) = 2;
  for (int j = 1; j <= 3; ++j) g::kbp(g::elnode(j, 1)) = 2;
  side_velocity([](double, double, int, double& u, double& v) { u = 0.2, v = -0.1; });
  step_vertical_velocity(1);
  EXPECT_EQ(g::we(1, 1), 0.0);
  EXPECT_EQ(g::flux_adv_vface(1, 1, 1), -1e34);
  for (int k = 2; k <= g::nvrt; ++k) {
    EXPECT_NEAR(g::we(k, 1), 0.0, 1e-14);
    EXPECT_NEAR(g::flux_adv_vface(k, 1, 1), 0.0, 1e-11);
  }
}

TEST(VerticalVelocity, SpongeNudgingOfElevationAndVelocity) {
  ScratchDir dir("vv_sponge");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::eta2 = 0.4;
  g::su2 = 1.0;
  g::sv2 = -2.0;
  g::elev_nudge = 0.0;
  g::uv_nudge = 0.0;
  g::elev_nudge(1) = 0.5 / g::dt;
  g::uv_nudge(2) = 0.5 / g::dt;
  g::inu_elev = g::inu_uv = 1;
  step_vertical_velocity(1);
  EXPECT_DOUBLE_EQ(g::eta2(1), 0.2);
  EXPECT_DOUBLE_EQ(g::eta2(2), 0.4);
  for (int j = 1; j <= g::nsa; ++j) {
    const int touches = (g::isidenode(1, j) == 2) + (g::isidenode(2, j) == 2);
    const double c = touches ? 0.75 : 1.0;
    EXPECT_DOUBLE_EQ(g::su2(3, j), c) << j;
    EXPECT_DOUBLE_EQ(g::sv2(1, j), -2 * c) << j;
  }
}

TEST(VerticalVelocity, BrokenElementsEndTheRun) {
  ScratchDir dir("vv_errors");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::kbe(2) = 0;
  EXPECT_TRUE(begins_with(abort_message([] { step_vertical_velocity(1); }), "Impossible 95"));
  g::kbe(2) = 1;
  g::area(4) = -g::area(4);
  const std::string msg = abort_message([] { step_vertical_velocity(1); });
  EXPECT_TRUE(begins_with(msg, "Zero area:")) << msg;
  std::istringstream in(msg.substr(msg.find(':') + 1));
  int ie = 0, k = 0;
  in >> ie >> k;
  EXPECT_EQ(ie, 4);
  EXPECT_EQ(k, 1);
}

// ---------------------------------------------------------------------------
// Tracer step
// ---------------------------------------------------------------------------

// A closed box of nx x ny cells of 1 m, 10 m deep.
GlobalTables flat_box(int nx, int ny) {
  GridDef d = closed_box(nx, ny);
  for (double& h : d.depth) h = 10;
  return build_tables(d);
}

void tracer_grid(const GlobalTables& t) {
  vertical_grid(t, std::vector<int>(t.ne, 0), 0, 20);
  g::ibc = 0;
  g::ihconsv = 0;
  g::if_source = 0;
  g::inu_tr = 0;
  g::difnum_max_l2 = 0;
}

void fill_uniform(double a, double b) {
  for (int e = 1; e <= g::nea2; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::tr_el(1, k, e) = a, g::tr_el(2, k, e) = b;
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) g::tr_nd(1, k, i) = a, g::tr_nd(2, k, i) = b;
}

class UniformTracer : public ::testing::TestWithParam<int> {};

TEST_P(UniformTracer, StaysUniformUnderTheStep) {
  ScratchDir dir("tr_uniform_" + std::to_string(GetParam()));
  const GlobalTables t = flat_box(4, 3);
  t.write_hgrid();
  tracer_grid(t);
  // Layered flow: each layer converges or diverges, the column as a whole
  // does not, so w is non-zero inside and 0 at the surface; no flow
  // through the walls at x = 0 and 4.
  static const double c[kVertLevels] = {1, 1, 0, -1, -1};
  side_velocity([](double x, double, int k, double& u, double& v) {
    u = 0.01 * c[k - 1] * std::sin(2 * M_PI * x / 4);
    v = 0;
  });
  g::itr_met = GetParam();
  step_vertical_velocity(1);
  ASSERT_GT(max_abs_we(), 1e-4);
  fill_uniform(12.5, 31.0);
  step_tracers(1);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::tr_el(1, k, e), 12.5, 1e-11) << e << " " << k;
      EXPECT_NEAR(g::tr_el(2, k, e), 31.0, 1e-11) << e << " " << k;
    }
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_NEAR(g::tr_nd(1, k, i), 12.5, 1e-11);
  EXPECT_GE(g::difnum_max_l2, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, UniformTracer, ::testing::Values(1, 2, 3));

// A source with one concentration unset mixes only the other tracer into
// the bottom prism; nudging toward the initial state relaxes by f; levels
// below the bottom and the nodes then follow.
TEST(TracerStep, SourcesNudgingAndNodeValues) {
  ScratchDir dir("tr_sources");
  const GlobalTables t = flat_box(2, 2);
  t.write_hgrid();
  tracer_grid(t);
  g::itr_met = 0;  // no transport: the source and nudging steps alone
  fill_uniform(10, 20);
  g::if_source = 1;
  g::vsource.allocate(g::nea);
  g::msource.allocate(g::ntracers, g::nea);
  g::vsource = 0.0;
  // Element 1: the source volume of a step equals its bottom prism (r = 1).
  const double vol = (g::ze(2, 1) - g::ze(1, 1)) * g::area(1);
  g::vsource(1) = vol / g::dt;
  g::msource(1, 1) = 30;
  g::msource(2, 1) = -9999;
  step_tracers(1);
  EXPECT_DOUBLE_EQ(g::tr_el(1, 2, 1), 20.0);
  EXPECT_DOUBLE_EQ(g::tr_el(2, 2, 1), 20.0);
  EXPECT_DOUBLE_EQ(g::tr_el(1, 1, 1), 20.0);  // below the bottom: the bottom prism
  EXPECT_DOUBLE_EQ(g::tr_el(1, 3, 1), 10.0);

  // Nudging of module 1 toward tr_nd0 = 0 at a quarter per step.
  fill_uniform(10, 20);
  g::if_source = 0;
  g::tr_nd0 = 0.0;
  g::inu_tr(1) = 1;
  g::tr_nudge = 0.0;
  for (int i = 1; i <= g::npa; ++i) g::tr_nudge(1, i) = 0.25 / g::dt;
  step_tracers(2);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      EXPECT_DOUBLE_EQ(g::tr_el(1, k, e), 7.5);
      EXPECT_DOUBLE_EQ(g::tr_el(2, k, e), 20.0);
    }
  EXPECT_DOUBLE_EQ(g::tr_nd(1, 3, 5), 7.5);
  g::tr_nudge(1, 1) = 4 / g::dt;  // the mean over element 1 exceeds 1
  EXPECT_TRUE(begins_with(abort_message([] { step_tracers(3); }),
                          "Nudging factor out of bound (2):"));
  g::inu_tr(1) = 0;
}

// The heat budget puts the surface flux into flx_sf and the absorbed share
// of the solar radiation of each prism into bdy_frc (temperature only);
// water types 2 and 5 at one element use type 5.
TEST(TracerStep, SolarHeatingByWaterType) {
  ScratchDir dir("tr_solar");
  const GlobalTables t = flat_box(2, 2);
  t.write_hgrid();
  tracer_grid(t);
  g::itr_met = 0;
  fill_uniform(10, 20);
  g::ihconsv = 1;
  g::sflux = 418.4;
  g::srad = 500.0;
  g::iwater_type = 2;
  const int e = 1;
  g::iwater_type(g::elnode(2, e)) = 5;
  // Capture the sources before the transport would use them: run with no
  // transport and read them back.
  step_tracers(1);
  EXPECT_DOUBLE_EQ(g::flx_sf(1, e), 418.4 / 1000 / 4184);
  EXPECT_EQ(g::flx_sf(2, e), 0.0);
  const double r = 0.78f, d1 = 1.4f, d2 = 7.9f;
  auto irr = [&](double d) { return 500 * (r * std::exp(-d / d1) + (1 - r) * std::exp(-d / d2)); };
  for (int k = 2; k <= g::nvrt; ++k) {
    const double dtop = g::ze(g::nvrt, e) - g::ze(k, e), dbot = g::ze(g::nvrt, e) - g::ze(k - 1, e);
    EXPECT_NEAR(g::bdy_frc(1, k, e), (irr(dtop) - irr(dbot)) / 1000 / 4184 / (dbot - dtop), 1e-18);
    EXPECT_EQ(g::bdy_frc(2, k, e), 0.0);
  }
  g::iwater_type(g::elnode(1, e)) = 8;
  EXPECT_TRUE(begins_with(abort_message([] { step_tracers(2); }), "Unknown water type (3)"));
  g::ihconsv = 0;
}

// ---------------------------------------------------------------------------
// Bed, levels, nodal velocities and density
// ---------------------------------------------------------------------------

// Strip of 6 x 2 cells of 10 m with depth x/10 - 2.5: with the surface at 0
// the nodes at x <= 20 are land; a rise of the surface to 1 m floods the
// nodes at x = 20, those at x <= 10 stay dry.
GlobalTables strip_tables() {
  GridDef d = rect_grid(6, 2, 10, 10);
  for (std::size_t i = 0; i < d.x.size(); ++i) d.depth[i] = d.x[i] / 10 - 2.5;
  return build_tables(d);
}

TEST(BedLevels, SurfaceRiseRenewsWetDryLevelsAndDensities) {
  ScratchDir dir("bl_rise");
  const GlobalTables t = strip_tables();
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  for (int i = 1; i <= g::npa; ++i) ASSERT_EQ(g::idry(i), g::xnd(i) <= 20 ? 1 : 0) << i;
  g::iflux = 0;
  g::ibcc_mean = 0;
  g::ihot = 1;
  fill_uniform(10, 30);
  g::su2 = 0.3;
  g::sv2 = -0.1;
  g::dav_maxmag = -1.0;
  g::dav_max = 0.0;
  g::bdef2 = 0.0;
  g::bdef1 = 0.7;  // becomes bdef2
  g::eta2 = 1.0;
  step_bed_levels(1);
  for (int i = 1; i <= g::npa; ++i) {
    const bool dry = g::xnd(i) <= 10;
    EXPECT_EQ(g::idry(i), dry ? 1 : 0) << "node " << i;
    EXPECT_EQ(g::bdef1(i), 0.0);
    if (dry) {
      for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::prho(k, i), -99.0);
      EXPECT_EQ(g::dav(1, i), 0.0);
      EXPECT_EQ(g::dav_maxmag(i), -1.0);
      continue;
    }
    const double h = 1 + g::dp(i);
    EXPECT_DOUBLE_EQ(g::znl(g::nvrt, i), 1.0);
    EXPECT_NEAR(g::znl(g::kbp(i), i), -g::dp(i), 1e-12);
    EXPECT_GT(g::prho(1, i), 1000.0);
    EXPECT_NEAR(g::dav(1, i), 0.3, 1e-12) << i << " " << h;
    EXPECT_NEAR(g::dav(2, i), -0.1, 1e-12);
    EXPECT_NEAR(g::dav_maxmag(i), std::hypot(0.3, 0.1), 1e-12);
  }
  for (int e = 1; e <= g::nea; ++e) {
    double xc = g::xctr(e);
    const bool dry = xc < 20;  // elements with a node at x <= 10
    EXPECT_EQ(g::idry_e(e), dry ? 1 : 0) << "element " << e;
    EXPECT_EQ(g::erho(1, e), dry ? -99.0 : g::erho(1, e));
    if (!dry) {
      EXPECT_GT(g::erho(g::nvrt, e), 1000.0);
    }
  }
  for (int k = 1; k <= g::nvrt; ++k)
    for (int e = 1; e <= g::nea; ++e) EXPECT_EQ(g::rho_mean(k, e), 0.0);
}

// imm = 1: the depth is the start depth less the deformation of the step;
// side and element depths and the S-transition depth follow.
TEST(BedLevels, BedDeformationSetsTheDepths) {
  ScratchDir dir("bl_bdef");
  const GlobalTables t = box_tables(true);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::iflux = 0;
  g::ibcc_mean = 0;
  g::ihot = 1;
  fill_uniform(10, 30);
  g::imm = 1;
  for (int i = 1; i <= g::npa; ++i) g::bdef2(i) = 0.01 * g::xnd(i);
  g::hmod = -5.0;
  step_bed_levels(1);
  for (int i = 1; i <= g::npa; ++i) {
    EXPECT_DOUBLE_EQ(g::dp(i), g::dp00(i) - 0.01 * g::xnd(i));
    EXPECT_DOUBLE_EQ(g::hmod(i), std::min(g::dp(i), g::h_s));
    EXPECT_EQ(g::bdef1(i), g::bdef2(i));
    EXPECT_NEAR(g::znl(1, i), -g::dp(i), 1e-12);
  }
  for (int j = 1; j <= g::nsa; ++j)
    EXPECT_DOUBLE_EQ(g::dps(j), (g::dp(g::isidenode(1, j)) + g::dp(g::isidenode(2, j))) / 2);
  for (int e = 1; e <= g::nea; ++e) {
    double m = 1e9;
    for (int j = 1; j <= 3; ++j) m = std::min(m, g::dp(g::elnode(j, e)));
    EXPECT_EQ(g::dpe(e), m);
  }
  g::imm = 0;
}

// The tracer totals of a flat box of 40 x 30 x 10 m: one record per step,
// time in days, then the mass of each tracer.
TEST(BedLevels, TracerTotalsRecord) {
  ScratchDir dir("bl_totals");
  const GlobalTables t = box_tables(false);
  t.write_hgrid();
  vertical_grid(t, std::vector<int>(t.ne, 0));
  g::iflux = 1;
  g::ibcc_mean = 0;
  g::ihot = 1;
  fill_uniform(2, 30);
  step_bed_levels(1000);
  fio::close(25);
  std::istringstream in(read_file("fort.25"));
  double day = 0, t1 = 0, t2 = 0;
  in >> day >> t1 >> t2;
  EXPECT_NEAR(day, 1000 * 100 / 86400.0, 1e-6);
  EXPECT_NEAR(t1, 2 * 12000.0, 1e-8);
  EXPECT_NEAR(t2, 30 * 12000.0, 1e-7);
  g::iflux = 0;
}

}  // namespace
}  // namespace talvex::test
