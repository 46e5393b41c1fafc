//===-- tests/Hydro/TvdFluxTest.cpp - TVD face fluxes, ratios, limiter -*- C++ -*-===//
/// \file
/// \brief The van Leer limiter at chosen ratios; the face fluxes of every
/// kind of side; the ratios of successive gradients and the limited fluxes
/// against their closed forms on a chain of triangles; upwind elements, dry
/// items and the abort messages.
///
/// The chain: one row of unit squares, each cut by its diagonal into a lower
/// triangle L (global 2i+1) and an upper one T (2i+2).  Flow along x passes
/// T0 -> L0 -> T1 -> L1 ... through the diagonals and the vertical sides;
/// a field given by the centre x is sampled on a one-dimensional grid whose
/// spacing alternates 1/3 (T to L) and 2/3 (L to the next T).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/tvd_grid.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

constexpr int kCells = 5;

std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

/// Limited flux of a face whose upwind prism has no other outflow face:
/// q (1 - phi/2 + phi/(2r)) = 2q/(1+r) for r > 0, q otherwise.
/// The share phi(r)/(2r) of an outflow face, 0 for |r| <= 1e-5.
double share(double r) { return std::fabs(r) > 1e-5 ? 0.5 * flux_lim(r) / r : 0; }

double single_outflow_limited(double q, double r) { return r > 1e-5 ? 2 * q / (1 + r) : q; }

/// Ratio of successive gradients (C_U - C_UU) / (C_D - C_U) across a face
/// with upwind U, upwind of it UU (when there is one) and downwind D; -1
/// when C_U = C_D (no ratio), 0 when nothing flows into U.
double chain_ratio(bool has_uu, double cuu, double cu, double cd) {
  if (cu == cd) return -1;
  if (!has_uu) return 0;
  return (cu - cuu) / (cd - cu);
}

class TvdChain : public ::testing::Test {
 protected:
  void SetUp() override {
    GridDef d = rect_grid(kCells, 1, 1.0, 1.0);
    tables_ = build_tables(d);
    tables_.write_hgrid();
    build_tvd_grid(tables_, std::vector<int>(tables_.ne, 0), nlev_);
    order_.resize(g::ne);
    for (int e = 1; e <= g::ne; ++e) order_[e - 1] = e;
    std::sort(order_.begin(), order_.end(), [](int a, int b) { return g::xctr(a) < g::xctr(b); });
    pos_.assign(g::ne + 1, 0);
    for (int p = 0; p < g::ne; ++p) pos_[order_[p]] = p;
  }

  /// Uniform velocity (u, v) at every side and level.
  void set_velocity(double u, double v) {
    g::su2 = u;
    g::sv2 = v;
  }
  /// tr_el(itr, k, e) = f(centre x of e, k).
  void set_tracer(int itr, const std::function<double(double, int)>& f) {
    for (int e = 1; e <= g::nea2; ++e)
      for (int k = 1; k <= g::nvrt; ++k) g::tr_el(itr, k, e) = f(g::xctr(e), k);
  }
  /// The side between chain positions p and p+1.
  int side_between(int p) const {
    const int a = order_[p], b = order_[p + 1];
    for (int m = 1; m <= 3; ++m)
      if (g::ic3(m, a) == b) return g::elside(m, a);
    return 0;
  }
  int side_where(const std::function<bool(double, double)>& at) const {
    for (int j = 1; j <= g::ns; ++j)
      if (at(g::xcj(j), g::ycj(j))) return j;
    return 0;
  }

  int nlev_ = 3;
  GlobalTables tables_;
  std::vector<int> order_, pos_;
  ScratchDir dir_{"tvdflux"};
  TvdWork w_;
};

