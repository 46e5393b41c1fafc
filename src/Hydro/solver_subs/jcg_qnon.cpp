//===-- Hydro/solver_subs/jcg_qnon.cpp - non-hydrostatic pressure CG -*- C++ -*-===//
/// \file
/// \brief Preconditioned conjugate gradient of the three-dimensional
/// pressure-correction equation, distributed over all processes.
///
/// The unknowns are the levels kbp_e(i)..nvrt-1 of every node that is
/// neither dry nor hydrostatic (an active node); everything else stays 0.
/// Each row couples a level to the levels just above and below, at its own
/// node and at its horizontal neighbours.  Where the layers are thin against
/// the horizontal spacing the vertical coupling dominates, and the exact
/// inverse of the node's own column block is a far better preconditioner
/// than the diagonal; elsewhere the diagonal (Jacobi) is used.  The column
/// inverses are built once per call, before the iterations.
///
/// Per iteration: the ghost refresh of the search direction, the reduction
/// of p.Ap, then one reduction of r.r and r.z of the new residual together
/// (the preconditioned residual is formed with the residual, and r.z serves
/// the next iteration), in that order on every process.  Work arrays are
/// kept from call to call and grow only with the grid.
#include <mpi.h>

#include <algorithm>
#include <cmath>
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

namespace {

// Single-precision constants of the method, widened.
constexpr double kThreshold = static_cast<double>(0.4f);   // vertical/horizontal ratio
constexpr double kSymTol = static_cast<double>(1e-4f);     // symmetry of the column inverse
constexpr double kNoNeighbour = static_cast<double>(1e25f);

struct Work {
  std::vector<char> active;     // (npa)
  std::vector<char> counted;    // (np) owner of the node
  std::vector<char> jacobi;     // (np) Jacobi (1) or column block (0)
  std::vector<long> inv_off;    // (np) start of the node's inverse in inv
  std::vector<double> inv;      // column inverses, n x n each
  std::vector<double> a, b, c, gam, eye;  // one column's tridiagonal system
  std::vector<double> r, z, q;  // (nvrt, np)
  std::vector<int> runs;
  FArray2<double> p;            // (nvrt, npa), exchanged
};
Work w;

template <class T, class N>
void grow(std::vector<T>& v, N n) {
  talvex_msgp::keep_or_allocate(v, "JCG_QNON: work allocation failure", n);
}

}  // namespace

