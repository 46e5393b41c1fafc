//===-- Hydro/solver_subs.h - linear solvers --------------------*- C++ -*-===//
/// \file
/// \brief The linear solvers: the column tridiagonal solver and the two
/// distributed conjugate-gradient solvers.
///
/// The momentum and transport equations, the spline fits and the column
/// preconditioner of the non-hydrostatic solver all reduce to tridiagonal
/// systems along one column of levels, often with several right-hand sides
/// that share the matrix (e.g. the two velocity components).
///
/// The free-surface equation (one unknown per node) and the non-hydrostatic
/// pressure correction (one unknown per node and level) are sparse symmetric
/// systems over the whole grid, solved by preconditioned conjugate gradients
/// on all processes together.  Both solvers are collective on `comm`: every
/// dot product counts an interface node on its owner only and is summed by
/// one all-reduce, and the search direction is refreshed at ghost nodes by
/// the exchange family, so every process takes the same branches.
#pragma once

#include <vector>

#include "Core/farray.h"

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

/// The resident nodes 1..np that this process counts in global sums (those
/// it owns: no other process holding them has a lower rank), as runs of
/// consecutive local numbers: runs[2k] .. runs[2k+1]-1, 0-based, ascending.
void owned_node_runs(int np, std::vector<int>& runs);

/// Jacobi-preconditioned conjugate gradient of the free-surface equation,
/// distributed over all processes.  Collective.
///  - s(0:mnei_p, np): row i of the matrix; s(0,i) the diagonal, s(k,i) the
///    coefficient of the neighbour node indnd(k,i), k = 1..nnp(i);
///  - x(npa): initial guess on entry, solution on return;
///  - b(np): right-hand side;
///  - bc(npa), lbc(npa): Dirichlet values and flags; a Dirichlet node keeps
///    exactly bc, and its column is moved to the right-hand side.
/// Iterates until |r|^2 <= rtol^2 |r0|^2 or `mxitn` iterations (not an
/// error: x keeps the last iterate).  Rank 0 logs the solve to unit 33
/// ("CG_solver_info.dat"): a header, the norms every `moitn` iterations and
/// an end line; a zero initial residual returns at once without a log.
/// On return every ghost and interface copy of x holds its owner's value.
/// Returns the number of iterations taken.
///
/// A solve that stops at `mxitn` is counted in jcg_unconverged; the first
/// one of the run is also reported by rank 0 in the run log ("mirror.out")
/// and the warning file, and talvex_finalize reports the count.
/// Number of free-surface (and bed) solves of the run that stopped at their
/// iteration limit.
inline int jcg_unconverged = 0;

int solve_jcg(int itime, int moitn, int mxitn, double rtol, const FArray2<double>& s,
              FArray1<double>& x, const FArray1<double>& b, const FArray1<double>& bc,
              const FArray1<bool>& lbc);

/// Conjugate gradient of the non-hydrostatic pressure correction, one value
/// per node and level, distributed over all processes.  Collective.
///  - ihydro(npa): 1 at hydrostatic nodes; with dry nodes (idry) they hold 0;
///    every other node solves levels kbp_e(i)..nvrt-1;
///  - qmatr(nvrt, -1:1, 0:mnei+1, np): qmatr(k,l,j,i) multiplies the value
///    at level k+l of node i (j = 0) or of its neighbour indnd(j,i);
///  - qhat(nvrt, npa): the solution (initial guess 0); qir(nvrt, np): the
///    right-hand side.
/// Each node is preconditioned by Jacobi when its thickest layer is tall
/// against its shortest neighbour distance (thickness / distance >= 0.4),
/// otherwise by the exact inverse of its vertical tridiagonal block.  Rank 0 logs to unit 29
/// and writes the largest ratio to the run log (unit 16).  Reads idry, kbp,
/// kbp_e, znl, xnd, ynd, nnp, indnd; `nvrt` must be the model's nvrt (the
/// exchange of the search direction is built for it).  Returns the number
/// of iterations taken.
int solve_jcg_qnon(int itime, int moitn, int mxitn, double rtol, int nvrt, int mnei, int np,
                   int npa, const FArray1<int>& ihydro, const FArray4<double>& qmatr,
                   FArray2<double>& qhat, const FArray2<double>& qir);

}  // namespace talvex
