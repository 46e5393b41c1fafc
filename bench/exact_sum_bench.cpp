//===-- bench/exact_sum_bench.cpp - cost of one exact addition -*- C++ -*-===//
/// \file
/// \brief Nanoseconds per term of a sum of 100k terms of mixed signs and
/// magnitudes, and of 100k terms of one smooth field (the shapes of a
/// solver's dot products), in floating point and
/// with ExactSum, term by term (add), in a batch, and as a dot product
/// with a vector of ones (add_products, the solvers' loops);
/// the fastest of many repeats, so that a loaded machine
/// shows the cost of the code rather than of its neighbours.  With the
/// solver's three sums per node and iteration, the extra cost per step is
/// about 3 x nodes x iterations x the difference.
///   build/bench/exact_sum_bench [terms repeats]
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Core/msgp/exact_sum.h"
#include "Core/talvex_msgp.h"

namespace m = talvex_msgp;

template <class Acc, bool batch, bool dot = false>
double ns_per_term(const std::vector<double>& t, int repeats, double& result) {
  double best = 1e30;
  const std::vector<double> ones(t.size(), 1.0);
  Acc acc;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    acc.clear();
    if constexpr (dot) {
      acc.add_products(t.data(), ones.data(), static_cast<long>(t.size()));
    } else if constexpr (batch) {
      typename Acc::Batch b(acc);
      for (double v : t) b.add(v);
    } else {
      for (double v : t) acc.add(v);
    }
    result = acc.value();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best / static_cast<double>(t.size());
}

int main(int argc, char** argv) {
  m::parallel_init();
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 200;
  std::vector<double> t(static_cast<std::size_t>(n));
  unsigned s = 12345;
  for (double& v : t) {
    s = s * 1103515245u + 12345u;
    const double u = static_cast<double>(s >> 8) / 16777216.0;  // [0, 1)
    v = (u - 0.3) * std::pow(10.0, static_cast<int>(s % 7) - 3);
  }
  // Also terms of one smooth field (most share their exponent), as the
  // squared residuals of a converging solve.
  std::vector<double> smooth(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) smooth[i] = 1.5 + 0.4 * std::sin(0.001 * i);
  for (const auto* v : {&t, &smooth}) {
    double plain = 0, exact = 0, batched = 0, pdot = 0, edot = 0;
    const double p = ns_per_term<m::PlainSum, true>(*v, repeats, plain);
    const double e = ns_per_term<m::ExactSum, false>(*v, repeats, exact);
    const double b = ns_per_term<m::ExactSum, true>(*v, repeats, batched);
    const double pd = ns_per_term<m::PlainSum, false, true>(*v, repeats, pdot);
    const double ed = ns_per_term<m::ExactSum, false, true>(*v, repeats, edot);
    std::printf(
        "%d %s terms, ns per term: plain %.2f, exact %.2f, exact batch %.2f; dot product "
        "plain %.2f, exact %.2f (sums %.17g, %.17g, %.17g, %.17g, %.17g)\n",
        n, v == &t ? "mixed" : "smooth", p, e, b, pd, ed, plain, exact, batched, pdot, edot);
  }
  m::parallel_finalize();
  return 0;
}
