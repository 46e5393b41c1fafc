//===-- tests/Hydro/TurbulenceTest.cpp - vertical mixing and horizontal viscosity -*- C++ -*-===//
/// \file
/// \brief The turbulence closures of the step on columns of a small grid:
/// the constant closures keep set-up's mixing, the Richardson-number law
/// against its formula for a known shear and stratification, the
/// two-equation closure relaxing a neutral channel toward a log-law eddy
/// viscosity within its limits; and the horizontal viscosity of uniform,
/// linear and quadratic side fields against their discrete values on a
/// regular grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/levels_grid.h"
#include "Hydro/surface_fixture.h"
#include "Hydro/talvex_init/property_fields.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// What the step wrote to the run log (unit 16, "fort.16" in a test).
std::string run_log() {
  fio::flush(16);
  return read_file("fort.16");
}

// ---------------------------------------------------------------------------
// Columns: the 3 x 3 square grid, every node wet with nlev evenly spaced
// levels from -dp to 0 at rest.
// ---------------------------------------------------------------------------

class Columns : public ::testing::Test {
 protected:
  ScratchDir dir{"turbulence"};

  void build(int nlev, const std::vector<double>& depth) {
    std::vector<Node> nodes = square9_nodes(1);
    for (int i = 0; i < 9; ++i) nodes[i].dp = depth[i];
    build_serial_grid(nodes, square9_tris(), nlev);
    g::dt = 30;
    g::ifort12 = 0;
    g::idry = 0;
    g::eta2 = 0.0;
    g::kbp = 1;
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= nlev; ++k) g::znl(k, i) = -g::dp(i) * (nlev - k) / (nlev - 1);
    g::uu2 = 0.0;
    g::vv2 = 0.0;
    g::prho = 1000.0;
    g::tau = 0.0;
    g::cdp = 0.0;
  }
  void build(int nlev, double depth) { build(nlev, std::vector<double>(9, depth)); }

  /// Set-up's start of the two-equation closure.
  void start_gls(const std::string& mid, const std::string& stab, double dmin, double dmax) {
    g::itur = 3;
    g::mid = mid;
    g::stab = stab;
    g::h0 = 0.01;
    g::xlsc0 = 0.1;
    set_closure_constants(mid, stab);
    for (int i = 1; i <= g::npa; ++i) {
      g::diffmin(i) = dmin;
      g::diffmax(i) = dmax;
      g::xlmin2(i) = 2 * g::q2min * 0.1 * std::max(g::h0, g::dp(i));
      for (int k = 1; k <= g::nvrt; ++k) g::q2(k, i) = g::q2min, g::xl(k, i) = g::xlmin2(i);
    }
    g::dfv = 0.0;
    g::dfh = 0.0;
    g::dfq1 = 0.0;
    g::dfq2 = 0.0;
  }
};

TEST_F(Columns, ConstantClosuresKeepTheSetUpMixing) {
  for (int itur : {-2, -1, 0, 1}) {
    build(5, 10);
    g::itur = itur;
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= g::nvrt; ++k) {
        g::dfv(k, i) = 1e-3 * i + 1e-5 * k;
        g::dfh(k, i) = 2e-4 * i - 1e-6 * k;
        g::uu2(k, i) = 0.1 * k;  // a shear that a closure would feel
      }
    const auto v = g::dfv, h = g::dfh;
    step_turbulence(1);
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= g::nvrt; ++k) {
        EXPECT_EQ(g::dfv(k, i), v(k, i)) << "itur " << itur;
        EXPECT_EQ(g::dfh(k, i), h(k, i)) << "itur " << itur;
      }
  }
}

