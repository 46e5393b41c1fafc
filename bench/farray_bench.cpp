//===-- bench/farray_bench.cpp - cost of Fortran-order array access -*- C++ -*-===//
/// A triple loop over an (nvrt, nsa) array through FArray access against the
/// same loop through a raw pointer: in a Release build the two must match.
#include <benchmark/benchmark.h>

#include "Core/farray.h"

namespace {

constexpr int kNvrt = 40;
constexpr int kNsa = 200000;

void BM_FArrayAccess(benchmark::State& st) {
  talvex::FArray2<double> su(kNvrt, kNsa), sv(kNvrt, kNsa);
  su = 1.0;
  sv = 2.0;
  for (auto _ : st) {
    for (int i = 1; i <= kNsa; ++i)
      for (int k = 1; k <= kNvrt; ++k) su(k, i) = 0.5 * su(k, i) + 0.25 * sv(k, i);
    benchmark::DoNotOptimize(su.data());
  }
  st.SetBytesProcessed(st.iterations() * 3L * kNvrt * kNsa * 8);
}

void BM_RawPointer(benchmark::State& st) {
  talvex::FArray2<double> su(kNvrt, kNsa), sv(kNvrt, kNsa);
  su = 1.0;
  sv = 2.0;
  for (auto _ : st) {
    double* a = su.data();
    const double* b = sv.data();
    for (long i = 0; i < long(kNsa); ++i)
      for (long k = 0; k < kNvrt; ++k) a[i * kNvrt + k] = 0.5 * a[i * kNvrt + k] + 0.25 * b[i * kNvrt + k];
    benchmark::DoNotOptimize(su.data());
  }
  st.SetBytesProcessed(st.iterations() * 3L * kNvrt * kNsa * 8);
}

}  // namespace

BENCHMARK(BM_FArrayAccess);
BENCHMARK(BM_RawPointer);
BENCHMARK_MAIN();
