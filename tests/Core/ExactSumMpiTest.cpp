//===-- tests/Core/ExactSumMpiTest.cpp - order-invariant sums ---*- C++ -*-===//
/// Runs on 1, 2 and 4 processes (and 3 through the reproducibility run):
/// the exact sum rounds the true sum of its terms once, whatever their order
/// and however they are spread over the processes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "Core/msgp/exact_sum.h"
#include "Core/talvex_msgp.h"

using namespace talvex_msgp;

namespace {

double sum_of(const std::vector<double>& terms) {
  ExactSum s;
  for (double t : terms) s.add(t);
  return s.value();
}

}  // namespace

TEST(ExactSum, RoundsTheTrueSumOnce) {
  const double tiny = std::ldexp(1.0, -1074);
  struct Case {
    const char* what;
    std::vector<double> terms;
    double expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0.0},
      // 1e16 + 1 rounds to 1e16 in floating point, so the plain sum is 0.
      {"cancellation", {1e16, 1.0, -1e16}, 1.0},
      // Ten times the real nearest 0.1 is 1 + 5.55e-17: nearest real 1
      // (the plain sum gives 0.9999999999999999).
      {"tenths", std::vector<double>(10, 0.1), 1.0},
      {"subnormals", {tiny, tiny, tiny}, 3 * tiny},
      // No overflow on the way: the sum is the largest real again.
      {"headroom", {DBL_MAX, DBL_MAX, -DBL_MAX}, DBL_MAX},
      // 1 + 2^-53 is a tie between 1 and 1 + 2^-52: to even (1).  Any
      // further term beyond the tie decides it (up, and down).
      {"tie to even", {1.0, std::ldexp(1.0, -53)}, 1.0},
      {"above the tie", {1.0, std::ldexp(1.0, -53), std::ldexp(1.0, -200)},
       1.0 + std::ldexp(1.0, -52)},
      {"below the tie", {1.0, std::ldexp(1.0, -53) * 3, -std::ldexp(1.0, -300)},
       1.0 + std::ldexp(1.0, -52)},
      {"negative", {-2.5, 0.25, -1e-30, 1e-30}, -2.25},
      {"exact zero", {3.0, -1.0, -2.0}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sum_of(c.terms), c.expected) << c.what;
    std::vector<double> rev(c.terms.rbegin(), c.terms.rend());
    EXPECT_EQ(sum_of(rev), c.expected) << c.what << " (reversed)";
  }
  EXPECT_TRUE(std::isnan(sum_of({1.0, std::numeric_limits<double>::infinity()})));
}

TEST(ExactSumMpi, GlobalSumDoesNotDependOnTheDecomposition) {
  // Terms whose exact sum is known: pairs x and -x of widely spread
  // magnitudes, and 0.5 + 2^-60 left over.  Term t goes to process
  // t mod nproc, and each process adds its terms backwards.
  std::vector<double> terms;
  for (int i = 0; i < 400; ++i) {
    const double x = (1.0 + i / 7.0) * std::pow(10.0, (i % 41) - 20);
    terms.push_back(x);
    terms.push_back(-x);
  }
  terms.push_back(0.5);
  terms.push_back(std::ldexp(1.0, -60));
  const double expected = 0.5 + std::ldexp(1.0, -60);  // exact: 0.5 needs one bit
  ExactSum mine;
  for (int t = static_cast<int>(terms.size()) - 1; t >= 0; --t)
    if (t % nproc == myrank) mine.add(terms[static_cast<std::size_t>(t)]);
  EXPECT_EQ(mine.global(comm, "test"), expected);

  // Several sums at once, to every process and to rank 0.
  const double in[3] = {myrank == 0 ? 1e16 : 1.0, 0.1, -myrank * 1.0};
  double all[3] = {0, 0, 0}, root[3] = {-1, -1, -1};
  exact_global_sums(in, all, 3, "test");
  // 1e16 + (nproc - 1), rounded once, as the one floating-point addition
  // rounds it (reals are 2 apart there: 1e16 + 3 goes to 1e16 + 4, where
  // adding the ones one by one would stay at 1e16).
  const double big = 1e16 + (nproc - 1);
  EXPECT_EQ(all[0], big);
  // nproc times the real nearest 0.1, rounded once.
  ExactSum tenth;
  for (int r = 0; r < nproc; ++r) tenth.add(0.1);
  EXPECT_EQ(all[1], tenth.value());
  EXPECT_EQ(all[2], -nproc * (nproc - 1) / 2.0);
  exact_reduce_sums(in, root, 3, "test");
  if (myrank == 0) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root[i], all[i]) << i;
  } else {
    EXPECT_EQ(root[0], -1);
  }
}
