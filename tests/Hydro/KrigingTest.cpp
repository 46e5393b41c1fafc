//===-- tests/Hydro/KrigingTest.cpp - backtracking and Kriging set-up -*- C++ -*-===//
/// \file
/// \brief The Kriging tables of set-up on one process: the interpolation
/// that the backtracking forms from them is exact at the Kriging points and
/// for linear fields, the stored matrices are the inverses of the bordered
/// Kriging matrices, balls and numbering follow the element and neighbour
/// tables (ghost elements excluded), the log lines, and the fatal messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/grid_views.h"
#include "Hydro/kriging_grid.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

const double kNotSet = static_cast<double>(-1.0e34f);

// The number that follows `text` on its line of `file`; NaN when absent.
double logged(const std::string& file, const std::string& text) {
  const std::string s = read_file(file);
  const auto p = s.find(text);
  if (p == std::string::npos) return std::nan("");
  return std::stod(s.substr(p + text.size(), s.find('\n', p) - p - text.size()));
}

// The bordered Kriging matrix of ball e, from its definition.
std::vector<std::vector<double>> bordered(int e) {
  const int npp = g::itier_nd(0, e), n = npp + 3;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < npp; ++j) {
    const int p = g::itier_nd(j + 1, e);
    for (int k = 0; k < npp; ++k) {
      const int q = g::itier_nd(k + 1, e);
      a[j][k] = covar(g::kr_co, std::hypot(g::xnd(p) - g::xnd(q), g::ynd(p) - g::ynd(q)));
    }
    a[j][npp] = a[npp][j] = 1;
    a[j][npp + 1] = a[npp + 1][j] = g::xnd(p);
    a[j][npp + 2] = a[npp + 2][j] = g::ynd(p);
  }
  return a;
}

// One process holding a grid (or rank r of nproc), Kriging where flag says.
struct KrigingRun {
  ScratchDir dir{"kriging"};
  GlobalTables t;

  template <class F>
  KrigingRun(const GridDef& d, int kind, F flag, const std::vector<int>& owner = {}, int r = 0,
        int nproc = 1)
      : t(build_tables(d)) {
    t.write_hgrid();
    build_view(t, owner.empty() ? std::vector<int>(t.ne, 0) : owner, r, nproc);
    kriging_inputs(kind, flag);
  }
  void run() {
    init_backtracking();
    kriging_done();
  }
};

TEST(KrigingSetup, TablesInterpolateExactlyForEveryCovariance) {
  for (int kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE("kr_co " + std::to_string(kind));
    KrigingRun s(kriging_grid(4, 3), kind, [](int) { return true; });
    s.run();
    ASSERT_EQ(g::itier_nd.size(2), g::ne);
    int largest = 3;
    double worst = 0;
    for (int i = 1; i <= g::ne; ++i) {
      const int e = g::ie_kr(i);
      ASSERT_EQ(e, i);
      const int npp = g::itier_nd(0, e), n = npp + 3;
      largest = std::max(largest, npp);

      // Ball: the element's nodes, then their neighbours in table order.
      std::vector<int> ball;
      for (int j = 1; j <= g::i34(i); ++j) ball.push_back(g::elnode(j, i));
      for (int j = 1; j <= g::i34(i); ++j)
        for (int m = 1; m <= g::nnp(g::elnode(j, i)); ++m) {
          const int nb = g::indnd(m, g::elnode(j, i));
          if (std::find(ball.begin(), ball.end(), nb) == ball.end()) ball.push_back(nb);
        }
      ASSERT_EQ(npp, static_cast<int>(ball.size()));
      for (int m = 1; m <= npp; ++m) EXPECT_EQ(g::itier_nd(m, e), ball[m - 1]);

      // The stored block is a symmetric inverse of the bordered matrix; the
      // rest of the matrix is left unset.
      const auto a = bordered(e);
      for (int l = 1; l <= g::mnei_kr + 3; ++l)
        for (int o = 1; o <= g::mnei_kr + 3; ++o) {
          if (l > n || o > n) {
            EXPECT_EQ(g::akrmat_nd(l, o, e), kNotSet);
            continue;
          }
          EXPECT_EQ(g::akrmat_nd(l, o, e), g::akrmat_nd(o, l, e));
          double ab = 0;
          for (int m = 1; m <= n; ++m) ab += a[l - 1][m - 1] * g::akrmat_nd(m, o, e);
          worst = std::max(worst, std::abs(ab - (l == o)));
        }

      // Exact at the points for any values, and exact for a linear field.
      std::vector<double> val(npp), lin(npp);
      for (int m = 1; m <= npp; ++m) {
        const int nd = g::itier_nd(m, e);
        val[m - 1] = std::sin(3.0 * m) + 0.1 * m * m;
        lin[m - 1] = 3 + 0.5 * g::xnd(nd) - 0.25 * g::ynd(nd);
      }
      for (int m = 1; m <= npp; ++m) {
        const int nd = g::itier_nd(m, e);
        EXPECT_NEAR(krige(e, val, g::xnd(nd), g::ynd(nd)), val[m - 1], 1e-7);
      }
      const int n1 = g::elnode(1, i), n2 = g::elnode(2, i), n3 = g::elnode(3, i);
      for (const auto& w : {std::vector<double>{1. / 3, 1. / 3, 1. / 3}, {0.6, 0.3, 0.1}}) {
        const double x = w[0] * g::xnd(n1) + w[1] * g::xnd(n2) + w[2] * g::xnd(n3);
        const double y = w[0] * g::ynd(n1) + w[1] * g::ynd(n2) + w[2] * g::ynd(n3);
        EXPECT_NEAR(krige(e, lin, x, y), 3 + 0.5 * x - 0.25 * y, 1e-7);
      }
    }
    EXPECT_EQ(g::mnei_kr, largest);
    // Rounding grows with the size of the covariances (h^5 of kind 4).
    const double tol[] = {1e-12, 1e-9, 1e-8, 1e-5};
    EXPECT_LT(worst, tol[kind - 1]);
    // The logged inversion error is the same check over all elements.
    const double err = logged("nonfatal", "Max. error in inverting Kriging maxtrice= ");
    EXPECT_GE(err, 0);
    EXPECT_LT(err, tol[kind - 1]);
    EXPECT_EQ(logged("nonfatal", "Max. # of Kriging points = "), g::mnei_kr);
  }
}