TEST(TvdLimiter, VanLeerAtChosenRatios) {
  struct Case {
    double r, phi;
  } cases[] = {{0, 0}, {1, 1}, {-3, 0}, {-1, 0}, {tvd_unset, 0},
               {3, 1.5}, {0.5, 2.0 / 3}, {1e12, 2.0}};
  for (const Case& c : cases) EXPECT_NEAR(flux_lim(c.r), c.phi, 1e-11) << "r = " << c.r;
  EXPECT_LT(flux_lim(1e12), 2.0);
}

// Every kind of side: interior vertical and diagonal, open bottom and right
// edge, closed top and left edge, and the dry sides of a dry element, on
// layers of unequal thickness and velocities varying with the level.
TEST_F(TvdChain, FaceFluxesOfEveryKindOfSide) {
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      g::zs(k, j) = -10 + 0.5 * k * k;
      g::su2(k, j) = 1 + k;
      g::sv2(k, j) = 0.5 * k;
    }
  const int t0 = order_[0];
  g::idry_e(t0) = 1;
  for (int m = 1; m <= 3; ++m)
    if (g::ic3(m, t0) == 0) g::idry_s(g::elside(m, t0)) = 1;
  w_.prepare();

  for (int j = 1; j <= g::ns; ++j) {
    const double x = g::xcj(j), y = g::ycj(j);
    EXPECT_EQ(w_.fh(1, j), tvd_unset) << "below the bottom face, side " << j;
    for (int k = 2; k <= g::nvrt; ++k) {
      const double dz = 0.5 * (2 * k - 1), ub = k + 0.5, vb = 0.5 * k - 0.25;
      double want;
      if (g::idry_s(j)) {
        want = tvd_unset;
      } else if (y == 1 || x == 0) {
        want = 0;  // closed edges
      } else if (y == 0) {
        want = -dz * vb;  // open bottom, normal -y
      } else if (x == kCells) {
        want = dz * ub;  // open right edge
      } else if (x == std::floor(x)) {
        want = dz * ub;  // vertical side, normal from L (left) to T
      } else {
        want = dz * (vb - ub);  // diagonal, normal from L to T
      }
      if (want == tvd_unset || want == 0) {
        EXPECT_EQ(w_.fh(k, j), want) << j << " " << k;
      } else {
        EXPECT_NEAR(w_.fh(k, j), want, 1e-12) << "side at " << x << "," << y << " k " << k;
      }
    }
  }
  int ndry = 0;
  for (int j = 1; j <= g::ns; ++j) ndry += g::idry_s(j);
  EXPECT_EQ(ndry, 2);
}

TEST_F(TvdChain, UpwindFlags) {
  // Nodes at x = 0 have depth 5, the next column 5.1.
  const int t2 = order_[4];
  struct Case {
    double h_tvd, eta_left;
    int itvd_off;  // element with TVD switched off, 0 for none
    std::vector<int> upwind;  // chain positions flagged
  } cases[] = {{-1, 0, 0, {}},
               {5.05, 0, 0, {0, 1}},        // T0 and L0 touch x = 0
               {5.05, 0.1, 0, {}},          // a higher surface lifts them above h_tvd
               {-1, 0, t2, {4}},
               {5.2, 0, 0, {0, 1, 2, 3}}};  // x = 1 is shallow too
  for (const Case& c : cases) {
    g::h_tvd = c.h_tvd;
    g::itvd_e = 1;
    if (c.itvd_off) g::itvd_e(c.itvd_off) = 0;
    for (int n = 1; n <= g::npa; ++n) g::eta2(n) = g::dp(n) == 5 ? c.eta_left : 0;
    FArray1<int> f(g::nea);
    f = -7;
    tvd_upwind_flags(g::nea, f);
    for (int e = 1; e <= g::ne; ++e) {
      const bool want = std::count(c.upwind.begin(), c.upwind.end(), pos_[e]) > 0;
      EXPECT_EQ(f(e), want ? 1 : 0) << "h_tvd " << c.h_tvd << " position " << pos_[e];
    }
  }
}

