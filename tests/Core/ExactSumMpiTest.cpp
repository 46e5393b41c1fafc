//===-- tests/Core/ExactSumMpiTest.cpp - order-invariant sums ---*- C++ -*-===//
/// Runs on 1, 2 and 4 processes (and 3 through the reproducibility run):
/// the exact sum rounds the true sum of its terms once, whatever their order
/// and however they are spread over the processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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

/// The exact sum of finite terms rounded to nearest-even, worked out bit by
/// bit: the magnitudes of the positive and of the negative terms are added
/// into two long binary integers (bit 0 is 2^-1074), the smaller is taken
/// from the larger, and the top 53 bits are rounded by hand.
double reference_sum(const std::vector<double>& terms) {
  constexpr int nbit = 2200;
  std::vector<std::uint8_t> pos(nbit, 0), neg(nbit, 0);
  auto add_bits = [](std::vector<std::uint8_t>& big, std::uint64_t mag, int shift) {
    int carry = 0;
    for (int b = shift; b < nbit; ++b) {
      const int in = b - shift < 64 ? static_cast<int>((mag >> (b - shift)) & 1) : 0;
      const int v = big[b] + in + carry;
      big[b] = static_cast<std::uint8_t>(v & 1);
      carry = v >> 1;
      if (b - shift >= 64 && carry == 0) break;
    }
  };
  for (double t : terms) {
    const auto bits = std::bit_cast<std::uint64_t>(t);
    const int e = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mag = bits & ((std::uint64_t{1} << 52) - 1);
    if (e != 0) mag |= std::uint64_t{1} << 52;
    add_bits(bits >> 63 ? neg : pos, mag, e == 0 ? 0 : e - 1);
  }
  // |difference| and its sign.
  int cmp = 0;
  for (int b = nbit - 1; b >= 0 && cmp == 0; --b) cmp = pos[b] - neg[b];
  const std::vector<std::uint8_t>& a = cmp >= 0 ? pos : neg;
  const std::vector<std::uint8_t>& c = cmp >= 0 ? neg : pos;
  std::vector<std::uint8_t> d(nbit, 0);
  int borrow = 0;
  for (int b = 0; b < nbit; ++b) {
    int v = a[b] - c[b] - borrow;
    borrow = v < 0;
    d[b] = static_cast<std::uint8_t>(v & 1);
  }
  int top = nbit - 1;
  while (top >= 0 && d[top] == 0) --top;
  if (top < 0) return 0.0;
  const int low = std::max(top - 52, 0);  // below 2^-1074 nothing is kept
  std::uint64_t q = 0;
  for (int b = top; b >= low; --b) q = q << 1 | d[b];
  if (low > 0) {
    const bool half = d[low - 1] != 0;
    bool rest = false;
    for (int b = low - 2; b >= 0 && !rest; --b) rest = d[b] != 0;
    if (half && (rest || (q & 1))) ++q;
  }
  const double v = std::ldexp(static_cast<double>(q), low - 1074);
  return cmp >= 0 ? v : -v;
}

/// Random terms of one of several shapes that take every path of the sum.
std::vector<double> random_terms(int shape, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> count(1, 3000);
  const int n = count(gen);
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double& v = t[static_cast<std::size_t>(i)];
    switch (shape) {
      case 0:  // one smooth field: mostly one exponent
        v = 1.5 + 0.4 * unit(gen);
        break;
      case 1:  // a few dozen binades, both signs
        v = std::ldexp(unit(gen), static_cast<int>(gen() % 60) - 30);
        break;
      case 2:  // the whole range of reals, subnormals included
        v = std::ldexp(unit(gen), static_cast<int>(gen() % 2090) - 1080);
        break;
      case 3:  // growing terms: the sum moves up again and again
        v = std::ldexp(1.0 + unit(gen), i / 3 - 500);
        break;
      case 4:  // large terms that cancel, small ones and zeros between them
        v = i % 3 == 0 ? 0.0 : i % 3 == 1 ? std::ldexp(unit(gen), 80) : unit(gen) * 1e-30;
        break;
      default:  // near the largest reals (their sum stays finite), and ties
        v = i % 2 ? DBL_MAX / 4096 * unit(gen) : std::ldexp(1.0, static_cast<int>(gen() % 8) - 53);
        break;
    }
  }
  if (shape == 4)  // the large terms cancel exactly
    for (int i = 1; i + 3 < n; i += 6) t[static_cast<std::size_t>(i + 3)] = -t[static_cast<std::size_t>(i)];
  return t;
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