TEST_F(Columns, RichardsonClosureFollowsItsLawAndDepthBounds) {
  // Nodes at the shallow limit, between the limits and beyond the deep one.
  const double h1 = 5, h2 = 20;
  build(5, {5, 12.5, 30, 5, 12.5, 30, 5, 12.5, 30});
  g::itur = 2;
  g::h1_pp = h1, g::h2_pp = h2;
  g::vdmax_pp1 = 1e-2, g::vdmax_pp2 = 5e-2;
  g::vdmin_pp1 = 1e-5, g::vdmin_pp2 = 3e-5;
  g::tdmin_pp1 = 2e-6, g::tdmin_pp2 = 6e-6;
  const double shear = 0.02, drho_dz = -0.02;  // stable: denser below
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) {
      const double z = g::znl(k, i);
      g::uu2(k, i) = 0.3 + 0.6 * shear * z;  // |du/dz, dv/dz| = shear
      g::vv2(k, i) = -0.8 * shear * z;
      g::prho(k, i) = 1010 + drho_dz * z;
    }
  g::idry(9) = 1;
  g::dfv = 7.0;
  step_turbulence(1);

  struct Bounds {
    double vmax, vmin, tmin;
  };
  auto bounds = [&](double d) -> Bounds {
    if (d <= h1) return {1e-2, 1e-5, 2e-6};
    if (d >= h2) return {5e-2, 3e-5, 6e-6};
    return {3e-2, 2e-5, 4e-6};  // 12.5 m lies halfway
  };
  const double ri = -(drho_dz / 1000 + 4.36e-6) * 9.81 / (shear * shear);
  ASSERT_GT(ri, 0);
  for (int i = 1; i <= 8; ++i) {
    const Bounds b = bounds(g::dp(i));
    for (int k = 1; k <= g::nvrt; ++k) {
      // Bed and surface see no stratification: Ri = 0 there.
      const double r = (k == 1 || k == g::nvrt) ? 0 : ri;
      const double v = b.vmax / ((1 + 5 * r) * (1 + 5 * r)) + b.vmin;
      EXPECT_NEAR(g::dfv(k, i), v, 1e-11 * v) << i << " " << k;
      EXPECT_NEAR(g::dfh(k, i), v / (1 + 5 * r) + b.tmin, 1e-11 * v) << i << " " << k;
    }
  }
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::dfv(k, 9), 0) << "dry node keeps 0";
  EXPECT_NE(run_log().find("done turbulence closure (PP)..."), std::string::npos);

  g::prho(1, 2) = -99;
  EXPECT_EQ(abort_message([] { step_turbulence(1); }), "Impossible dry 1");
}

TEST_F(Columns, LengthScaleClosureAtDryAndSingleLayerNodes) {
  build(2, 4);
  start_gls("KE", "KC", 1e-6, 1e-1);
  g::idry(3) = 1;
  g::uu2 = 0.5;
  step_turbulence(1);
  for (int i : {1, 3})
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(g::q2(k, i), g::q2min);
      EXPECT_EQ(g::xl(k, i), g::xlmin2(i));
      for (const auto* a : {&g::dfv, &g::dfh, &g::dfq1, &g::dfq2}) EXPECT_EQ((*a)(k, i), 1e-6);
    }
}