// Horizontal ratios along the chain for a linear, a quadratic and a step
// field, in both flow directions; the limited flux of each face against
// 2q/(1+r).  No vertical flow: every vertical face has no ratio.
TEST_F(TvdChain, HorizontalRatiosOnLinearQuadraticAndStepFields) {
  auto lin = [](double x, int) { return 3 * x + 1; };
  auto quad = [](double x, int) { return x * x; };
  auto step = [](double x, int) { return x < 2.5 ? 0.0 : 1.0; };
  auto step_down = [](double x, int) { return x < 1.5 ? 2.0 : -1.0; };
  struct Case {
    double u;
    std::function<double(double, int)> f1, f2;
  } cases[] = {{1, lin, quad}, {-1, lin, quad}, {1, step, step_down}, {-0.5, step, step_down}};
  for (const Case& c : cases) {
    set_velocity(c.u, 0);
    set_tracer(1, c.f1);
    set_tracer(2, c.f2);
    w_.prepare();
    w_.full();
    for (int p = 0; p + 1 < g::ne; ++p) {
      const int j = side_between(p);
      // Chain positions upwind-upwind, upwind, downwind.
      const int pu = c.u > 0 ? p : p + 1, pd = c.u > 0 ? p + 1 : p, puu = c.u > 0 ? p - 1 : p + 2;
      const bool has_uu = puu >= 0 && puu < g::ne;
      for (int k = 2; k <= g::nvrt; ++k)
        for (int itr = 1; itr <= 2; ++itr) {
          auto C = [&](int q) { return g::tr_el(itr, k, order_[q]); };
          const double r = chain_ratio(has_uu, has_uu ? C(puu) : 0, C(pu), C(pd));
          EXPECT_NEAR(w_.rh(itr, k, j), r, 1e-12) << "u " << c.u << " face " << p << " tr " << itr;
          EXPECT_NEAR(w_.fmh(itr, k, j), single_outflow_limited(w_.fh(k, j), r), 1e-12);
        }
    }
    for (int j = 1; j <= g::ns; ++j) {
      if (g::isdel(2, j) != 0) continue;
      for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(w_.rh(1, k, j), -1) << "boundary side " << j;
    }
    for (int e = 1; e <= g::ne; ++e)
      for (int k = 1; k <= g::nvrt; ++k) {
        EXPECT_EQ(w_.rv(2, k, e), -1);
        if (k > 1 && k < g::nvrt) {
          EXPECT_EQ(w_.fmv(2, k, e), 0.0);
        }
      }
  }
  // The quadratic field has ratios other than 1, so the factors are not all 1.
  set_velocity(1, 0);
  set_tracer(1, quad);
  w_.prepare();
  w_.full();
  EXPECT_NEAR(w_.rh(1, 2, side_between(1)), (4.0 / 9 - 1.0 / 9) / (16.0 / 9 - 4.0 / 9), 1e-12);
}

