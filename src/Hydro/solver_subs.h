//===-- Hydro/solver_subs.h - linear solvers --------------------*- C++ -*-===//
/// \file
/// \brief The tridiagonal solver shared by the vertical implicit schemes.
///
/// The momentum and transport equations, the spline fits and the column
/// preconditioner of the non-hydrostatic solver all reduce to tridiagonal
/// systems along one column of levels, often with several right-hand sides
/// that share the matrix (e.g. the two velocity components).
#pragma once

namespace talvex {

/// Solves the tridiagonal system of `n` rows for `nc` right-hand sides at
/// once (Thomas algorithm, no pivoting).
///
/// Every pointer addresses the value of row 1 (Fortran a(1), r(1,1)):
///  - a, b, c: sub-, main and super-diagonal, n values each; a(1) and c(n)
///    are not read;
///  - r, u: right-hand sides and solutions stored with the right-hand-side
///    index first, leading dimension `nvec`: entry (j, i) of right-hand side
///    j at row i is p[(j-1) + (i-1)*nvec]; u may alias r;
///  - gam: work space of n values (gam(1) is not used).
/// `nmax` is the declared length of the coefficient vectors and plays no
/// part in the solution.
///
/// Aborts with "TRIDAG: n must be >= 1" (n < 1), "TRIDAG: Increase # of
/// columns" (nc > nvec), "TRIDAG:  b(1)=0", and "TRIDAG: failed" when a later
/// pivot is 0; in that case the sweep is completed before the abort.
void tridag(int nmax, int nvec, int n, int nc, const double* a, const double* b,
            const double* c, const double* r, double* u, double* gam);

}  // namespace talvex