TEST(ExactSum, RandomSumsMatchTheBitByBitSum) {
  // 300 random cases: term by term, in a batch, and shuffled.
  std::mt19937_64 gen(20261228);
  for (int c = 0; c < 300; ++c) {
    const int shape = c % 6;
    std::vector<double> t = random_terms(shape, gen);
    const double expected = reference_sum(t);
    EXPECT_EQ(sum_of(t), expected) << "case " << c << " shape " << shape;
    ExactSum batched;
    {
      ExactSum::Batch b(batched);
      for (double v : t) b.add(v);
    }
    EXPECT_EQ(batched.value(), expected) << "case " << c << " (batch)";
    // As a dot product, four at a time: the terms times factors near 1
    // (products rounded as the multiplication rounds them), from an odd
    // start, so that the vector loop meets every kind of term.
    std::vector<double> f(t.size()), prod(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
      f[k] = k % 5 ? 1.0 + 1e-3 * static_cast<double>(k % 7) : 0.5;
      prod[k] = t[k] * f[k];
    }
    ExactSum dot;
    dot.add_products(t.data() + 1, f.data() + 1, static_cast<long>(t.size()) - 1);
    EXPECT_EQ(dot.value(), reference_sum(std::vector<double>(prod.begin() + 1, prod.end())))
        << "case " << c << " (dot product)";
    std::shuffle(t.begin(), t.end(), gen);
    EXPECT_EQ(sum_of(t), expected) << "case " << c << " (shuffled)";
  }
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
  // Several random sums in one reduction: term t of each on process
  // t mod nproc, in batches.
  std::mt19937_64 gen(7);
  std::vector<double> cases[3] = {random_terms(1, gen), random_terms(2, gen), random_terms(4, gen)};
  ExactSum part[3];
  ExactSum* const parts[3] = {&part[0], &part[1], &part[2]};
  for (int k = 0; k < 3; ++k) {
    ExactSum::Batch b(part[k]);
    for (std::size_t t = 0; t < cases[k].size(); ++t)
      if (static_cast<int>(t % nproc) == myrank) b.add(cases[k][t]);
  }
  double sums[3];
  ExactSum::global(parts, 3, sums, comm, "test");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(sums[k], reference_sum(cases[k])) << k;

  // One sum reduced again and again, as a solver's norm: totals that move
  // by many binades from round to round, and partial sums far larger than
  // the total (they cancel over the processes), of both signs.
  ExactSum again;
  for (int round = 0; round < 60; ++round) {
    std::vector<double> t = random_terms(round % 6, gen);
    const double big = std::ldexp(round % 2 ? 1.0 : -1.0, (round * 37) % 400 - 200);
    t.push_back(big);
    t.push_back(-big);
    const double expected = reference_sum(t);
    for (int twice = 0; twice < 2; ++twice) {  // the second time in the window of the first
      again.clear();
      for (std::size_t k = 0; k < t.size(); ++k)
        if (static_cast<int>((k + round) % nproc) == myrank) again.add(t[k]);
      EXPECT_EQ(again.global(comm, "test"), expected) << "round " << round << ", " << twice;
    }
  }
  if (myrank == 0) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root[i], all[i]) << i;
  } else {
    EXPECT_EQ(root[0], -1);
  }
}

