//===-- Hydro/solver_subs/tridag.cpp - tridiagonal solver -------*- C++ -*-===//
/// \file
/// \brief Thomas algorithm for one matrix and several right-hand sides.
///
/// The forward sweep computes the modified super-diagonal once per row and
/// applies it to every right-hand side of that row; the right-hand sides of
/// one row are contiguous, so the inner loop runs over them.  No allocation,
/// no I/O: this is called once per column and step.
#include "Hydro/solver_subs.h"

#include "Core/talvex_msgp.h"

namespace talvex {

namespace {

// The forward sweep and, when no pivot vanished, the back substitution, for
// a number of right-hand sides fixed at compile time (NC > 0) or at run time
// (NC == 0).  Returns false when a pivot vanished.
template <int NC>
bool solve(int nvec, int n, int nc_rt, const double* a, const double* b,
           const double* c, const double* r, double* u, double* gam) {
  const int nc = NC > 0 ? NC : nc_rt;
  const long ld = nvec;
  bool ok = true;
  double bet = b[0];
  for (int j = 0; j < nc; ++j) u[j] = r[j] / bet;
  for (int i = 1; i < n; ++i) {
    const double g = c[i - 1] / bet;
    gam[i] = g;
    bet = b[i] - a[i] * g;
    if (bet == 0.0) ok = false;
    const double ai = a[i];
    const double* ri = r + i * ld;
    const double* up = u + (i - 1) * ld;
    double* ui = u + i * ld;
    for (int j = 0; j < nc; ++j) ui[j] = (ri[j] - ai * up[j]) / bet;
  }
  if (!ok) return false;
  for (int i = n - 2; i >= 0; --i) {
    const double g = gam[i + 1];
    double* ui = u + i * ld;
    const double* un = u + (i + 1) * ld;
    for (int j = 0; j < nc; ++j) ui[j] -= g * un[j];
  }
  return true;
}

}  // namespace

void tridag(int nmax, int nvec, int n, int nc, const double* a, const double* b,
            const double* c, const double* r, double* u, double* gam) {
  (void)nmax;
  using talvex_msgp::parallel_abort;
  if (n < 1) parallel_abort("TRIDAG: n must be >= 1");
  if (nc > nvec) parallel_abort("TRIDAG: Increase # of columns");
  if (b[0] == 0.0) parallel_abort("TRIDAG:  b(1)=0");
  bool ok;
  switch (nc) {
    case 1: ok = solve<1>(nvec, n, nc, a, b, c, r, u, gam); break;
    case 2: ok = solve<2>(nvec, n, nc, a, b, c, r, u, gam); break;
    default: ok = solve<0>(nvec, n, nc, a, b, c, r, u, gam); break;
  }
  if (!ok) parallel_abort("TRIDAG: failed");
}

}  // namespace talvex
