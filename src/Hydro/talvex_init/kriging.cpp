//===-- Hydro/talvex_init/kriging.cpp - backtracking and Kriging set-up -*- C++ -*-===//
/// \file
/// \brief Set-up of the backtracking of the momentum: the record type of the
/// trajectories handed between processes, and, for every resident element in
/// which the velocity at a backtracking foot is interpolated by Kriging, the
/// set of nodes used (the element's ball) and the inverse of its bordered
/// Kriging matrix.
///
/// The ball of a Kriging element is its own nodes in element order, then the
/// neighbours of those nodes (indnd order) not yet listed.  The bordered
/// matrix of a ball of npp points has order npp+3: the generalised
/// covariances between the points, then the constant, x and y drift rows and
/// columns, with a zero 3x3 block.  btrack uses the first npp columns of its
/// inverse to turn nodal values into Kriging coefficients, so the tables
/// below must hold the full inverse (both triangles).  The matrices are
/// symmetric indefinite; they are factorised and inverted in packed upper
/// storage by LAPACK.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

// LAPACK: Bunch-Kaufman factorisation and inverse of a packed symmetric
// matrix (the trailing argument is the hidden length of the uplo text).
extern "C" void dsptrf_(const char* uplo, const int* n, double* ap, int* ipiv, int* info,
                        std::size_t uplo_len);
extern "C" void dsptri_(const char* uplo, const int* n, double* ap, const int* ipiv,
                        double* work, int* info, std::size_t uplo_len);

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::myrank;

namespace {

/// "Not set" value of the Kriging matrices: -1e34 as the single-precision
/// literal is held.
constexpr double kNotSet = static_cast<double>(-1.0e34f);

/// Ball of resident element ie into `ball` (local node numbers, cleared
/// first).  A neighbour that this process does not hold ends the run.
void kriging_ball(int ie, std::vector<int>& ball) {
  ball.clear();
  for (int j = 1; j <= i34(ie); ++j) ball.push_back(elnode(j, ie));
  for (int j = 1; j <= i34(ie); ++j) {
    const int nd = elnode(j, ie);
    for (int m = 1; m <= nnp(nd); ++m) {
      const int nb = indnd(m, nd);
      if (nb < 1) abort_with("MAIN: node outside:", ielg(ie), iplg(nd));
      if (std::find(ball.begin(), ball.end(), nb) == ball.end()) ball.push_back(nb);
    }
  }
}

/// Composes the failed-factorisation message: the code, the element, then
/// row by row the row number and each column number with its entry, as much
/// of the matrix as the message buffer holds (the whole matrix only fits for
/// the smallest balls).
[[noreturn]] void abort_dsptrf(int info, int ie, const std::vector<double>& a, int n) {
  std::string s = fio::list_string("MAIN: Failed dsptrf:", info, ielg(ie));
  for (int j = 1; j <= n && s.size() < static_cast<std::size_t>(errmsg_len); ++j) {
    s += fio::list_string(j);
    for (int k = 1; k <= n && s.size() < static_cast<std::size_t>(errmsg_len); ++k)
      s += fio::list_string(k, a[static_cast<std::size_t>(k - 1) * n + (j - 1)]);
  }
  s.resize(errmsg_len, ' ');
  errmsg = s;
  talvex_msgp::parallel_abort(errmsg);
}

template <class A, class... E>
void allocate_table(A& a, const char* name, E... ext) {
  talvex_msgp::allocate_or_abort(a, std::string("MAIN: ") + name + " allocation failure", ext...);
}

}  // namespace