// A triangle apart from the rest of the grid has a ball of its own three
// nodes and a 6 x 6 matrix; the rest of its matrix stays unset.
TEST(KrigingSetup, IsolatedTriangleHasThreePoints) {
  GridDef d = kriging_grid(2, 2);
  const int base = static_cast<int>(d.x.size());
  for (auto [x, y] : {std::pair{100.0, 0.0}, {110.0, 1.0}, {104.0, 9.0}}) {
    d.x.push_back(x), d.y.push_back(y), d.depth.push_back(5);
  }
  d.elems.push_back({base + 1, base + 2, base + 3});
  d.land.push_back({base + 1, base + 2, base + 3, base + 1});
  const int iso = static_cast<int>(d.elems.size());
  KrigingRun s(d, 1, [&](int ge) { return ge == iso || ge == 1; });
  s.run();
  ASSERT_EQ(g::itier_nd.size(2), 2);
  int i = 1;
  while (g::ielg(i) != iso) ++i;
  const int e = g::ie_kr(i);
  ASSERT_GT(e, 0);
  EXPECT_EQ(g::itier_nd(0, e), 3);
  EXPECT_GT(g::mnei_kr, 3);
  for (int l = 1; l <= g::mnei_kr + 3; ++l)
    for (int o = 1; o <= g::mnei_kr + 3; ++o)
      EXPECT_EQ(g::akrmat_nd(l, o, e) == kNotSet, l > 6 || o > 6) << l << "," << o;
  std::vector<double> lin;
  for (int m = 1; m <= 3; ++m) lin.push_back(2 - g::xnd(g::itier_nd(m, e)) + 4 * g::ynd(g::itier_nd(m, e)));
  EXPECT_NEAR(krige(e, lin, 105, 4), 2 - 105 + 16, 1e-9);
}

// On a process with ghost elements only resident elements are numbered, in
// local order; balls of interface elements reach ghost nodes and still
// interpolate exactly.
TEST(KrigingSetup, OnlyResidentElementsAreNumbered) {
  const GridDef d = kriging_grid(4, 3);
  const GlobalTables t0 = build_tables(d);
  std::vector<int> owner(t0.ne);
  for (int e = 1; e <= t0.ne; ++e) owner[e - 1] = d.x[t0.def.elems[e - 1][0] - 1] < 18 ? 0 : 1;
  KrigingRun s(d, 2, [](int ge) { return ge % 2 == 0; }, owner, 0, 2);
  s.run();
  ASSERT_GT(g::nea, g::ne);
  int count = 0, ghost_nodes = 0;
  for (int i = 1; i <= g::nea; ++i) {
    const bool kr = i <= g::ne && g::ielg(i) % 2 == 0;
    EXPECT_EQ(g::ie_kr(i), kr ? ++count : 0) << "element " << g::ielg(i);
  }
  ASSERT_EQ(g::itier_nd.size(2), count);
  for (int e = 1; e <= count; ++e) {
    const int npp = g::itier_nd(0, e);
    std::vector<double> lin;
    for (int m = 1; m <= npp; ++m) {
      const int nd = g::itier_nd(m, e);
      ghost_nodes += nd > g::np;
      lin.push_back(-1 + 0.2 * g::xnd(nd) + 0.7 * g::ynd(nd));
    }
    const int p = g::itier_nd(1, e);
    EXPECT_NEAR(krige(e, lin, g::xnd(p) + 0.5, g::ynd(p) + 0.5),
                -1 + 0.2 * (g::xnd(p) + 0.5) + 0.7 * (g::ynd(p) + 0.5), 1e-7);
  }
  EXPECT_GT(ghost_nodes, 0);
}