// Vertical ratios of every column for a linear, a quadratic and a step
// profile with upward and downward flow through the interior faces.
TEST_F(TvdChain, VerticalRatiosOnLinearQuadraticAndStepProfiles) {
  nlev_ = 6;
  SetUp();
  auto lin = [](double, int k) { return 2.0 * k; };
  auto quad = [](double, int k) { return 1.0 * k * k; };
  auto step = [](double, int k) { return k >= 4 ? 1.0 : 0.0; };
  auto step_low = [](double, int k) { return k >= 3 ? -2.0 : 5.0; };
  struct Case {
    double w;
    std::function<double(double, int)> f1, f2;
  } cases[] = {{0.5, lin, quad}, {-0.5, lin, quad}, {0.25, step, step_low}, {-2, step, step_low}};
  const int kb = 1;
  for (const Case& c : cases) {
    for (int e = 1; e <= g::nea; ++e)
      for (int k = kb + 1; k <= g::nvrt; ++k) g::flux_adv_vface(k, 1, e) = c.w;
    set_tracer(1, c.f1);
    set_tracer(2, c.f2);
    w_.prepare();
    w_.full();
    for (int e = 1; e <= g::ne; ++e)
      for (int k = kb + 1; k <= g::nvrt - 1; ++k)
        for (int itr = 1; itr <= 2; ++itr) {
          const int ku = c.w > 0 ? k : k + 1, kd = c.w > 0 ? k + 1 : k;
          const int kuu = c.w > 0 ? k - 1 : k + 2;
          const bool has_uu = kuu > kb && kuu <= g::nvrt;
          auto C = [&](int q) { return g::tr_el(itr, q, e); };
          const double r = chain_ratio(has_uu, has_uu ? C(kuu) : 0, C(ku), C(kd));
          EXPECT_NEAR(w_.rv(itr, k, e), r, 1e-12) << "w " << c.w << " k " << k << " tr " << itr;
          EXPECT_NEAR(w_.fmv(itr, k, e), single_outflow_limited(c.w, r), 1e-12);
        }
  }
  EXPECT_EQ(w_.rv(1, 1, 1), -1);  // below the column's interior faces
  EXPECT_EQ(w_.rv(1, g::nvrt, 1), -1);
}

// With flow both along the chain and upward, each face's upwind prism takes
// inflow through a horizontal and a vertical face: the ratios mix both, and
// the limited vertical flux sums the shares of both outflow faces.
TEST_F(TvdChain, HorizontalAndVerticalInflowsMeetInOneRatio) {
  nlev_ = 4;
  SetUp();
  const double wv = 0.25, q = 1;  // dz = 1, so every horizontal face carries 1
  set_velocity(1, 0);
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 2; k <= g::nvrt; ++k) g::flux_adv_vface(k, 1, e) = wv;
  set_tracer(1, [](double x, int k) { return x + k; });
  set_tracer(2, [](double x, int k) { return x + k; });
  w_.prepare();
  w_.full();
  for (int p = 0; p + 1 < g::ne; ++p) {
    const int e = order_[p], j = side_between(p);
    const double dd = g::xctr(order_[p + 1]) - g::xctr(e);  // C_D - C_U along x
    const double hin = p > 0 ? q * (g::xctr(e) - g::xctr(order_[p - 1])) : 0;
    for (int k = 2; k <= g::nvrt; ++k) {
      const double vin = k >= 3 ? wv : 0;  // through the bottom of prism k
      const double rh = (hin + vin) / (q * dd);
      EXPECT_NEAR(w_.rh(1, k, j), rh, 1e-12) << p << " " << k;
      if (k == g::nvrt) continue;
      const double rv = (hin + vin) / wv;
      EXPECT_NEAR(w_.rv(1, k, e), rv, 1e-12) << p << " " << k;
      // Outflow of prism k: its top face and the downstream side.
      const double s = share(rv) + share(w_.rh(1, k, j));
      EXPECT_NEAR(w_.fmv(2, k, e), wv * (1 - 0.5 * flux_lim(rv) + s), 1e-12);
    }
  }
}

