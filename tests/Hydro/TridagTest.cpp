//===-- tests/Hydro/TridagTest.cpp - tridiagonal solver ---------*- C++ -*-===//
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Hydro/solver_subs.h"
#include "support/test_util.h"

namespace {

using talvex::tridag;
using talvex::test::abort_message;

// Dense solve by Gaussian elimination with partial pivoting, as a reference.
std::vector<double> dense_solve(std::vector<std::vector<double>> m, std::vector<double> rhs) {
  const int n = static_cast<int>(rhs.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
    std::swap(m[k], m[p]);
    std::swap(rhs[k], rhs[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = m[i][k] / m[k][k];
      for (int j = k; j < n; ++j) m[i][j] -= f * m[k][j];
      rhs[i] -= f * rhs[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = rhs[i];
    for (int j = i + 1; j < n; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  return x;
}

struct Case {
  int n, nc, nvec;
  bool in_place;  // u passed as the same storage as r
  bool dominant;  // diagonally dominant, else an indefinite matrix with non-zero pivots
};

class TridagSolve : public ::testing::TestWithParam<Case> {};

TEST_P(TridagSolve, MatchesDenseSolveForEveryRightHandSide) {
  const Case cs = GetParam();
  const int n = cs.n, nvec = cs.nvec;
  std::vector<double> a(n), b(n), c(n), gam(n);
  for (int i = 0; i < n; ++i) {
    a[i] = i == 0 ? 1e30 : std::sin(1.0 + i);  // a(1) and c(n) must not be read
    c[i] = i == n - 1 ? 1e30 : std::cos(2.0 * i);
    b[i] = cs.dominant ? 3.0 + 0.1 * i : 0.5 * std::sin(3.0 * i) + (i % 2 ? -1.0 : 1.0) * 0.3;
  }
  // Right-hand sides j = 1..nvec, columns beyond nc hold markers.
  std::vector<double> r(static_cast<std::size_t>(nvec) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nvec; ++j) r[j + i * nvec] = j < cs.nc ? std::cos(0.7 * i + j) * (j + 1) : -777.0;
  const std::vector<double> r0 = r;
  std::vector<double> ustore(r.size(), -555.0);
  double* u = cs.in_place ? r.data() : ustore.data();

  tridag(n + 3, nvec, n, cs.nc, a.data(), b.data(), c.data(), r.data(), u, gam.data());

  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    m[i][i] = b[i];
    if (i > 0) m[i][i - 1] = a[i];
    if (i < n - 1) m[i][i + 1] = c[i];
  }
  for (int j = 0; j < nvec; ++j) {
    if (j >= cs.nc) {
      // Unsolved columns are left as they were.
      for (int i = 0; i < n; ++i) EXPECT_EQ(u[j + i * nvec], cs.in_place ? -777.0 : -555.0);
      continue;
    }
    std::vector<double> rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = r0[j + i * nvec];
    const std::vector<double> x = dense_solve(m, rhs);
    double xmax = 0;
    for (double v : x) xmax = std::max(xmax, std::fabs(v));
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(u[j + i * nvec], x[i], 1e-12 * xmax) << "rhs " << j + 1 << " row " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TridagSolve,
                         ::testing::Values(Case{1, 2, 2, false, true},   // one row: r / b(1)
                                           Case{2, 1, 1, false, true},
                                           Case{7, 3, 4, false, true},   // nvec > nc
                                           Case{9, 2, 2, true, true},    // in place
                                           Case{6, 3, 3, false, false},  // indefinite
                                           Case{40, 2, 3, false, true}));

TEST(Tridag, OneRowIsTheRightHandSideOverTheDiagonal) {
  const double a = 9, b = 4, c = 9;
  const double r[3] = {2, -6, 1};
  double u[3], gam[1];
  tridag(1, 3, 1, 3, &a, &b, &c, r, u, gam);
  EXPECT_EQ(u[0], 0.5);
  EXPECT_EQ(u[1], -1.5);
  EXPECT_EQ(u[2], 0.25);
}

TEST(Tridag, AbortsOnBadSizesAndZeroPivots) {
  std::vector<double> a{0, 1, 1}, b{1, 1, 1}, c{1, 1, 0}, r{1, 2, 3}, u(3), gam(3, -1.0);
  auto solve = [&](int n, int nvec, int nc) {
    return abort_message(
        [&] { tridag(3, nvec, n, nc, a.data(), b.data(), c.data(), r.data(), u.data(), gam.data()); });
  };
  EXPECT_EQ(solve(0, 1, 1), "TRIDAG: n must be >= 1");
  EXPECT_EQ(solve(3, 1, 2), "TRIDAG: Increase # of columns");
  // The second pivot is b(2) - a(2) c(1) / b(1) = 0: the sweep still runs to
  // the last row before the abort.
  EXPECT_EQ(solve(3, 1, 1), "TRIDAG: failed");
  EXPECT_NE(gam[2], -1.0);
  b[0] = 0;
  EXPECT_EQ(solve(3, 1, 1), "TRIDAG:  b(1)=0");
}

}  // namespace