// A neutral open channel of depth H driven by a fixed logarithmic current
// of friction velocity ustar: the two-equation closures settle to an eddy
// viscosity of the log-law's order, kappa ustar d, near the bed and to a
// profile that peaks inside the column.
TEST_F(Columns, NeutralChannelRelaxesTowardLogLawViscosity) {
  const double depth = 10, ustar = 0.05, z0 = 0.002, kappa = 0.4;
  const int nlev = 21;
  struct Case {
    const char* mid;
    const char* stab;
  };
  for (const Case c : {Case{"KE", "KC"}, Case{"KE", "GA"}, Case{"KW", "KC"}, Case{"UB", "KC"},
                       Case{"KL", "KC"}, Case{"MY", "GA"}}) {
    SCOPED_TRACE(std::string(c.mid) + "/" + c.stab);
    build(nlev, depth);
    start_gls(c.mid, c.stab, 1e-6, 1.0);
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= nlev; ++k)
        g::uu2(k, i) = ustar / kappa * std::log((g::znl(k, i) + depth + z0) / z0);
    const double ub = g::uu2(2, 1);
    g::cdp = ustar * ustar / (ub * ub);
    for (int it = 1; it <= 2000; ++it) step_turbulence(it);

    const int i = 5;
    double peak = 0;
    int kpeak = 0;
    for (int k = 1; k <= nlev; ++k) {
      EXPECT_GE(g::q2(k, i), g::q2min);
      EXPECT_GE(g::xl(k, i), g::xlmin2(i));
      for (const auto* a : {&g::dfv, &g::dfh, &g::dfq1, &g::dfq2}) {
        EXPECT_GE((*a)(k, i), 1e-6);
        EXPECT_LE((*a)(k, i), 1.0);
      }
      if (g::dfv(k, i) > peak) peak = g::dfv(k, i), kpeak = k;
    }
    // Above the bed cell's fixed energy and length, up to three quarters of
    // the depth: within a factor 2.5 of the parabolic kappa ustar d (1 - d/H).
    for (int k = 4; k <= 16; ++k) {
      const double d = g::znl(k, i) + depth;
      const double ref = kappa * ustar * d * (1 - d / depth);
      EXPECT_GT(g::dfv(k, i), ref / 2.5) << "level " << k;
      EXPECT_LT(g::dfv(k, i), ref * 2.5) << "level " << k;
    }
    EXPECT_GT(kpeak, 3);
    EXPECT_LT(kpeak, nlev - 1);
    // The bed energy follows the friction velocity.
    EXPECT_NEAR(g::q2(1, i), 0.5 * static_cast<double>(6.507369f) * ustar * ustar, 1e-12);
    EXPECT_EQ(g::q2(nlev, i), g::q2min);  // calm surface
  }
}