// An upwind element: all of its faces have ratio 0 and its own faces the
// plain flux; the horizontal-only ratios keep 0 at its sides, and a side
// between two upwind elements keeps the flux it had.
TEST_F(TvdChain, UpwindElementsAreFirstOrder) {
  set_velocity(1, 0);
  set_tracer(1, [](double x, int) { return x * x; });
  set_tracer(2, [](double x, int) { return x * x; });
  const int x4 = order_[4], x5 = order_[5];
  g::itvd_e(x4) = 0;
  w_.prepare();
  w_.full();
  for (int m = 1; m <= 3; ++m)
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(w_.rh(1, k, g::elside(m, x4)), 0) << m;
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(w_.rv(1, k, x4), 0);
  for (int p : {3, 4})  // into and out of the upwind element
    EXPECT_EQ(w_.fmh(1, 2, side_between(p)), w_.fh(2, side_between(p)));
  EXPECT_NE(w_.fmh(1, 2, side_between(5)), w_.fh(2, side_between(5)));

  g::itvd_e(x5) = 0;
  w_.prepare();
  w_.fmh = 7.0;
  w_.horizontal();
  for (int p = 0; p + 1 < g::ne; ++p) {
    const int j = side_between(p);
    if (p >= 3 && p <= 5) {
      EXPECT_EQ(w_.rh(1, 2, j), 0) << p;
    } else if (p > 0) {
      EXPECT_NE(w_.rh(1, 2, j), 0) << p;
    }
    // Between the two upwind elements nothing is computed.
    if (p == 4) {
      EXPECT_EQ(w_.fmh(1, 2, j), 7.0);
    } else {
      EXPECT_NEAR(w_.fmh(1, 2, j), single_outflow_limited(w_.fh(2, j), w_.rh(1, 2, j)), 1e-12);
    }
  }
  for (int j = 1; j <= g::ns; ++j) {
    if (g::isdel(2, j) == 0) {
      EXPECT_EQ(w_.fmh(1, 2, j), 7.0) << "boundary side " << j;
    }
  }
}

// The factor of a face whose upwind element has a second outflow face (the
// open bottom side): 1 - phi(a)/2 + t(a) + t(b) for the face's ratio a and
// the other face's b, t(r) = phi(r)/(2r); a face that has ratio 0 (shared
// with an upwind element) still gets a factor above 1.  Both variants.
TEST_F(TvdChain, LimitedFluxSumsTheSharesOfEveryOutflowFace) {
  set_velocity(1, -1);  // L elements drain through the right and the bottom side
  const int l1 = order_[3];
  const int j = side_between(3);
  const int bottom = side_where([&](double x, double y) { return y == 0 && x > 1 && x < 2; });
  ASSERT_GT(bottom, 0);
  w_.prepare();
  ASSERT_GT(w_.fh(2, j), 0);       // both leave L1 (its sides' normals point out of it)
  ASSERT_GT(w_.fh(2, bottom), 0);
  ASSERT_EQ(g::isdel(1, j), l1);
  struct Case {
    double a, b, factor;
  } cases[] = {{0, 1, 1.5}, {3, 1, 1.0}, {1, -1, 1.0}, {3, 3, 0.75}, {0, 0, 1.0}, {1, tvd_unset, 1.0}};
  for (const Case& c : cases)
    for (bool full : {true, false}) {
      w_.rh = -1.0;
      w_.rv = -1.0;
      for (int k = 1; k <= g::nvrt; ++k)
        for (int itr = 1; itr <= 2; ++itr) w_.rh(itr, k, j) = c.a, w_.rh(itr, k, bottom) = c.b;
      if (full) tvd_full_limited_fluxes(w_.ntr, w_.fh, w_.rh, w_.rv, w_.fmh, w_.fmv);
      else tvd_hface_limited_fluxes(w_.ntr, w_.fh, w_.up, w_.rh, w_.fmh);
      for (int k = 2; k <= g::nvrt; ++k)
        EXPECT_NEAR(w_.fmh(2, k, j), c.factor * w_.fh(k, j), 1e-12)
            << "a " << c.a << " b " << c.b << (full ? " full" : " horizontal");
    }
}