TEST(ExactSum, FullWindowOfLargestTermsDoesNotOverflow) {
  // A first term far above the window moves it there, 8 binades below its
  // top (2^600: the window spans the binades 2^546 .. 2^608).  The terms
  // after it lie in the top binade with the largest significand, so that
  // each adds just below 2^115 to the window's integer, of one sign for
  // thousands of terms (several folds).
  const double first = std::ldexp(1.0, 600);
  const double top = std::ldexp(2.0 - std::ldexp(1.0, -52), 608);
  for (double sign : {1.0, -1.0}) {
    std::vector<double> t = {sign * first};
    for (int i = 0; i < 5000; ++i) t.push_back(sign * top);
    EXPECT_EQ(sum_of(t), reference_sum(t)) << sign;
    ExactSum batched;
    {
      ExactSum::Batch b(batched);
      for (double v : t) b.add(v);
    }
    EXPECT_EQ(batched.value(), reference_sum(t)) << sign << " (batch)";
    // The same terms as products with 1: the vector loop adds them.
    std::vector<double> ones(8000, 1.0);
    ExactSum dot;
    dot.add_products(t.data(), ones.data(), static_cast<long>(t.size()));
    EXPECT_EQ(dot.value(), reference_sum(t)) << sign << " (dot product)";
    // Terms in the window's lowest and top binades and just outside them,
    // of both signs, after the same first term.
    std::vector<double> edges = {sign * first};
    for (int i = 0; i < 3000; ++i) {
      const int p = i % 4 == 0 ? 545 : i % 4 == 1 ? 546 : i % 4 == 2 ? 608 : 609;
      edges.push_back((i % 3 ? sign : -sign) * std::ldexp(1.0 + std::ldexp(1.0, -52) * (i % 5), p));
    }
    ExactSum e;
    e.add_products(edges.data(), ones.data(), static_cast<long>(edges.size()));
    EXPECT_EQ(e.value(), reference_sum(edges)) << sign << " (edges)";
    EXPECT_EQ(sum_of(edges), reference_sum(edges)) << sign << " (edges, one by one)";
  }
}

TEST(ExactSum, DotProductsMatchTheScalarPathOverTheWholeRange) {
  // Factors of every scale, subnormals and zeros among them: products that
  // underflow to subnormals or zero, and products near the largest reals.
  std::mt19937_64 gen(4451);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int c = 0; c < 200; ++c) {
    const int n = 1 + static_cast<int>(gen() % 4000);
    const int spread = c % 4 == 0 ? 1000 : c % 4 == 1 ? 60 : c % 4 == 2 ? 8 : 520;
    const int centre = static_cast<int>(gen() % 1000) - 500;
    std::vector<double> a(static_cast<std::size_t>(n)), b(a.size()), prod(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      const int ea = centre + static_cast<int>(gen() % (2 * spread + 1)) - spread;
      const int eb = -centre / 2 + static_cast<int>(gen() % (2 * spread + 1)) - spread;
      a[k] = gen() % 17 == 0 ? 0.0 : std::ldexp(unit(gen), std::clamp(ea, -1074, 1023));
      b[k] = gen() % 23 == 0 ? -0.0 : std::ldexp(unit(gen), std::clamp(eb, -1074, 1023));
      prod[k] = a[k] * b[k];
      if (!std::isfinite(prod[k])) {  // keep the sum finite
        a[k] = 1.0;
        prod[k] = b[k];
      }
    }
    ExactSum vec, scalar;
    vec.add_products(a.data(), b.data(), n);
    {
      ExactSum::Batch s(scalar);
      for (int k = 0; k < n; ++k) s.add(a[static_cast<std::size_t>(k)] * b[static_cast<std::size_t>(k)]);
    }
    const double expected = reference_sum(prod);
    EXPECT_EQ(vec.value(), expected) << "case " << c;
    EXPECT_EQ(scalar.value(), expected) << "case " << c << " (scalar)";
  }
  // A product that overflows makes the sum not a number, on either path.
  std::vector<double> a(64, 1.5), b(64, 2.0);
  a[37] = DBL_MAX;
  ExactSum s;
  s.add_products(a.data(), b.data(), 64);
  EXPECT_TRUE(std::isnan(s.value()));
}