// One step of the two-equation closure on a column of four levels
// (z = -6, -4, -2, 0) with uniform old values: the systems have rows for
// levels 2, 3 and 4 built from the two layers above level 2, free end rows
// for the energy and the wall-law flux rows for psi.  Two equal layers make
// the energy solution uniform, rhs / (diagonal + coupling) of one layer; psi
// at level 3 is solved here from its 3 x 3 system by Cramer's rule.  The
// cases cover stable and unstable stratification: the buoyancy weight c3 by
// the sign of the buoyancy term, a negative production taken as an implicit
// sink, the wall-proximity factor of MY and KL, and the stability limit of
// the length sqrt(-0.56 q2 / G).
TEST_F(Columns, StratifiedColumnAgainstItsClosedForm) {
  const double f04 = static_cast<double>(0.4f), f133 = static_cast<double>(1.33f);
  const double f056 = static_cast<double>(0.56f), f6507 = static_cast<double>(6.507369f);
  struct Case {
    const char* mid;
    const char* stab;
    double beta;   // density gradient -drho/dz (kg/m^4): > 0 stable
    double shear;  // du/dz (1/s)
    double c3;     // buoyancy weight of the length equation for this case
    bool wall;     // MY and KL: wall-proximity factor
    bool sink;     // the energy production is negative
    char limit;    // which bound sets the length: 'p' none, 's' stability
  };
  const Case cases[] = {
      {"KE", "KC", 0.5, 0.05, -0.52, false, false, 'p'},
      {"KL", "KC", 0.2, 0.05, 2.53, true, false, 'p'},
      {"MY", "GA", -0.3, 0.05, 0.9, true, false, 'p'},
      {"KW", "KC", -0.3, 0.05, 1.0, false, false, 'p'},
      {"UB", "KC", 2.0, 0.02, 0.1, false, true, 's'},
      {"KE", "KC", 2.0, 0.02, -0.52, false, true, 'p'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mid) + " beta " + std::to_string(c.beta));
    const double h = 6, dz = 2, q0 = 1e-3, l0 = 0.3;
    const double nu = 1e-2, kap = 5e-3, d1 = 1e-2, d2 = 2e-2, cdp = 0.0025, taum = 1e-4;
    build(4, h);
    start_gls(c.mid, c.stab, 1e-8, 1.0);
    for (int i = 1; i <= g::npa; ++i) {
      g::tau(1, i) = 0.6 * taum, g::tau(2, i) = -0.8 * taum;
      g::cdp(i) = cdp;
      for (int k = 1; k <= 4; ++k) {
        const double z = g::znl(k, i);
        g::uu2(k, i) = c.shear * z;
        g::prho(k, i) = 1000 - c.beta * z;
        g::q2(k, i) = q0, g::xl(k, i) = l0;
        g::dfv(k, i) = nu, g::dfh(k, i) = kap, g::dfq1(k, i) = d1, g::dfq2(k, i) = d2;
      }
    }
    step_turbulence(1);

    // Boundary values.
    const double dt = g::dt, cm = g::cmiu0, cm3 = cm * cm * cm;
    const double qs = 0.5 * f6507 * taum;
    const double ub = c.shear * -4;
    const double qb = 0.5 * f6507 * cdp * ub * ub;
    const double lb = 0.4 * std::min(2.5, g::xlsc0 * dz), ls = 0.4 * g::xlsc0 * dz;
    const double gb = 0.00981 * (-c.beta * dz) / dz;  // the same in both layers
    const double s2 = c.shear * c.shear;
    auto psi_of = [&](double q, double l) {
      return std::pow(cm, g::rpub) * std::pow(q, g::rmub) * std::pow(l, g::rnub);
    };

    // Energy: each layer adds diagonal a1, coupling o1 and rhs r1 to both
    // of its rows; the two-layer system then has the uniform solution
    // r1 / (a1 + o1) (rows 1 and 3 hold one layer, row 2 two).
    const double dd1 = d1 * dt / dz, e = std::sqrt(q0) * cm3 / l0 * dz / 6 * dt;
    const double p = nu * s2 + kap * gb;
    ASSERT_EQ(p < 0, c.sink);
    const double w = p < 0 ? -p * dz * dt / 6 / q0 : 0;
    const double a1 = dz / 3 + dd1 + 2 * e + 2 * w, o1 = dz / 6 - dd1 + e + w;
    const double r1 = dz / 2 * q0 + (p >= 0 ? p * dz * dt / 2 : 0);
    const double qn = std::max(g::q2min, r1 / (a1 + o1));

    // Length-scale variable at level 3.
    // The table's c3 is a single-precision constant of the variant.
    const double c3 = static_cast<double>(static_cast<float>(c.c3));
    auto c2 = [&](double zm) {
      if (!c.wall) return g::cpsi2;
      const double fb = l0 / (f04 * (zm + h)), fs = l0 / (f04 * -zm);
      return g::cpsi2 * (1 + f133 * fb * fb + 0.25 * fs * fs);
    };
    const double psi0 = psi_of(q0, l0), dd2 = d2 * dt / dz;
    const double pp = kap * c3 * gb + nu * g::cpsi1 * s2;
    const double wp = pp < 0 ? -pp * dz * dt / 6 / q0 : 0;
    const double e3 = std::sqrt(q0) * cm3 * c2(-3) / l0 * dz / 6 * dt;  // layer of levels 2-3
    const double e4 = std::sqrt(q0) * cm3 * c2(-1) / l0 * dz / 6 * dt;  // layer of levels 3-4
    const double a3 = dz / 3 + dd2 + 2 * e3 + 2 * wp, o3 = dz / 6 - dd2 + e3 + wp;
    const double a4 = dz / 3 + dd2 + 2 * e4 + 2 * wp, o4 = dz / 6 - dd2 + e4 + wp;
    const double rl = dz / 2 * psi0 + (pp >= 0 ? pp * dz * dt / 2 * psi0 / q0 : 0);
    const double flux = g::rnub * f04 * dt * d2 / l0;  // wall-law flux at levels 2 and 4
    // Rows: [a3 + flux, o3, 0 | rl], [o3, a3 + a4, o4 | 2 rl], [0, o4, a4 + flux | rl].
    const double b1 = a3 + flux, b2 = a3 + a4, b3 = a4 + flux;
    const double det = b1 * (b2 * b3 - o4 * o4) - o3 * o3 * b3;
    const double x2 = (b1 * (2 * rl * b3 - o4 * rl) - rl * o3 * b3) / det;
    const double psin = std::max(g::psimin, x2);

    // Lengths and their bounds: the stability limit where the layer below
    // is stable, at most 0.4 times the distance to the nearer boundary.
    auto bounded = [&](double l, double q, double lmax, char* limit) {
      if (gb < 0 && std::sqrt(-f056 * q / gb) < l) {
        l = std::sqrt(-f056 * q / gb);
        if (limit) *limit = 's';
      }
      l = std::min(l, std::pow(cm * std::sqrt(q), 3) / g::eps_min);
      return std::max(g::xlmin2(5), std::min(l, lmax));
    };
    char limit = 'p';
    const double l = bounded(
        std::pow(std::pow(cm, -g::rpub) * psin * std::pow(qn, -g::rmub), 1 / g::rnub), qn,
        f04 * 2, &limit);
    ASSERT_LT(l, f04 * 2);
    ASSERT_GT(l, g::xlmin2(5));
    EXPECT_EQ(limit, c.limit);

    const int i = 5;
    EXPECT_NEAR(g::q2(3, i), qn, 1e-12 * qn);
    EXPECT_NEAR(g::xl(3, i), l, 1e-11 * l);
    EXPECT_EQ(g::q2(4, i), qs);
    EXPECT_DOUBLE_EQ(g::q2(2, i), qb);
    EXPECT_DOUBLE_EQ(g::q2(1, i), qb);
    EXPECT_DOUBLE_EQ(g::xl(4, i), bounded(ls, qs, std::max(g::xlmin2(i), 0.4 * dz), nullptr));
    EXPECT_DOUBLE_EQ(g::xl(2, i), bounded(lb, qb, f04 * 2, nullptr));
  }
}

