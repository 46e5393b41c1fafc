//===-- Hydro/solver_subs/jcg.cpp - free-surface conjugate gradient -*- C++ -*-===//
/// \file
/// \brief Jacobi-preconditioned conjugate gradient of the free-surface
/// equation, distributed over all processes.
///
/// Each process holds the rows of its resident nodes.  Dirichlet rows become
/// identity rows and Dirichlet columns move to the right-hand side, so the
/// reduced matrix (compressed rows, diagonal apart) carries only the free
/// neighbours.  Per iteration there are two all-reductions (p.Ap, then r.r
/// and r.z of the new residual together, r.z for the next iteration) and
/// one ghost refresh of the search direction, in that order on every
/// process; every branch depends on reduced values only.
///
/// Dot products count an interface node on its owner only, and are summed
/// exactly (ExactSum dot products), so every process count gives the same
/// bits.  The counted resident nodes are kept as runs of consecutive local
/// numbers: each dot product goes over all of them in one vector pass and
/// skips the interface copies owned elsewhere without a mask.  The sums run
/// in loops of their own, after the vector updates: an exact addition in
/// the update loops would keep them from running on several values at
/// once.  The work arrays are kept from call to call and grow only when
/// the grid does.
#include <mpi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exact_sum.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/solver_subs.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

void owned_node_runs(int np, std::vector<int>& runs) {
  runs.clear();
  int begin = -1;
  for (int i = 1; i <= np; ++i) {
    const g::llist_type* next = g::ipgl(g::iplg(i)).next;
    const bool counted = next == nullptr || next->rank >= m::myrank;
    if (counted && begin < 0) begin = i - 1;
    if (!counted && begin >= 0) {
      runs.push_back(begin);
      runs.push_back(i - 1);
      begin = -1;
    }
  }
  if (begin >= 0) {
    runs.push_back(begin);
    runs.push_back(np);
  }
}

namespace {

/// Work arrays of the solver, kept between calls.
struct Work {
  std::vector<int> rowptr, col, runs;
  std::vector<double> val, diag, rhs, r, z, q;
  FArray1<double> p;  // search direction over npa (exchanged)
};
Work w;

template <class T, class N>
void grow(std::vector<T>& v, N n) {
  talvex_msgp::keep_or_allocate(v, "JCG: work allocation failure", n);
}

}  // namespace