void init_backtracking() {
  // The trajectory buffer holds s1_mxnbt records per side and level of the
  // process with the most sides; its size must be a 4-byte count.
  int nsa_max = 0;
  talvex_msgp::check_mpi(MPI_Allreduce(&nsa, &nsa_max, 1, MPI_INT, MPI_MAX, talvex_msgp::comm),
                         "INIT: reduce of nsa");
  if (!(static_cast<double>(nsa_max) * s1_mxnbt * nvrt < INT_MAX))
    talvex_msgp::abort_with("INIT: s1_mxnbt in param.in too large for the backtracking buffer of",
                            nsa_max, "sides and", nvrt, "levels:", s1_mxnbt);
  init_inter_btrack();

  // Kriging elements: resident elements asking for Kriging, in local order.
  ie_kr = 0;
  int nkr = 0;
  for (int i = 1; i <= ne; ++i)
    if (krvel(i) == 1) ie_kr(i) = ++nkr;

  // Sizing pass: the largest ball.
  std::vector<int> ball;
  mnei_kr = 3;
  for (int i = 1; i <= ne; ++i) {
    if (ie_kr(i) == 0) continue;
    kriging_ball(i, ball);
    mnei_kr = std::max<int>(mnei_kr, static_cast<int>(ball.size()));
  }
  fio::write_list(12, "Max. # of Kriging points = ", mnei_kr);

  const int nmax = mnei_kr + 3;
  allocate_table(itier_nd, "itier_nd", Range{0, mnei_kr}, nkr);
  allocate_table(akrmat_nd, "akrmat_nd", nmax, nmax, nkr);
  std::vector<double> a, packed, work;
  std::vector<int> ipiv;
  const char* work_msg = "MAIN: Kriging work arrays allocation failure";
  talvex_msgp::allocate_or_abort(a, work_msg, static_cast<long>(nmax) * nmax);
  talvex_msgp::allocate_or_abort(packed, work_msg, static_cast<long>(nmax) * (nmax + 1) / 2);
  talvex_msgp::allocate_or_abort(work, work_msg, nmax);
  talvex_msgp::allocate_or_abort(ipiv, work_msg, nmax);

  // Balls of the Kriging elements.
  for (int i = 1; i <= ne; ++i) {
    const int e = ie_kr(i);
    if (e == 0) continue;
    kriging_ball(i, ball);
    itier_nd(0, e) = static_cast<int>(ball.size());
    for (std::size_t m = 0; m < ball.size(); ++m) itier_nd(static_cast<int>(m) + 1, e) = ball[m];
  }

  akrmat_nd = kNotSet;
  double err_max = 0;
  for (int i = 1; i <= ne; ++i) {
    const int e = ie_kr(i);
    if (e == 0) continue;
    const int npp = itier_nd(0, e);
    const int n = npp + 3;
    auto A = [&](int j, int k) -> double& {
      return a[static_cast<std::size_t>(k - 1) * n + (j - 1)];
    };

    // Bordered matrix: covariances, then constant, x and y drifts.
    for (int j = 1; j <= npp; ++j) {
      const int nj = itier_nd(j, e);
      for (int k = 1; k <= npp; ++k) {
        const int nk = itier_nd(k, e);
        const double r = std::sqrt((xnd(nj) - xnd(nk)) * (xnd(nj) - xnd(nk)) +
                                   (ynd(nj) - ynd(nk)) * (ynd(nj) - ynd(nk)) +
                                   (znd(nj) - znd(nk)) * (znd(nj) - znd(nk)));
        A(j, k) = covar(kr_co, r);
      }
      A(j, npp + 1) = A(npp + 1, j) = 1;
      A(j, npp + 2) = A(npp + 2, j) = xnd(nj);
      A(j, npp + 3) = A(npp + 3, j) = ynd(nj);
    }
    for (int j = npp + 1; j <= n; ++j)
      for (int k = npp + 1; k <= n; ++k) A(j, k) = 0;
    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= n; ++j) akrmat_nd(j, k, e) = A(j, k);

    // Packed upper triangle, column by column; factorise and invert.
    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= k; ++j) packed[static_cast<std::size_t>(k * (k - 1) / 2 + j - 1)] = A(j, k);
    int info = 0;
    dsptrf_("U", &n, packed.data(), ipiv.data(), &info, 1);
    if (info != 0) abort_dsptrf(info, i, a, n);
    dsptri_("U", &n, packed.data(), ipiv.data(), work.data(), &info, 1);
    if (info != 0) abort_with("Failed dsptri:", info, ielg(i));

    // Full inverse B (in a), by symmetry from the upper triangle.
    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= k; ++j)
        A(j, k) = A(k, j) = packed[static_cast<std::size_t>(k * (k - 1) / 2 + j - 1)];

    // Check A*B against the identity, A as stored in akrmat_nd.
    for (int l = 1; l <= n; ++l)
      for (int o = 1; o <= n; ++o) {
        double s = 0;
        for (int m = 1; m <= n; ++m) s += akrmat_nd(l, m, e) * A(m, o);
        err_max = std::max(err_max, std::abs(l == o ? s - 1 : s));
      }

    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= n; ++j) akrmat_nd(j, k, e) = A(j, k);
  }

  fio::write_list(12, "Max. error in inverting Kriging maxtrice= ", err_max);
  if (myrank == 0) fio::write_list(16, "done init (1)...");
}

}  // namespace talvex