TEST_F(Columns, LengthScaleClosureLimitsAndFailures) {
  const double depth = 10, ustar = 0.05, z0 = 0.002;
  build(11, depth);
  start_gls("KE", "KC", 2e-5, 4e-3);  // an upper limit the flow reaches
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k)
      g::uu2(k, i) = ustar / 0.4 * std::log((g::znl(k, i) + depth + z0) / z0);
  g::cdp = 0.003;
  for (int it = 1; it <= 500; ++it) step_turbulence(it);
  int capped = 0;
  for (int k = 1; k <= g::nvrt; ++k) {
    EXPECT_GE(g::dfv(k, 5), 2e-5);
    EXPECT_LE(g::dfv(k, 5), 4e-3);
    capped += g::dfv(k, 5) == 4e-3;
    // The length never exceeds 0.4 times the distance to the nearer boundary
    // below the surface.
    if (k > 1 && k < g::nvrt) {
      EXPECT_LE(g::xl(k, 5), static_cast<double>(0.4f) *
                                 std::min(g::znl(k, 5) + depth, -g::znl(k, 5)) + 1e-15);
    }
  }
  EXPECT_GT(capped, 0);
  EXPECT_NE(run_log().find("done MYG-UB two-eq..."), std::string::npos);

  struct Fail {
    const char* what;
    std::string message;
  };
  for (const Fail& f : {Fail{"dry", "STEP: Impossible dry 2"},
                        Fail{"mid", "Unknown closure model:XX"},
                        Fail{"surface", "Zero in proximity function: 4 5"}}) {
    SCOPED_TRACE(f.what);
    build(5, depth);
    start_gls("KL", "KC", 1e-6, 1.0);
    if (std::string(f.what) == "dry") g::prho(1, 4) = -99;
    if (std::string(f.what) == "mid") g::mid = "XX";
    // A surface at a layer midpoint leaves no room for the wall function.
    if (std::string(f.what) == "surface") g::eta2(4) = (g::znl(4, 4) + g::znl(5, 4)) / 2;
    const std::string m = abort_message([] { step_turbulence(1); });
    EXPECT_NE(m.find(f.message), std::string::npos) << m;
  }
}