// Without Kriging elements (the example run's setting) the tables are empty
// and the logs say so; with them, the run log line is the same.
TEST(KrigingSetup, LogLinesWithAndWithoutKrigingElements) {
  for (bool any : {false, true}) {
    SCOPED_TRACE(any ? "Kriging everywhere" : "no Kriging element");
    KrigingRun s(kriging_grid(3, 2), 1, [&](int) { return any; });
    init_backtracking();
    EXPECT_NE(g::bt_mpitype, MPI_DATATYPE_NULL);  // the record type is built too
    EXPECT_GT(g::mxnbt, 0);
    kriging_done();
    EXPECT_EQ(g::itier_nd.size(2), any ? g::ne : 0);
    EXPECT_EQ(g::akrmat_nd.size(3), any ? g::ne : 0);
    EXPECT_EQ(g::itier_nd.lbound(1), 0);
    EXPECT_EQ(g::itier_nd.size(1), g::mnei_kr + 1);
    EXPECT_EQ(g::akrmat_nd.size(1), g::mnei_kr + 3);
    for (int i = 1; i <= g::nea; ++i) EXPECT_EQ(g::ie_kr(i), any ? i : 0);
    if (!any) {
      EXPECT_EQ(g::mnei_kr, 3);
    }
    EXPECT_EQ(logged("nonfatal", "Max. # of Kriging points = "), g::mnei_kr);
    const double err = logged("nonfatal", "Max. error in inverting Kriging maxtrice= ");
    if (any) {
      EXPECT_GT(err, 0);
      EXPECT_LT(err, 1e-6);
    } else {
      EXPECT_EQ(err, 0);
    }
    const std::string log = read_file("mirror.out");
    EXPECT_NE(log.find("done init (1)..."), std::string::npos) << log;
  }
}

TEST(KrigingSetup, FatalMessages) {
  {
    // A neighbour that this process does not hold.
    KrigingRun s(kriging_grid(3, 2), 1, [](int) { return true; });
    const int nd = g::elnode(2, 4);
    g::indnd(g::nnp(nd), nd) = -5;
    const std::string m = abort_message([] { init_backtracking(); });
    kriging_done();
    EXPECT_TRUE(begins_with(m, "MAIN: node outside:")) << m;
    EXPECT_EQ(fio::list_string("MAIN: node outside:", g::ielg(4), g::iplg(nd)),
              m.substr(0, m.find_last_not_of(' ') + 1));
  }
  {
    // All points of one ball on the line x = 0: a singular matrix (its x
    // drift column vanishes).  The message carries the code, the element
    // and, row by row, as much of the matrix as the message buffer holds.
    KrigingRun s(kriging_grid(3, 2), 1, [](int ge) { return ge == 5; });
    int i = 1;
    while (g::ielg(i) != 5) ++i;
    for (int j = 1; j <= 3; ++j) {
      const int nd = g::elnode(j, i);
      g::xnd(nd) = 0;
      for (int m = 1; m <= g::nnp(nd); ++m) g::xnd(g::indnd(m, nd)) = 0;
    }
    const std::string m = abort_message([] { init_backtracking(); });
    kriging_done();
    ASSERT_TRUE(begins_with(m, "MAIN: Failed dsptrf:")) << m;
    ASSERT_EQ(m.size(), static_cast<std::size_t>(g::errmsg_len));
    // Parse up to the last complete value (the buffer may cut one short).
    const std::string body = m.substr(0, m.find_last_not_of(' ') + 1);
    std::istringstream in(body.substr(m.find(':', 6) + 1, body.rfind(' ') - m.find(':', 6) - 1));
    int info = 0, ge = 0;
    in >> info >> ge;
    const int npp = g::itier_nd(0, 1), n = npp + 3;
    EXPECT_GT(info, 0);
    EXPECT_EQ(ge, 5);
    auto y = [](int j) { return g::ynd(g::itier_nd(j, 1)); };
    auto entry = [&](int j, int k) {
      if (j <= npp && k <= npp) return -std::abs(y(j) - y(k));
      if (j > npp && k > npp) return 0.0;
      const int p = std::min(j, k), d = std::max(j, k) - npp;
      return d == 1 ? 1.0 : d == 2 ? 0.0 : y(p);
    };
    int values = 0, tok = 0;
    for (int j = 1; j <= n && in >> tok; ++j) {
      EXPECT_EQ(tok, j);
      int kk = 0;
      double v = 0;
      for (int k = 1; k <= n && in >> kk >> v; ++k, ++values) {
        EXPECT_EQ(kk, k);
        EXPECT_NEAR(v, entry(j, k), 1e-12) << j << "," << k;
      }
    }
    EXPECT_GT(values, n);      // more than the first row ...
    EXPECT_LT(values, n * n);  // ... but not the whole matrix of this ball
  }
}

}  // namespace
}  // namespace talvex::test