int solve_jcg_qnon(int itime, int moitn, int mxitn, double rtol, int nvrt, int mnei, int np,
                   int npa, const FArray1<int>& ihydro, const FArray4<double>& qmatr,
                   FArray2<double>& qhat, const FArray2<double>& qir) {
  using m::parallel_abort;
  const long nv = nvrt;

  // 1. Active nodes.
  grow(w.active, npa);
  for (int i = 1; i <= npa; ++i) w.active[i - 1] = g::idry(i) != 1 && ihydro(i) != 1;
  grow(w.counted, np);
  owned_node_runs(np, w.runs);
  std::fill_n(w.counted.begin(), np, 0);
  for (std::size_t k = 0; k < w.runs.size(); k += 2)
    std::fill(w.counted.begin() + w.runs[k], w.counted.begin() + w.runs[k + 1], 1);

  // 2. Preconditioner of every active resident node.
  grow(w.jacobi, np);
  grow(w.inv_off, np);
  grow(w.a, nv), grow(w.b, nv), grow(w.c, nv), grow(w.gam, nv);
  grow(w.eye, nv * nv);
  long ninv = 0;
  for (int i = 1; i <= np; ++i) {
    w.inv_off[i - 1] = ninv;
    if (w.active[i - 1] && g::kbp_e(i) <= nvrt - 1) {
      const long n = nvrt - g::kbp_e(i);
      ninv += n * n;
    }
  }
  grow(w.inv, ninv);
  double ratio_max = 0;
  for (int i = 1; i <= np; ++i) {
    w.jacobi[i - 1] = 1;
    if (!w.active[i - 1]) continue;
    double dx2 = kNoNeighbour;
    for (int j = 1; j <= g::nnp(i); ++j) {
      const int nd = g::indnd(j, i);
      const double dx = g::xnd(i) - g::xnd(nd), dy = g::ynd(i) - g::ynd(nd);
      dx2 = std::min(dx2, dx * dx + dy * dy);
    }
    double dz2 = -1;
    for (int k = g::kbp(i) + 1; k <= nvrt; ++k) {
      const double dz = g::znl(k, i) - g::znl(k - 1, i);
      dz2 = std::max(dz2, dz * dz);
    }
    if (dx2 <= 0) parallel_abort("CG2: dx_min2<=0");
    const double ratio = dz2 / dx2;
    ratio_max = std::max(ratio_max, ratio);
    if (std::sqrt(ratio) >= kThreshold) continue;

    // Column block over levels k0..nvrt-1, inverted column by column.
    w.jacobi[i - 1] = 0;
    const int k0 = g::kbp_e(i);
    const int n = nvrt - k0;
    for (int l = 0; l < n; ++l) {
      const int k = k0 + l;
      w.a[l] = qmatr(k, -1, 0, i);
      w.b[l] = qmatr(k, 0, 0, i);
      w.c[l] = qmatr(k, 1, 0, i);
    }
    if (n >= 1) {
      std::fill_n(w.eye.begin(), static_cast<long>(n) * n, 0.0);
      for (int l = 0; l < n; ++l) w.eye[l * (n + 1)] = 1;
    }
    // tridag leaves the solution for unit vector j at row l in
    // inv[j + l n]: entry (l, j) of the inverse, rows contiguous.
    double* inv = w.inv.data() + w.inv_off[i - 1];
    tridag(nvrt, n, n, n, w.a.data(), w.b.data(), w.c.data(), w.eye.data(), inv, w.gam.data());
    for (int l = 0; l < n; ++l)
      for (int j = 0; j < n; ++j) {
        const double d = inv[j + static_cast<long>(l) * n] - inv[l + static_cast<long>(j) * n];
        if (std::abs(d) > kSymTol) m::abort_with("Not symmetric:", g::iplg(i), k0 + l, k0 + j, d);
      }
  }

  // 3. Largest ratio over all processes, and the log.
  double ratio_glb = 0;
  m::check_mpi(MPI_Allreduce(&ratio_max, &ratio_glb, 1, MPI_DOUBLE, MPI_MAX, m::comm),
               "JCG2: allreduce ratio");
  if (m::myrank == 0) {
    fio::write(29, "(//a,i8)", "********CG2 Solve at timestep ", itime);
    fio::write_list(29, "done pre-conditioner");
    if (ratio_glb > 0)
      fio::write_list(16, "Max. vertical/horizontal ratio and threshold=", std::sqrt(ratio_glb),
                      kThreshold);
  }

  // 4. Initial residual with the guess 0.
  std::fill(qhat.begin(), qhat.end(), 0.0);
  grow(w.r, nv * np), grow(w.z, nv * np), grow(w.q, nv * np);
  if (!w.p.allocated() || w.p.size(1) != nv || w.p.size(2) < npa) w.p.allocate(nvrt, npa);
  double* r = w.r.data();
  double* z = w.z.data();
  double* q = w.q.data();
  double* p = w.p.data();
  std::fill_n(r, nv * np, 0.0);
  std::fill_n(z, nv * np, 0.0);
  std::fill_n(q, nv * np, 0.0);
  std::fill_n(p, nv * npa, 0.0);
  // Level k of node i (1-based) in a (nvrt, n) column-major block.
  auto at = [nv](int k, int i) { return (k - 1) + (i - 1) * nv; };

  // The matrix of node i, level k, offset l, neighbour j: qmatr(k, l, j, i).
  const double* qm = qmatr.data();
  const long s_l = nv, s_j = 3 * nv, s_i = s_j * (mnei + 2);
  auto qrow = [&](int l, int j, int i) { return qm + (l + 1) * s_l + j * s_j + (i - 1) * s_i; };

  // The preconditioned residual z of active node i from its residual, and
  // the node's part of r.z.
  auto precondition = [&](int i) {
    const int k0 = g::kbp_e(i);
    const int n = nvrt - k0;
    const double* ri = r + at(k0, i);
    double* zi = z + at(k0, i);
    if (w.jacobi[i - 1]) {
      const double* d = qrow(0, 0, i) + (k0 - 1);
      for (int l = 0; l < n; ++l) zi[l] = ri[l] / d[l];
    } else {
      // z = inverse r; row l of the inverse is contiguous.
      const double* inv = w.inv.data() + w.inv_off[i - 1];
      for (int l = 0; l < n; ++l) {
        const double* row = inv + static_cast<long>(l) * n;
        double s = 0;
        for (int j = 0; j < n; ++j) s += row[j] * ri[j];
        zi[l] = s;
      }
    }
    double s = 0;
    for (int l = 0; l < n; ++l) s += ri[l] * zi[l];
    return s;
  };

  // r.r and r.z of the residual, reduced together.
  m::ExactSum rr_local, rz_local, pap_local;
  m::ExactSum* const residual_local[2] = {&rr_local, &rz_local};
  double rr = 0, rdotz = 0;
  auto reduce_residual = [&] {
    double v[2];
    m::ExactSum::global(residual_local, 2, v, m::comm, "JCG2: allreduce rr, rdotz");
    rr = v[0];
    rdotz = v[1];
  };
  for (int i = 1; i <= np; ++i) {
    if (!w.active[i - 1]) continue;
    double s = 0;
    for (int k = g::kbp_e(i); k <= nvrt - 1; ++k) {
      if (qmatr(k, 0, 0, i) <= 0) parallel_abort("JCG2: zero diagonal");
      const double v = qir(k, i);
      r[at(k, i)] = v;
      s += v * v;
    }
    const double rz = precondition(i);
    if (w.counted[i - 1]) {
      rr_local.add(s);
      rz_local.add(rz);
    }
  }
  reduce_residual();
  const double rr0 = rr;
  if (rr0 == 0) return 0;
  const double tol2 = rtol * rtol;
  if (m::myrank == 0)
    fio::write(29, "(a,i6,3e14.6)", "Itn, 2Norm, Rnorm, tol2: ", 0, rr, rr / rr0, tol2);

  int itn = 0;
  double old_rdotz = 0;
  for (;;) {
    if (rr <= tol2 * rr0) {
      if (m::myrank == 0) fio::write_list(29, "JCG2 converged in ", itn, " iterations");
      break;
    }
    if (itn >= mxitn) {
      if (m::myrank == 0) fio::write_list(29, "JCG2 did not converge in ", mxitn, " iterations");
      break;
    }
    ++itn;
    if (itn == 1) {
      std::copy_n(z, nv * np, p);
    } else {
      if (old_rdotz == 0) parallel_abort("JCG: old_rdotz=0");
      const double beta = rdotz / old_rdotz;
      for (long k = 0; k < nv * np; ++k) p[k] = beta * p[k] + z[k];
    }
    m::exchange_p3dw(w.p);

    // q = A p and p.Ap.
    pap_local.clear();
    for (int i = 1; i <= np; ++i) {
      if (!w.active[i - 1]) continue;
      const int k0 = g::kbp_e(i);
      double* qi = q + at(1, i);
      for (int k = k0; k <= nvrt - 1; ++k) qi[k - 1] = 0;
      for (int j = 0; j <= g::nnp(i); ++j) {
        const int nd = j == 0 ? i : g::indnd(j, i);
        if (j > 0 && !w.active[nd - 1]) continue;
        const double* pn = p + at(1, nd);
        for (int l = -1; l <= 1; ++l) {
          const double* a = qrow(l, j, i);
          const int lo = std::max(k0, k0 - l), hi = std::min(nvrt - 1, nvrt - 1 - l);
          for (int k = lo; k <= hi; ++k) qi[k - 1] += a[k - 1] * pn[k - 1 + l];
        }
      }
      if (w.counted[i - 1]) {
        const double* pi = p + at(1, i);
        double s = 0;
        for (int k = k0; k <= nvrt - 1; ++k) s += pi[k - 1] * qi[k - 1];
        pap_local.add(s);
      }
    }
    const double pap = pap_local.global(m::comm, "JCG2: allreduce pAp");
    if (pap == 0) parallel_abort("JCG2: division by zero");
    old_rdotz = rdotz;
    const double alpha = rdotz / pap;

    double* qh = qhat.data();
    for (long k = 0; k < nv * npa; ++k) qh[k] += alpha * p[k];
    rr_local.clear();
    rz_local.clear();
    for (int i = 1; i <= np; ++i) {
      if (!w.active[i - 1]) continue;
      double s = 0;
      for (int k = g::kbp_e(i); k <= nvrt - 1; ++k) {
        double& rk = r[at(k, i)];
        rk -= alpha * q[at(k, i)];
        s += rk * rk;
      }
      const double rz = precondition(i);
      if (w.counted[i - 1]) {
        rr_local.add(s);
        rz_local.add(rz);
      }
    }
    reduce_residual();
    if (m::myrank == 0 && moitn > 0 && itn % moitn == 0)
      fio::write(29, "(a,i6,3e14.6)", "Itn, 2Norm, Rnorm, tol2: ", itn, rr, rr / rr0, tol2);
  }
  return itn;
}

}  // namespace talvex