// ---------------------------------------------------------------------------
// Horizontal viscosity on a 6 x 6 grid of 10 m squares cut into right
// triangles, three S-levels, water at rest.
// ---------------------------------------------------------------------------

class Viscosity : public ::testing::Test {
 protected:
  ScratchDir dir{"viscosity"};
  GlobalTables t = build_tables(rect_grid(6, 6, 10, 10));
  static constexpr double h = 10;
  void SetUp() override {
    t.write_hgrid();
    build_surface_grid(t, std::vector<int>(t.ne, 0), [](double, double) { return 0.0; });
    g::hvis_coef0 = 0.03;
    g::dt = 20;
  }
  template <class U, class V>
  static void set_velocity(U u, V v) {
    for (int j = 1; j <= g::nsa; ++j)
      for (int k = 1; k <= g::nvrt; ++k)
        g::su2(k, j) = u(g::xcj(j), g::ycj(j)), g::sv2(k, j) = v(g::xcj(j), g::ycj(j));
  }
  /// 'd' diagonal, 'x' along x, 'y' along y.
  static char kind(int j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j);
    if (g::xnd(a) == g::xnd(b)) return 'y';
    if (g::ynd(a) == g::ynd(b)) return 'x';
    return 'd';
  }
  static bool interior(int j) { return g::isdel(2, j) != 0; }
  /// Interior side whose four neighbour sides are interior too.
  static bool deep_interior(int j) {
    if (!interior(j)) return false;
    for (int m = 1; m <= 2; ++m) {
      const int e = g::isdel(m, j);
      for (int l = 1; l <= 3; ++l)
        if (!interior(g::elside(l, e))) return false;
    }
    return true;
  }
};

TEST_F(Viscosity, OffGivesZeroAndUniformFieldsGiveZeroEverywhere) {
  g::ihorcon = 0;
  set_velocity([](double x, double) { return x * x; }, [](double, double y) { return y; });
  g::d2uv = 5.0;
  step_horizontal_viscosity(1);
  for (double v : std::vector<double>(g::d2uv.data(), g::d2uv.data() + g::d2uv.size(1) *
                                                                          g::d2uv.size(2) *
                                                                          g::d2uv.size(3)))
    ASSERT_EQ(v, 0);
  EXPECT_NE(run_log().find("done horizontal viscosity... "), std::string::npos);

  for (int ihorcon : {1, 2}) {
    g::ihorcon = ihorcon;
    set_velocity([](double, double) { return 0.7; }, [](double, double) { return -0.2; });
    step_horizontal_viscosity(1);
    for (int j = 1; j <= g::nsa; ++j)
      for (int k = 1; k <= g::nvrt; ++k)
        for (int m = 1; m <= 2; ++m) EXPECT_NEAR(g::d2uv(m, k, j), 0, 1e-15);
  }
}