TEST(ExactSumMpi, OneProcessOutsideTheWindowFallsBackEverywhere) {
  // Each round, the sum is first reduced to set the window; then one process
  // alone (a different one each round) adds a term far below or far above
  // the window, or a non-finite one, and every process must still get the
  // exact total.
  ExactSum s;
  for (int round = 0; round < 12; ++round) {
    const int odd = round % nproc;
    std::vector<double> t = {1.0, 3.0, -0.5};
    s.clear();
    for (std::size_t k = 0; k < t.size(); ++k)
      if (static_cast<int>(k % nproc) == myrank) s.add(t[k]);
    EXPECT_EQ(s.global(comm, "test"), 3.5);
    const double extra = round % 3 == 0 ? std::ldexp(1.0, -900)
                         : round % 3 == 1 ? std::ldexp(1.0, 700)
                                          : -std::ldexp(1.0, -1074);
    s.clear();
    for (std::size_t k = 0; k < t.size(); ++k)
      if (static_cast<int>(k % nproc) == myrank) s.add(t[k]);
    if (myrank == odd) s.add(extra);
    t.push_back(extra);
    EXPECT_EQ(s.global(comm, "test"), reference_sum(t)) << "round " << round;
    if (round == 11) {
      s.clear();
      if (myrank == odd) s.add(std::numeric_limits<double>::quiet_NaN());
      EXPECT_TRUE(std::isnan(s.global(comm, "test")));
    }
  }
}

TEST(ExactSum, DotProductsOverRunsMatchTheBitByBitSum) {
  // Runs of 0 to 9 indices with gaps between them (the nodes a process
  // counts), over products of several spreads: one binade, a few dozen,
  // hundreds (products far below and far above the window, in the middle
  // of a run), zeros before tiny and huge products (the window holds
  // nothing when they come), and long runs that fold in their middle.
  std::mt19937_64 gen(9127);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int c = 0; c < 240; ++c) {
    const int shape = c % 5;
    const int n = shape == 4 ? 6000 : 1 + static_cast<int>(gen() % 1500);
    std::vector<double> a(static_cast<std::size_t>(n)), b(a.size());
    for (int k = 0; k < n; ++k) {
      double& x = a[static_cast<std::size_t>(k)];
      b[static_cast<std::size_t>(k)] = 1.0 + 1e-3 * static_cast<double>(k % 11);
      switch (shape) {
        case 0: x = 1.5 + 0.4 * unit(gen); break;
        case 1: x = std::ldexp(unit(gen), static_cast<int>(gen() % 60) - 30); break;
        case 2: x = std::ldexp(unit(gen), static_cast<int>(gen() % 400) - 200); break;
        case 3:  // zeros first, then tiny, huge and ordinary products
          x = k < 9 ? 0.0 : k % 7 == 0 ? std::ldexp(unit(gen), -700)
                          : k % 13 == 0 ? std::ldexp(unit(gen), 300) : unit(gen);
          break;
        default: x = std::ldexp(unit(gen), static_cast<int>(gen() % 120) - 60); break;
      }
    }
    std::vector<int> runs;
    std::vector<double> prod;
    for (int k = static_cast<int>(gen() % 3); k < n;) {
      const int len = std::min(shape == 4 ? 2000 + static_cast<int>(gen() % 2000)
                                          : static_cast<int>(gen() % 10),
                               n - k);
      runs.push_back(k);
      runs.push_back(k + len);
      for (int i = k; i < k + len; ++i)
        prod.push_back(a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)]);
      k += len + 1 + static_cast<int>(gen() % 3);
    }
    const int nruns = static_cast<int>(runs.size() / 2);
    const double expected = reference_sum(prod);
    ExactSum s;
    s.add_products(a.data(), b.data(), runs.data(), nruns);
    EXPECT_EQ(s.value(), expected) << "case " << c << " shape " << shape;
    // Again in the same sum, after a clear (the window stays where it was),
    // and run by run.
    s.clear();
    s.add_products(a.data(), b.data(), runs.data(), nruns);
    EXPECT_EQ(s.value(), expected) << "case " << c << " (again)";
    ExactSum by_run;
    for (int r = 0; r < nruns; ++r)
      by_run.add_products(a.data() + runs[2 * r], b.data() + runs[2 * r],
                          runs[2 * r + 1] - runs[2 * r]);
    EXPECT_EQ(by_run.value(), expected) << "case " << c << " (run by run)";
  }
  // A product that is not finite in the middle of a run.
  std::vector<double> a(40, 1.0), b(40, 0.5);
  a[17] = std::numeric_limits<double>::infinity();
  const int runs[4] = {0, 5, 11, 40};
  ExactSum s;
  s.add_products(a.data(), b.data(), runs, 2);
  EXPECT_TRUE(std::isnan(s.value()));
}

