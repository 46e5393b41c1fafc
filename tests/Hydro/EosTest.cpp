//===-- tests/Hydro/EosTest.cpp - density, stability functions, gradients -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Hydro/levels_grid.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"
#include "support/test_util.h"

using namespace talvex_glbl;
using talvex::eqstate;
using talvex::test::abort_message;

namespace {

bool contains(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// Depth (m) at which the pressure term sees p bar.
double depth_of_bar(double p) { return p / (9810.0 * static_cast<double>(1e-5f)); }

void eos80(int pres) {
  ieos_type = 0;
  ieos_pres = pres;
  tempmin = 0, tempmax = 40, saltmin = 0, saltmax = 42;
  ifort12 = 0;
}

// ---------------------------------------------------------------------------
// eqstate
// ---------------------------------------------------------------------------

TEST(Eqstate, PublishedCheckValues) {
  struct Case {
    double s, t, bar, rho;
  };
  // Check values of the international equation of state of seawater.
  const std::vector<Case> cases = {
      {0, 5, 0, 999.96675}, {35, 5, 0, 1027.67547}, {35, 25, 1000, 1062.53817}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "S " << c.s << " T " << c.t << " p " << c.bar);
    eos80(c.bar > 0 ? 1 : 0);
    EXPECT_NEAR(eqstate(1, 1, c.t, c.s, -depth_of_bar(c.bar)), c.rho, 1e-4);
  }
}

TEST(Eqstate, CoefficientsAreSinglePrecision) {
  eos80(0);
  EXPECT_EQ(eqstate(1, 1, 0, 0, 0), 999.8425903320312);
  // With every coefficient, 9810 and 1e-5 widened from single precision;
  // the double-precision polynomial gives 1062.5381717561.
  eos80(1);
  EXPECT_NEAR(eqstate(1, 1, 25, 35, depth_of_bar(1000)), 1062.5381669663432, 1e-9);
}

TEST(Eqstate, Monotonicity) {
  eos80(0);
  // Fresh water is densest near 4 degrees C.
  const double r4 = eqstate(1, 1, 4, 0, 0);
  EXPECT_NEAR(r4, 999.975, 1e-3);
  EXPECT_GT(r4, eqstate(1, 1, 3.5, 0, 0));
  EXPECT_GT(r4, eqstate(1, 1, 4.5, 0, 0));
  for (double t = 5; t < 40; t += 5) EXPECT_GT(eqstate(1, 1, t, 0, 0), eqstate(1, 1, t + 5, 0, 0));
  for (double s = 0; s < 40; s += 5) EXPECT_LT(eqstate(1, 1, 10, s, 0), eqstate(1, 1, 10, s + 5, 0));
  // Depth matters only with the pressure term, and by its magnitude.
  EXPECT_EQ(eqstate(1, 1, 10, 30, -3000), eqstate(1, 1, 10, 30, 0));
  eos80(1);
  EXPECT_EQ(eqstate(1, 1, 10, 30, -3000), eqstate(1, 1, 10, 30, 3000));
  double prev = eqstate(1, 1, 10, 30, 0);
  for (double z = 500; z <= 5000; z += 500) {
    const double r = eqstate(1, 1, 10, 30, -z);
    EXPECT_GT(r, prev) << "depth " << z;
    prev = r;
  }
}

TEST(Eqstate, LinearLaw) {
  eos80(1);
  ieos_type = 1;
  eos_a = -0.2;
  eos_b = 1000;
  EXPECT_DOUBLE_EQ(eqstate(3, 1, 10, 35, -500), 998.0);
  EXPECT_DOUBLE_EQ(eqstate(3, 1, 10, 0, 0), 998.0);
  eos_b = 900;  // no plausibility check on the linear law
  EXPECT_DOUBLE_EQ(eqstate(3, 1, 20, 5, 0), 896.0);
  ieos_type = 0;
}

TEST(Eqstate, OutOfRangeIsClampedAfterOneWarning) {
  talvex::test::ScratchDir dir("eqstate_clamp");
  eos80(0);
  struct Case {
    double t, s, tc, sc;
  };
  const std::vector<Case> cases = {{45, 10, 40, 10}, {-2, 10, 0, 10}, {20, 50, 20, 42}, {20, -1, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.t << " S " << c.s);
    EXPECT_EQ(eqstate(4, 77, c.t, c.s, 0), eqstate(4, 77, c.tc, c.sc, 0));
  }
  EXPECT_EQ(ifort12(6), 1);
  talvex::fio::close(12);
  const std::string log = talvex::test::read_file("fort.12");
  EXPECT_TRUE(contains(log, "Invalid temp. or salinity for density:")) << log;
  EXPECT_TRUE(contains(log, "45.")) << log;  // the value before the clamp
  EXPECT_EQ(log.find("Invalid", log.find("Invalid") + 1), std::string::npos) << log;
}

TEST(Eqstate, Failures) {
  talvex::test::ScratchDir dir("eqstate_fail");
  struct Case {
    const char* what;
    int type;
    double tmax, t, s;
    const char* msg;
  };
  const std::vector<Case> cases = {
      {"dry temperature", 0, 40, -99, 10, "EQSTATE: Impossible dry (7):"},
      {"dry salinity", 1, 40, 10, -99, "EQSTATE: Impossible dry (7):"},
      {"unknown law", 2, 40, 10, 10, "EQSTATE: unknown ieos_type"},
      {"too light", 0, 200, 110, 0, "Weird density:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eos80(0);
    ieos_type = c.type;
    tempmax = c.tmax;
    const std::string m = abort_message([&] { eqstate(2, 5, c.t, c.s, 0); });
    EXPECT_TRUE(contains(m, c.msg)) << m;
  }
  eos80(0);
}

// ---------------------------------------------------------------------------
// asm_
// ---------------------------------------------------------------------------

using talvex::sp;
constexpr double sq2 = 1.4142135623730951;

// One node with levels 1..5 at z = -4..0 (kbp 1), mixing length 1 and q2 1
// (so sqrt(q2) * xl = 1), density 1000 everywhere except level 4.
void asm_column(const char* kind, double rho4, double q2v = 1) {
  nvrt = 5;
  npa = 1;
  kbp.allocate(1);
  kbp(1) = 1;
  prho.allocate(nvrt, 1);
  znl.allocate(nvrt, 1);
  xl.allocate(nvrt, 1);
  q2.allocate(nvrt, 1);
  for (int k = 1; k <= nvrt; ++k) {
    znl(k, 1) = k - 5;
    prho(k, 1) = 1000;
    xl(k, 1) = 1;
    q2(k, 1) = q2v;
  }
  prho(4, 1) = rho4;
  stab = kind;
  schk = 1.96;
  schpsi = 1.3;
}

// Diffusivity of the "GA" functions at a given Gh, times sqrt(q2) xl = 1.
double ga_td(double gh) { return sp(0.49393f) / (1 - sp(34.676f) * gh) * sq2; }

TEST(Asm, NeutralEndsAndBothVariants) {
  // Level 5 is the surface, level 1 the bottom: Gh = 0 whatever the density.
  for (int k : {1, 5}) {
    SCOPED_TRACE(k);
    double vd, td, q1, q2d;
    asm_column("GA", 2000);
    talvex::asm_(1, k, vd, td, q1, q2d);
    EXPECT_DOUBLE_EQ(vd, sp(0.39327f) * sq2);
    EXPECT_DOUBLE_EQ(td, sp(0.49393f) * sq2);
    EXPECT_EQ(q1, 0.2828427166893039);
    EXPECT_EQ(q2d, 0.2828427166893039);
    asm_column("KC", 2000);
    talvex::asm_(1, k, vd, td, q1, q2d);
    EXPECT_DOUBLE_EQ(vd, sp(0.392f) * sq2);
    EXPECT_DOUBLE_EQ(td, sp(0.4939f) * sq2);
    EXPECT_DOUBLE_EQ(q1, sp(0.392f) * sq2 / 1.96);
    EXPECT_DOUBLE_EQ(q2d, sp(0.392f) * sq2 / 1.3);
  }
}

TEST(Asm, GhIsLimited) {
  struct Case {
    const char* what;
    double rho4, gh;
  };
  // At level 3: Gh = 0.00981 * (rho4 - 1000) / 2 * 0.5.
  const std::vector<Case> cases = {
      {"denser above: unstable, capped", 1100, 0.0233},
      {"mildly denser above", 1000.4, 0.00981 * 0.4 / 2 * 0.5},
      {"lighter above: stable", 999.6, -0.00981 * 0.4 / 2 * 0.5},
      {"much lighter above: stable, floored", 800, -0.28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asm_column("GA", c.rho4);
    double vd, td, q1, q2d;
    talvex::asm_(1, 3, vd, td, q1, q2d);
    EXPECT_NEAR(td, ga_td(c.gh), 1e-12);
    const double d = 1 - sp(34.676f) * c.gh;
    EXPECT_NEAR(vd, (sp(0.39327f) - sp(3.0858f) * c.gh) / d / (1 - sp(6.1272f) * c.gh) * sq2, 1e-12);
  }
  // No turbulence and no gradient: Gh is 0/0 and becomes -0.28, so the
  // results are zero rather than not-a-number.
  asm_column("KC", 1000, 0);
  double vd, td, q1, q2d;
  talvex::asm_(1, 3, vd, td, q1, q2d);
  EXPECT_EQ(vd, 0);
  EXPECT_EQ(td, 0);
  EXPECT_EQ(q1, 0);
  EXPECT_EQ(q2d, 0);
}

TEST(Asm, Failures) {
  talvex::test::ScratchDir dir("asm_fail");
  struct Case {
    const char* kind;
    int kbot, k;
    const char* msg;
  };
  const std::vector<Case> cases = {{"GA", 2, 1, "Wrong input level:"},
                                   {"GA", 1, 6, "Wrong input level:"},
                                   {"XY", 1, 3, "Unknown ASM:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    asm_column(c.kind, 1000);
    kbp(1) = c.kbot;
    double vd, td, q1, q2d;
    const std::string m = abort_message([&] { talvex::asm_(1, c.k, vd, td, q1, q2d); });
    EXPECT_TRUE(contains(m, c.msg)) << m;
  }
}

// ---------------------------------------------------------------------------
// mean_density
// ---------------------------------------------------------------------------

// Profile of two points, T 5 at z = -10 and 15 at z = 0, S 30 throughout;
// its spline has zero slope at both ends, so T is 10 halfway.
void two_point_profile() {
  nz_r = 2;
  z_r.allocate(2);
  tem1.allocate(2);
  sal1.allocate(2);
  cspline_ypp.allocate(2, 2);
  z_r(1) = -10, z_r(2) = 0;
  tem1(1) = 5, tem1(2) = 15;
  sal1(1) = sal1(2) = 30;
  std::vector<double> yp(2);
  talvex::cubic_spline(2, &z_r(1), &tem1(1), 0, 0, &cspline_ypp(1, 1), yp.data());
  talvex::cubic_spline(2, &z_r(1), &sal1(1), 0, 0, &cspline_ypp(1, 2), yp.data());
}

// Three elements of 4 levels: 1 wet from level 1 (levels -10, -5, 0, 2:
// layer mid-heights -7.5, -2.5, 1), 2 dry, 3 wet above level 2 (levels
// -20, -10, 0, 2: layers -5 and 1).
void three_columns() {
  nvrt = 4;
  nea = 3;
  ze.allocate(nvrt, nea);
  kbe.allocate(nea);
  idry_e.allocate(nea);
  ielg.allocate(nea);
  rho_mean.allocate(nvrt, nea);
  const double z[3][4] = {{-10, -5, 0, 2}, {-10, -5, 0, 2}, {-20, -10, 0, 2}};
  for (int ie = 1; ie <= 3; ++ie) {
    ielg(ie) = 10 + ie;
    for (int k = 1; k <= 4; ++k) ze(k, ie) = z[ie - 1][k - 1];
  }
  kbe(1) = 1, kbe(2) = 1, kbe(3) = 2;
  idry_e = 0;
  idry_e(2) = 1;
}

TEST(MeanDensity, ProfileAtLayerMidHeights) {
  eos80(0);
  two_point_profile();
  three_columns();
  talvex::mean_density();
  const double r10 = eqstate(5, 0, 10, 30, 0), r15 = eqstate(5, 0, 15, 30, 0);
  // Element 1: layers at -7.5 (T from the spline), -2.5, and 1 above the
  // profile (clamped to its top, T 15); level 1 repeats layer 2.
  std::vector<double> t(3);
  const double zm[3] = {-7.5, -2.5, 1};
  talvex::eval_cubic_spline(2, &z_r(1), &tem1(1), &cspline_ypp(1, 1), 3, zm, 0, -10, 0, t.data());
  EXPECT_NEAR(t[2], 15, 1e-12);
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(rho_mean(k, 1), eqstate(5, 0, t[k - 2], 30, 0)) << k;
  EXPECT_EQ(rho_mean(1, 1), rho_mean(2, 1));
  // Element 2 is dry.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(rho_mean(k, 2), -99);
  // Element 3: layers at -5 (T 10) and 1 (T 15); levels 1, 2 repeat layer 3.
  EXPECT_NEAR(rho_mean(3, 3), r10, 1e-9);
  EXPECT_NEAR(rho_mean(4, 3), r15, 1e-9);
  EXPECT_EQ(rho_mean(1, 3), rho_mean(3, 3));
  EXPECT_EQ(rho_mean(2, 3), rho_mean(3, 3));

  // With the pressure term, levels below the bottom take the depth of the
  // first layer too.
  eos80(1);
  talvex::mean_density();
  EXPECT_NEAR(rho_mean(1, 3), eqstate(5, 0, 10, 30, -5), 1e-9);
  EXPECT_GT(rho_mean(1, 3), r10);
  eos80(0);
}

TEST(MeanDensity, ElementBelowTheProfile) {
  talvex::test::ScratchDir dir("mean_density_fail");
  eos80(0);
  two_point_profile();
  three_columns();
  ze(1, 1) = -10.5;
  const std::string m = abort_message([] { talvex::mean_density(); });
  EXPECT_TRUE(contains(m, "MISC: 2.ele. depth too big for ts.ic")) << m;
}

// ---------------------------------------------------------------------------
// hgrad_nodes
// ---------------------------------------------------------------------------

// The 3 x 3 square of unit cells, 10 m deep, levels at -10, -5, 0 at every
// node and side; var = 2x + 3y + g(k) with g not linear in z.
class HgradTest : public testing::Test {
 protected:
  static constexpr double gx = 2, gy = 3;
  FArray2<double> var;
  FArray3<double> grad;

  void SetUp() override {
    talvex::test::build_serial_grid(talvex::test::square9_nodes(10), talvex::test::square9_tris(), 3);
    xnd.allocate(np);
    ynd.allocate(np);
    for (int i = 1; i <= np; ++i) xnd(i) = (i - 1) % 3, ynd(i) = (i - 1) / 3;
    const double g[3] = {0, 1, 5};
    var.allocate(nvrt, npa);
    for (int i = 1; i <= npa; ++i) {
      kbp(i) = 1;
      for (int k = 1; k <= nvrt; ++k) {
        znl(k, i) = -10 + 5 * (k - 1);
        var(k, i) = gx * xnd(i) + gy * ynd(i) + g[k - 1];
      }
    }
    for (int j = 1; j <= nsa; ++j) {
      kbs(j) = 1;
      for (int k = 1; k <= nvrt; ++k) zs(k, j) = -10 + 5 * (k - 1);
    }
    idry = 0;
    idry_s = 0;
    h_bcc1 = 100;
    for (int e = 1; e <= ne; ++e)
      for (int j = 1; j <= 3; ++j) {
        const int a = talvex_glbl::nxq(1, j, 3), b = talvex_glbl::nxq(2, j, 3);
        dldxy(j, 1, e) = (yel(a, e) - yel(b, e)) * 0.5 / area(e);
        dldxy(j, 2, e) = (xel(b, e) - xel(a, e)) * 0.5 / area(e);
      }
    grad.allocate(2, nvrt, nsa);
  }

  void run(int imet, int ibnd) {
    grad = 7.0;  // every entry is written
    talvex::hgrad_nodes(imet, ibnd, nvrt, npa, nsa, var, grad);
  }
  // Direction along side j, from its first to its second node.
  void along(int j, double& ax, double& ay) {
    ax = xnd(isidenode(2, j)) - xnd(isidenode(1, j));
    ay = ynd(isidenode(2, j)) - ynd(isidenode(1, j));
  }
  void expect_grad(int j, int k, double ex, double ey) {
    EXPECT_NEAR(grad(1, k, j), ex, 1e-12) << "side " << j << " level " << k;
    EXPECT_NEAR(grad(2, k, j), ey, 1e-12) << "side " << j << " level " << k;
  }
};

TEST_F(HgradTest, LinearFieldInsideAndAlongTheBoundary) {
  const int raised = talvex::test::side_of(5, 6);
  kbs(raised) = 2;  // level 1 lies below this side's bottom
  run(1, 0);
  for (int j = 1; j <= ns; ++j) {
    SCOPED_TRACE(testing::Message() << "side " << isidenode(1, j) << "-" << isidenode(2, j));
    double ex = gx, ey = gy;
    if (isdel(2, j) == 0) {
      // Zero normal derivative: only the component along the side is left.
      double ax, ay;
      along(j, ax, ay);
      const double t = (gx * ax + gy * ay) / (ax * ax + ay * ay);
      ex = t * ax, ey = t * ay;
    }
    for (int k = kbs(j); k <= nvrt; ++k) expect_grad(j, k, ex, ey);
  }
  expect_grad(raised, 1, 0, 0);

  // With the element's linear field at boundary sides, the whole gradient.
  run(1, 1);
  for (int j = 1; j <= ns; ++j)
    for (int k = kbs(j); k <= nvrt; ++k) expect_grad(j, k, gx, gy);
}

TEST_F(HgradTest, NextToADryNode) {
  // Node 9, the corner (2, 2), is dry with its three sides.
  idry(9) = 1;
  for (int o : {5, 6, 8}) idry_s(talvex::test::side_of(9, o)) = 1;
  const int s56 = talvex::test::side_of(5, 6), s58 = talvex::test::side_of(5, 8);

  // imet 1: no cross difference; along the side the gradient is right, and
  // it has no component between the two opposite nodes.
  run(1, 0);
  for (int j : {s56, s58}) {
    const int ie1 = isdel(1, j), ie2 = isdel(2, j);
    int nc = 0, nd = 0;
    for (int m = 1; m <= 3; ++m) {
      if (elnode(m, ie1) != isidenode(1, j) && elnode(m, ie1) != isidenode(2, j)) nc = elnode(m, ie1);
      if (elnode(m, ie2) != isidenode(1, j) && elnode(m, ie2) != isidenode(2, j)) nd = elnode(m, ie2);
    }
    double ax, ay;
    along(j, ax, ay);
    const double dx = xnd(nd) - xnd(nc), dy = ynd(nd) - ynd(nc);
    for (int k = 1; k <= nvrt; ++k) {
      EXPECT_NEAR(grad(1, k, j) * ax + grad(2, k, j) * ay, gx * ax + gy * ay, 1e-12);
      EXPECT_NEAR(grad(1, k, j) * dx + grad(2, k, j) * dy, 0, 1e-12);
    }
  }
  for (int o : {5, 6, 8})
    for (int k = 1; k <= nvrt; ++k) expect_grad(talvex::test::side_of(9, o), k, 0, 0);

  // Otherwise the dry node gives way to the side midpoint, which keeps a
  // linear field exact.
  run(0, 0);
  for (int j : {s56, s58})
    for (int k = 1; k <= nvrt; ++k) expect_grad(j, k, gx, gy);
}

TEST_F(HgradTest, SlopingBedBoundsAndTheShallowWaterExtrapolation) {
  // Node depths 3 + 2x + 1.5y under a tilted surface eta = 0.2x - 0.1y,
  // levels evenly from the bed to the surface; each side's levels are the
  // means of its nodes'.  var is curved in z, so where a height is
  // clamped matters.  Pair bounds: the higher bottom and the lower surface;
  // with -zmin <= h_bcc1 a height below a node's own bottom takes its bottom
  // value and other heights are not raised, otherwise heights are clamped
  // into [zmin, zmax].
  auto depth = [](int i) { return 3 + 2 * xnd(i) + 1.5 * ynd(i); };
  auto eta = [](int i) { return 0.2 * xnd(i) - 0.1 * ynd(i); };
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      znl(k, i) = -depth(i) + (depth(i) + eta(i)) * (k - 1) / (nvrt - 1);
      var(k, i) = gx * xnd(i) + gy * ynd(i) + 0.3 * znl(k, i) * znl(k, i);
    }
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k)
      zs(k, j) = (znl(k, isidenode(1, j)) + znl(k, isidenode(2, j))) / 2;
  // Spline of node n at a height inside its column.
  auto at = [&](int n, double z) {
    double out = 0;
    talvex::do_cubic_spline(nvrt, &znl(1, n), &var(1, n), 0, 0, 1, &z, 0, z, z, &out);
    return out;
  };
  // Value of node n at side level z with the bounds of the pair (n, m).
  auto value = [&](int n, int m, double z, double h_bcc1) {
    const double zmin = std::max(znl(1, n), znl(1, m)), zmax = std::min(znl(nvrt, n), znl(nvrt, m));
    if (-zmin <= h_bcc1) return z < znl(1, n) ? var(1, n) : at(n, std::min(z, zmax));
    return at(n, std::min(std::max(z, zmin), zmax));
  };
  for (double h : {0.0, 5.5, 7.0, 100.0}) {
    SCOPED_TRACE(testing::Message() << "h_bcc1 " << h);
    h_bcc1 = h;
    run(1, 0);
    for (int j = 1; j <= ns; ++j) {
      const int na = isidenode(1, j), nb = isidenode(2, j);
      double ax, ay;
      along(j, ax, ay);
      for (int k = 1; k <= nvrt; ++k) {
        const double z = zs(k, j), da = value(nb, na, z, h) - value(na, nb, z, h);
        double ex, ey;
        if (isdel(2, j) == 0) {  // zero normal derivative
          ex = da * ax / (ax * ax + ay * ay);
          ey = da * ay / (ax * ax + ay * ay);
        } else {
          int nc = 0, nd = 0;
          for (int m = 1; m <= 3; ++m) {
            const int n1 = elnode(m, isdel(1, j)), n2 = elnode(m, isdel(2, j));
            if (n1 != na && n1 != nb) nc = n1;
            if (n2 != na && n2 != nb) nd = n2;
          }
          const double dx = xnd(nd) - xnd(nc), dy = ynd(nd) - ynd(nc);
          const double dc = value(nd, nc, z, h) - value(nc, nd, z, h);
          // a.g = da and d.g = dc
          const double det = ax * dy - ay * dx;
          ex = (da * dy - ay * dc) / det;
          ey = (ax * dc - dx * da) / det;
        }
        expect_grad(j, k, ex, ey);
      }
    }
  }
}

TEST_F(HgradTest, Failures) {
  talvex::test::ScratchDir dir("hgrad_fail");
  struct Case {
    const char* what;
    std::vector<int> dry;
    int wet_a, wet_b;  // the one wet side
    int ibnd;
    const char* msg;
  };
  // Side 5-6 has opposite nodes 2 and 9; boundary side 1-2 has node 5 off it.
  const std::vector<Case> cases = {
      {"both opposite nodes dry", {2, 9}, 5, 6, 0, "HGRAD_NODES: impossible (9)"},
      {"third node of a boundary element dry", {5}, 1, 2, 1, "hgrad_nodes: node3 dry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    idry = 0;
    for (int n : c.dry) idry(n) = 1;
    idry_s = 1;
    idry_s(talvex::test::side_of(c.wet_a, c.wet_b)) = 0;
    const std::string m = abort_message([&] { run(1, c.ibnd); });
    EXPECT_TRUE(contains(m, c.msg)) << m;
  }
  // Opposite nodes 2 and 9 moved onto the line of side 5-6: no cross
  // direction is left.
  idry = 0;
  idry_s = 1;
  idry_s(talvex::test::side_of(5, 6)) = 0;
  xnd(2) = 0, ynd(2) = 1;
  xnd(9) = 3, ynd(9) = 1;
  const int s56 = talvex::test::side_of(5, 6);
  const std::string m = abort_message([&] { run(1, 0); });
  EXPECT_EQ(m, talvex::fio::list_string("hgrad_nodes failure:", iplg(isidenode(1, s56)),
                                        iplg(isidenode(2, s56))));
}

}  // namespace