TEST_F(Viscosity, LaplacianOfLinearAndQuadraticFields) {
  g::ihorcon = 1;
  const double c = g::hvis_coef0 / g::dt;
  // Linear: zero inside; a boundary side of one element weighs its two
  // other sides twice: L = grad f . (C - M), C its element's third node.
  const double a = 0.01, b = -0.004;
  set_velocity([&](double x, double y) { return a * x + b * y; },
               [&](double x, double) { return 2 * a * x; });
  step_horizontal_viscosity(1);
  for (int j = 1; j <= g::ns; ++j) {
    double eu = 0, ev = 0;
    if (!interior(j)) {
      const int e = g::isdel(1, j);
      int n3 = 0;
      for (int l = 1; l <= 3; ++l)
        if (g::elnode(l, e) != g::isidenode(1, j) && g::elnode(l, e) != g::isidenode(2, j))
          n3 = g::elnode(l, e);
      const double dx = g::xnd(n3) - g::xcj(j), dy = g::ynd(n3) - g::ycj(j);
      eu = c * (a * dx + b * dy);
      ev = c * 2 * a * dx;
    }
    for (int k = 2; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::d2uv(1, k, j), eu, 1e-15) << j;
      EXPECT_NEAR(g::d2uv(2, k, j), ev, 1e-15) << j;
    }
    EXPECT_EQ(g::d2uv(1, 1, j), 0) << "bed level keeps 0";
  }

  // Quadratic u = x^2, v = y^2: at an interior side L = sum of the squared
  // offsets of the four neighbour side centres along x (for u) or y (for v).
  set_velocity([](double x, double) { return x * x; }, [](double, double y) { return y * y; });
  step_horizontal_viscosity(1);
  int seen = 0;
  for (int j = 1; j <= g::ns; ++j) {
    if (!interior(j)) continue;
    const char s = kind(j);
    const double lu = s == 'y' ? h * h : h * h / 2, lv = s == 'x' ? h * h : h * h / 2;
    for (int k = 2; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::d2uv(1, k, j), c * lu, 1e-12) << j << s;
      EXPECT_NEAR(g::d2uv(2, k, j), c * lv, 1e-12) << j << s;
    }
    ++seen;
  }
  EXPECT_GT(seen, 50);
}

TEST_F(Viscosity, BiLaplacianHasTheOppositeSignOfTheLaplacianOfTheLaplacian) {
  // For u = v = x^2 + y^2 the Laplacian is h^2 at diagonal and 1.5 h^2 at
  // the other interior sides, so the second pass gives 2 h^2 at diagonals
  // and -h^2 along x and y; the term is minus that.  A flat bed keeps the
  // levels of neighbour sides at the same heights (the first pass leaves
  // the bed level at 0, which a sloping bed would mix in).
  GridDef flat = rect_grid(6, 6, 10, 10);
  for (double& d : flat.depth) d = 5;
  t = build_tables(flat);
  t.write_hgrid();
  build_surface_grid(t, std::vector<int>(t.ne, 0), [](double, double) { return 0.0; });
  g::ihorcon = 2;
  auto f = [](double x, double y) { return x * x + y * y; };
  set_velocity(f, f);
  step_horizontal_viscosity(1);
  const double c = g::hvis_coef0 / g::dt;
  int seen = 0;
  for (int j = 1; j <= g::ns; ++j) {
    if (!deep_interior(j)) continue;
    const double l2 = kind(j) == 'd' ? 2 * h * h : -h * h;
    for (int k = 2; k <= g::nvrt; ++k)
      for (int m = 1; m <= 2; ++m) EXPECT_NEAR(g::d2uv(m, k, j), -c * l2, 1e-12) << j;
    ++seen;
  }
  EXPECT_GT(seen, 20);
}

TEST_F(Viscosity, DrySideAndDryNeighbourElement) {
  g::ihorcon = 1;
  set_velocity([](double x, double) { return 0.01 * x; }, [](double, double) { return 0.0; });
  // Dry one element: its interior sides see only the other element.
  const int e = 20;
  g::idry_e(e) = 1;
  const int dry_side = g::elside(1, e);
  g::idry_s(dry_side) = 1;
  step_horizontal_viscosity(1);
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::d2uv(1, k, dry_side), 0);
  for (int l = 2; l <= 3; ++l) {
    const int j = g::elside(l, e);
    if (!interior(j)) continue;
    const int other = g::isdel(1, j) == e ? g::isdel(2, j) : g::isdel(1, j);
    int n3 = 0;
    for (int q = 1; q <= 3; ++q)
      if (g::elnode(q, other) != g::isidenode(1, j) && g::elnode(q, other) != g::isidenode(2, j))
        n3 = g::elnode(q, other);
    const double expect = g::hvis_coef0 / g::dt * 0.01 * (g::xnd(n3) - g::xcj(j));
    EXPECT_NEAR(g::d2uv(1, 2, j), expect, 1e-15) << j;
  }
}

}  // namespace
}  // namespace talvex::test