namespace {

template <class Acc>
int solve(int itime, int moitn, int mxitn, double rtol, const FArray2<double>& s,
          FArray1<double>& x, const FArray1<double>& b, const FArray1<double>& bc,
          const FArray1<bool>& lbc) {
  using m::parallel_abort;
  const int np = g::np, npa = g::npa;

  // Reduced system: identity rows at Dirichlet nodes, Dirichlet columns
  // moved to the right-hand side.
  grow(w.rowptr, static_cast<std::size_t>(np) + 1);
  grow(w.diag, np), grow(w.rhs, np), grow(w.r, np), grow(w.z, np), grow(w.q, np);
  if (!w.p.allocated() || w.p.size(1) < npa) w.p.allocate(npa);
  w.col.clear();
  w.val.clear();
  int* rowptr = w.rowptr.data();
  double* diag = w.diag.data();
  double* rhs = w.rhs.data();
  double* xp = x.data();
  rowptr[0] = 0;
  for (int i = 1; i <= np; ++i) {
    if (lbc(i)) {
      if (bc(i) < -9998) parallel_abort("JCG: wrong b.c.");
      diag[i - 1] = 1;
      rhs[i - 1] = bc(i);
      xp[i - 1] = bc(i);
    } else {
      diag[i - 1] = s(0, i);
      double v = b(i);
      for (int k = 1; k <= g::nnp(i); ++k) {
        const int nd = g::indnd(k, i);
        if (lbc(nd)) {
          if (bc(nd) < -9998) parallel_abort("JCG: wrong b.c. (2)");
          v -= s(k, i) * bc(nd);
        } else {
          w.col.push_back(nd - 1);
          w.val.push_back(s(k, i));
        }
      }
      rhs[i - 1] = v;
    }
    rowptr[i] = static_cast<int>(w.col.size());
  }
  for (int i = 0; i < np; ++i)
    if (diag[i] == 0) parallel_abort("JCG: zero diagonal");
  owned_node_runs(np, w.runs);
  const std::vector<int>& runs = w.runs;
  const int nruns = static_cast<int>(runs.size() / 2);
  const int* col = w.col.data();
  const double* val = w.val.data();
  double* r = w.r.data();
  double* z = w.z.data();
  double* q = w.q.data();
  double* p = w.p.data();

  // Initial residual and the preconditioned residual z = r/diag (formed
  // again after every residual update), then their sums r.r and r.z,
  // reduced together (r.z serves the next iteration).
  Acc rr_local, rz_local;
  Acc* const residual_local[2] = {&rr_local, &rz_local};
  double rr = 0, rdotz = 0;
  for (int i = 0; i < np; ++i) {
    double ax = diag[i] * xp[i];
    for (int k = rowptr[i]; k < rowptr[i + 1]; ++k) ax += val[k] * xp[col[k]];
    r[i] = rhs[i] - ax;
    z[i] = r[i] / diag[i];
  }
  auto residual_sums = [&] {
    rr_local.clear();
    rz_local.clear();
    rr_local.add_products(r, r, runs.data(), nruns);
    rz_local.add_products(r, z, runs.data(), nruns);
    double v[2];
    Acc::global(residual_local, 2, v, m::comm, "JCG: allreduce rr, rdotz");
    rr = v[0];
    rdotz = v[1];
  };
  residual_sums();
  const double rr0 = rr;
  if (rr0 == 0) {
    m::exchange_p2d(x);
    return 0;
  }
  const double tol2 = rtol * rtol;
  if (m::myrank == 0) {
    fio::write(33, "(//a,i8)", "********CG Solve at timestep ", itime);
    fio::write(33, "(a,i6,2e14.6)", "Itn, 2Norm, Rnorm: ", 0, std::sqrt(rr0),
               std::sqrt(rr0 / rr0));
  }

  int itn = 0;
  double old_rdotz = 0;
  Acc pap_local;
  for (;;) {
    if (rr <= tol2 * rr0) {
      if (m::myrank == 0) fio::write_list(33, "JCG converged in ", itn, " iterations");
      break;
    }
    if (itn >= mxitn) {
      if (m::myrank == 0) fio::write_list(33, "JCG did not converge in ", mxitn, " iterations");
      // The iterate is used all the same: the modeller must hear of it.
      if (++jcg_unconverged == 1 && m::myrank == 0) {
        const std::string text = fio::list_string(
            "WARNING: JCG did not converge in ", mxitn, " iterations at step ", itime,
            "; the last iterate is used (see CG_solver_info.dat)");
        for (int unit : {16, 12})
          if (fio::is_open(unit)) fio::write(unit, "(a)", text);
      }
      break;
    }
    ++itn;
    if (itn == 1) {
      for (int i = 0; i < np; ++i) p[i] = z[i];
    } else {
      if (old_rdotz == 0) parallel_abort("JCG: old_rdotz=0");
      const double beta = rdotz / old_rdotz;
      for (int i = 0; i < np; ++i) p[i] = beta * p[i] + z[i];
    }
    m::exchange_p2d(w.p);

    for (int i = 0; i < np; ++i) {
      double qi = diag[i] * p[i];
      for (int k = rowptr[i]; k < rowptr[i + 1]; ++k) qi += val[k] * p[col[k]];
      q[i] = qi;
    }
    pap_local.clear();
    pap_local.add_products(p, q, runs.data(), nruns);
    const double pap = pap_local.global(m::comm, "JCG: allreduce pAp");
    if (pap == 0) parallel_abort("JCG: division by zero");
    old_rdotz = rdotz;
    const double alpha = rdotz / pap;

    for (int i = 0; i < npa; ++i) xp[i] += alpha * p[i];
    for (int i = 0; i < np; ++i) {
      r[i] -= alpha * q[i];
      z[i] = r[i] / diag[i];
    }
    residual_sums();
    if (m::myrank == 0 && moitn > 0 && itn % moitn == 0)
      fio::write(33, "(a,i6,2e14.6)", "Itn, 2Norm, Rnorm: ", itn, std::sqrt(rr),
                 std::sqrt(rr / rr0));
  }
  // Dirichlet values were set at resident nodes only, and ghost guesses move
  // with the search direction: give every copy its owner's value.
  m::exchange_p2d(x);
  return itn;
}

}  // namespace

int solve_jcg(int itime, int moitn, int mxitn, double rtol, const FArray2<double>& s,
              FArray1<double>& x, const FArray1<double>& b, const FArray1<double>& bc,
              const FArray1<bool>& lbc) {
  if (m::plain_sums) return solve<m::PlainSum>(itime, moitn, mxitn, rtol, s, x, b, bc, lbc);
  return solve<m::ExactSum>(itime, moitn, mxitn, rtol, s, x, b, bc, lbc);
}

}  // namespace talvex
