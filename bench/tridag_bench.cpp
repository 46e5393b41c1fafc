//===-- bench/tridag_bench.cpp - column solves against LAPACK ---*- C++ -*-===//
/// \file
/// \brief tridag on 200k columns of 40 levels with 2 right-hand sides, the
/// shape of the momentum solve at sides (two velocity components), against
/// LAPACK dgtsv on the same systems.
///
/// dgtsv overwrites its matrix and right-hand sides, so its loop copies the
/// column into scratch first (as a caller would have to); it stores the
/// right-hand sides row-first, so the copy also transposes them.  Before
/// timing, the two solutions are compared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Hydro/solver_subs.h"

extern "C" void dgtsv_(const int* n, const int* nrhs, double* dl, double* d, double* du,
                       double* b, const int* ldb, int* info);

namespace {

constexpr int kCols = 200000;
constexpr int kLev = 40;
constexpr int kRhs = 2;

// Column systems as the vertical momentum solve builds them: a diagonally
// dominant matrix from viscosity and a mass term, two components.
struct Systems {
  std::vector<double> a, b, c, r;  // a,b,c: (kLev, kCols); r: (kRhs, kLev, kCols)
  Systems() : a(kLev * static_cast<std::size_t>(kCols)), b(a.size()), c(a.size()), r(kRhs * a.size()) {
    for (std::size_t col = 0; col < static_cast<std::size_t>(kCols); ++col) {
      for (int k = 0; k < kLev; ++k) {
        const std::size_t i = col * kLev + static_cast<std::size_t>(k);
        const double vlo = 0.01 + 0.005 * std::sin(0.001 * col + k);
        const double vhi = 0.01 + 0.005 * std::cos(0.002 * col + k);
        a[i] = k == 0 ? 0 : -vlo;
        c[i] = k == kLev - 1 ? 0 : -vhi;
        b[i] = 1 + vlo + vhi;
        r[kRhs * i] = std::sin(0.01 * k + 1e-5 * col);
        r[kRhs * i + 1] = std::cos(0.02 * k - 1e-5 * col);
      }
    }
  }
};

Systems& systems() {
  static Systems s;
  return s;
}

void solve_tridag(std::vector<double>& u) {
  Systems& s = systems();
  double gam[kLev];
  for (std::size_t col = 0; col < static_cast<std::size_t>(kCols); ++col) {
    const std::size_t o = col * kLev;
    talvex::tridag(kLev, kRhs, kLev, kRhs, &s.a[o], &s.b[o], &s.c[o], &s.r[kRhs * o],
                   &u[kRhs * o], gam);
  }
}

void solve_dgtsv(std::vector<double>& u) {
  Systems& s = systems();
  double dl[kLev], d[kLev], du[kLev], bb[kLev * kRhs];
  const int n = kLev, nrhs = kRhs, ldb = kLev;
  int info = 0;
  for (std::size_t col = 0; col < static_cast<std::size_t>(kCols); ++col) {
    const std::size_t o = col * kLev;
    for (int k = 0; k < kLev; ++k) {
      d[k] = s.b[o + k];
      if (k > 0) dl[k - 1] = s.a[o + k];
      if (k < kLev - 1) du[k] = s.c[o + k];
      for (int j = 0; j < kRhs; ++j) bb[k + j * kLev] = s.r[kRhs * (o + k) + j];
    }
    dgtsv_(&n, &nrhs, dl, d, du, bb, &ldb, &info);
    for (int k = 0; k < kLev; ++k)
      for (int j = 0; j < kRhs; ++j) u[kRhs * (o + k) + j] = bb[k + j * kLev];
  }
}

void BM_tridag(benchmark::State& st) {
  std::vector<double> u(systems().r.size());
  for (auto _ : st) {
    solve_tridag(u);
    benchmark::DoNotOptimize(u.data());
  }
  st.counters["per_column"] =
      benchmark::Counter(kCols, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_dgtsv(benchmark::State& st) {
  std::vector<double> u(systems().r.size());
  for (auto _ : st) {
    solve_dgtsv(u);
    benchmark::DoNotOptimize(u.data());
  }
  st.counters["per_column"] =
      benchmark::Counter(kCols, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_tridag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dgtsv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> u1(systems().r.size()), u2(u1.size());
  solve_tridag(u1);
  solve_dgtsv(u2);
  double diff = 0;
  for (std::size_t i = 0; i < u1.size(); ++i) diff = std::fmax(diff, std::fabs(u1[i] - u2[i]));
  std::printf("max |tridag - dgtsv| over %d columns x %d levels x %d rhs: %.3e\n", kCols, kLev,
              kRhs, diff);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