// A dry element keeps unset ratios, its dry side unset flux and ratio; the
// sides it shares with wet elements are wet but carry no ratio.
TEST_F(TvdChain, DryItemsKeepTheirMarkers) {
  set_velocity(1, 0);
  set_tracer(1, [](double x, int) { return x * x; });
  set_tracer(2, [](double x, int) { return x; });
  const int dry = order_[4];  // T2: its top side lies on the closed edge
  g::idry_e(dry) = 1;
  g::idry_e_2t(dry) = 1;
  int top = 0;
  for (int m = 1; m <= 3; ++m)
    if (g::ic3(m, dry) == 0) top = g::elside(m, dry);
  g::idry_s(top) = 1;
  w_.prepare();
  w_.full();
  for (int k = 1; k <= g::nvrt; ++k) {
    EXPECT_EQ(w_.rv(1, k, dry), tvd_unset);
    EXPECT_EQ(w_.fh(k, top), tvd_unset);
    EXPECT_EQ(w_.rh(1, k, top), tvd_unset);
    EXPECT_EQ(w_.rh(1, k, side_between(3)), -1);
    EXPECT_EQ(w_.rh(1, k, side_between(4)), -1);
  }
  EXPECT_EQ(w_.fmh(1, 2, side_between(4)), w_.fh(2, side_between(4)));
  // Downstream of the dry element nothing flows into the upwind element.
  EXPECT_EQ(w_.rh(1, 2, side_between(5)), 0);

  w_.horizontal();
  for (int k = 1; k <= g::nvrt; ++k) {
    EXPECT_EQ(w_.rh(1, k, top), tvd_unset);
    EXPECT_EQ(w_.rh(1, k, side_between(4)), 0);
  }
}

TEST_F(TvdChain, MessagesOfUnsetFluxesAndUnknownNeighbours) {
  set_velocity(1, 0);
  set_tracer(1, [](double x, int) { return x; });
  set_tracer(2, [](double x, int) { return x; });
  const int u = order_[3];  // L1, upwind of the side between positions 3 and 4
  int closed = 0;           // its bottom side (open, no neighbour)
  for (int m = 1; m <= 3; ++m)
    if (g::ic3(m, u) == 0) closed = m;
  const int first_interior = [] {
    for (int j = 1; j <= g::ns; ++j)
      if (g::isdel(2, j) != 0) return j;
    return 0;
  }();
  const int outside = 3;  // a global element whose list "names" another place
  struct Case {
    std::function<void()> poke;
    bool full, horizontal;
    std::string msg;
    bool warned;
  } cases[] = {
      {[&] { g::flux_adv_vface(2, 1, 5) = tvd_unset; }, true, false,
       fio::list_string("Transport: Left out vertical flux (3):", 5, 2), false},
      {[&] { w_.fh(3, first_interior) = tvd_unset; }, true, true,
       fio::list_string("Left out horizontal flux (3):", first_interior, 3), false},
      {[&] { g::flux_adv_vface(g::nvrt, 1, u) = tvd_unset; }, true, false,
       fio::list_string("Left out vertical flux (6):", u, g::nvrt, tvd_unset, 0.0), false},
      {[&] {
         g::ic3(closed, u) = -outside;
         g::iegl2(1, outside) = 1;
       },
       true, true, fio::list_string("TVD: element outside:", outside), true},
      {[&] {
         g::ic3(closed, u) = -outside;
         g::iegl2(1, outside) = 0;
         g::iegl2(2, outside) = 2;
       },
       true, true, fio::list_string("TVD: element wrong:", 2, g::nea, g::nea2), true},
  };
  for (const Case& c : cases)
    for (bool full : {true, false}) {
      if (!(full ? c.full : c.horizontal)) continue;
      SetUp();
      set_velocity(1, 0);
      w_.prepare();
      c.poke();
      const std::string m = abort_message([&] { full ? w_.full() : w_.horizontal(); });
      EXPECT_EQ(trimmed(m), c.msg) << (full ? "full" : "horizontal");
      fio::close(12);
      const std::string log = read_file("fort.12");
      if (c.warned && full)
        EXPECT_EQ(log, fio::list_string("inside 2-tier ghost zone:", outside) + "\n");
      else
        EXPECT_EQ(log, "");
      std::remove("fort.12");
    }
}

}  // namespace
}  // namespace talvex::test