TEST(ExactSumMpi, WindowedReductionCarriesBetweenItsWords) {
  // Every process adds terms that fill all the bits of the window's limbs
  // (53-bit significands of ones, 32 binades apart), so that the words of
  // the reduction carry into each other; positive and negative totals, the
  // second reduction of each in the window of the first, and a total whose
  // window ends at the top limb.
  const double ones = std::ldexp(1.0, 53) - 1;
  for (int top : {-300, 0, 200, 960}) {
    for (double sign : {1.0, -1.0}) {
      std::vector<double> t;
      for (int p = top; p > top - 400; p -= 32) t.push_back(sign * std::ldexp(ones, p - 53));
      std::vector<double> all;
      for (int r = 0; r < nproc; ++r) all.insert(all.end(), t.begin(), t.end());
      const double expected = reference_sum(all);
      ExactSum s;
      for (int twice = 0; twice < 2; ++twice) {
        s.clear();
        for (double v : t) s.add(v);
        EXPECT_EQ(s.global(comm, "test"), expected) << top << " " << sign << " " << twice;
      }
    }
  }
}

TEST(ExactSumMpi, ProcessesWhoseWindowsLieApartAgreeOnTheExactTotal) {
  // Each process's share lies at its own scale, so each places its window
  // for the next sum differently; the scale of every share also jumps from
  // round to round (the windows left by the last totals then hold none of
  // the new terms), some shares are negative, and two sums are reduced at
  // once.  Every process regenerates all shares to know the exact totals.
  const int scales[5] = {-600, -40, 0, 45, 500};
  for (int round = 0; round < 10; ++round) {
    std::vector<double> all_rr, all_rz;
    std::vector<double> my_a, my_b, my_z;
    for (int r = 0; r < nproc; ++r) {
      std::mt19937_64 gen(static_cast<std::uint64_t>(1000 * round + r));
      std::uniform_real_distribution<double> unit(-1.0, 1.0);
      const int scale = scales[(r + round * (round % 3 == 0 ? 2 : 1)) % 5];
      const int n = 37 + 13 * r + round;
      std::vector<double> a(static_cast<std::size_t>(n)), z(a.size());
      for (int k = 0; k < n; ++k) {
        a[static_cast<std::size_t>(k)] = std::ldexp(unit(gen), scale / 2);
        z[static_cast<std::size_t>(k)] =
            (r % 2 == 1 ? -1.0 : 1.0) * std::ldexp(unit(gen) + 1.5, scale - scale / 2);
        all_rr.push_back(a[static_cast<std::size_t>(k)] * a[static_cast<std::size_t>(k)]);
        all_rz.push_back(a[static_cast<std::size_t>(k)] * z[static_cast<std::size_t>(k)]);
      }
      if (r == myrank) my_a = a, my_z = z;
    }
    static ExactSum rr, rz;  // kept from round to round, as in the solver
    rr.clear();
    rz.clear();
    const int n = static_cast<int>(my_a.size());
    const int runs[6] = {0, 5, 5, 21, 21, n};
    rr.add_products(my_a.data(), my_a.data(), runs, 3);
    rz.add_products(my_a.data(), my_z.data(), runs, 3);
    ExactSum* sums[2] = {&rr, &rz};
    double v[2];
    ExactSum::global(sums, 2, v, comm, "test");
    EXPECT_EQ(v[0], reference_sum(all_rr)) << "round " << round;
    EXPECT_EQ(v[1], reference_sum(all_rz)) << "round " << round;
  }
}
