//===-- Hydro/talvex_step/nonhydro_matrix.cpp - pressure-correction system -*- C++ -*-===//
/// \file
/// \brief Assembly and checks of the linear system of the non-hydrostatic
/// pressure correction.
///
/// The correction q solves the Poisson equation div grad q = D / (dt theta)
/// in its Galerkin form on linear prisms: the linear functions of each
/// triangle times linear functions of the vertical over each prism.  Prisms
/// at or below the Z/S transition level kz are integrated in z; the S prisms
/// above are integrated in sigma with the Jacobian dz/dsigma and the slopes
/// of sigma taken from the previous elevation eta1 and the modified depth
/// hmod.  Row (level k, resident node i) couples the levels k-1, k, k+1 of
/// the node (slot 0) and of its neighbours indnd(s, i) (slot s).
///
/// The stiffness matrix of a Laplacian is symmetric and annihilates a
/// constant, so every row must sum to 0: the checks end the run on a
/// grid or level set where that fails.  On one process the symmetry is
/// checked entry by entry against the transposed entry of the neighbour's
/// row.
#include <mpi.h>

#include <algorithm>
#include <cmath>

#include "Core/fortran_io.h"
#include "Core/glbl/nonhydro.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/nonhydro.h"

namespace talvex {

namespace {

namespace m = talvex_msgp;

/// Marker of a derivative not computed (a single-precision literal).
constexpr double kUnset = static_cast<double>(-1e25f);
/// Largest row sum relative to the diagonal, and largest asymmetry.
constexpr double kSumTol = static_cast<double>(1e-5f);
constexpr double kSymTol = static_cast<double>(1e-4f);

inline double sgn(double x) { return x >= 0 ? 1.0 : -1.0; }
inline int delta(int a, int b) { return a == b ? 1 : 0; }

/// Node Jacobians dz/dsigma and element slopes of sigma, levels kz..nvrt.
void s_derivatives() {
  using namespace talvex_glbl;
  m::keep_or_allocate(dzdsig, "STEP: Nonhydro allocation failure", nvrt, npa);
  m::keep_or_allocate(dsigdxy, "STEP: Nonhydro allocation failure", 2, nvrt, nea);
  dzdsig = kUnset;
  dsigdxy = kUnset;

  for (int i = 1; i <= npa; ++i) {
    if (idry(i) == 1) continue;
    if (kz < kbp(i)) m::parallel_abort("MAIN: node level wrong");
    for (int k = kz; k <= nvrt; ++k) {
      const double jac = hmod(i) <= h_c ? dp(i) + eta1(i)
                                        : (hmod(i) - h_c) * dcs(k - kz + 1) + h_c + eta1(i);
      if (jac <= 0) m::abort_with("MAIN: dzds<=0: ", iplg(i), jac);
      dzdsig(k, i) = jac;
    }
  }

  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e(ie) == 1) continue;
    if (kz < kbe(ie)) m::parallel_abort("MAIN: elem. level wrong");
    double hx = 0, hy = 0, ex = 0, ey = 0, hmin = 1e30;
    for (int j = 1; j <= 3; ++j) {
      const int nd = elnode(j, ie);
      hx += hmod(nd) * dldxy(j, 1, ie);
      hy += hmod(nd) * dldxy(j, 2, ie);
      ex += eta1(nd) * dldxy(j, 1, ie);
      ey += eta1(nd) * dldxy(j, 2, ie);
      hmin = std::min(hmin, hmod(nd));
    }
    for (int k = kz; k <= nvrt; ++k) {
      const int ms = k - kz + 1;
      double jbar = 0;
      for (int j = 1; j <= 3; ++j) {
        const double jac = dzdsig(k, elnode(j, ie));
        if (jac < -1e24) m::parallel_abort("MAIN: impossible 102");
        jbar += jac / 3;
      }
      if (jbar <= 0) m::parallel_abort("MAIN: impossible 103");
      const double rs = h_c >= hmin ? sigma(ms) : cs(ms);
      dsigdxy(1, k, ie) = -((1 + sigma(ms)) * ex + rs * hx) / jbar;
      dsigdxy(2, k, ie) = -((1 + sigma(ms)) * ey + rs * hy) / jbar;
    }
  }
}

/// Adds the contributions of every wet element of resident node i's ball.
void assemble_node(int i, double rdt) {
  using namespace talvex_glbl;
  const FArray3<double>& dvg = hp_int;  // D = hp_int(k, ie, 1)
  for (int k = kbp_e(i); k <= nvrt; ++k) {
    int nwet = 0;
    for (int j = 1; j <= nne(i); ++j) {
      const int ie = indel(j, i);
      if (idry_e(ie) != 0) continue;
      ++nwet;
      const int p = iself(j, i);
      // Column nodes: the node itself, its next and its previous node.
      const int pc[3] = {p, nxq(1, p, 3), nxq(2, p, 3)};
      const int slot[3] = {0, j, (isbnd(1, i) == 0 && j == nne(i)) ? 1 : j + 1};
      for (int l = 0; l <= 1; ++l) {
        const int kk = k + l;  // level k is the top (l = 0) or bottom (l = 1) of prism kk
        if (kk <= kbe(ie) || kk > nvrt) continue;
        for (int col = 0; col < 3; ++col) {
          const int c = elnode(pc[col], ie);
          const double gg = dldxy(p, 1, ie) * dldxy(pc[col], 1, ie) +
                            dldxy(p, 2, ie) * dldxy(pc[col], 2, ie);
          for (int a = -1; a <= 0; ++a) {
            const int kc = kk + a, r = l + a;
            double e = 0, w = 0;
            if (kk <= kz) {
              const double dz = ze(kk, ie) - ze(kk - 1, ie);
              if (dz <= 0) m::parallel_abort("MAIN: dz<=0");
              const double vol = dz * area(ie);
              const double sr = sgn(0.5 - l) / dz, sc = sgn(a + 0.5) / dz;
              e = vol * ((1 + delta(k, kc)) / 6.0 * gg + (1 + delta(i, c)) / 12.0 * sr * sc);
              w = vol / 36;
            } else {
              const double ds = sigma(kk - kz + 1) - sigma(kk - kz);
              if (ds <= 0) m::parallel_abort("MAIN:dsig<=0");
              const double vol = ds * area(ie);
              const double sr = sgn(0.5 - l) / ds, sc = sgn(a + 0.5) / ds;
              const double gr1 = dldxy(p, 1, ie), gr2 = dldxy(p, 2, ie);
              const double gc1 = dldxy(pc[col], 1, ie), gc2 = dldxy(pc[col], 2, ie);
              double sum = 0;
              for (int q = 1; q <= 3; ++q) {
                const int nq = elnode(q, ie);
                for (int b = -1; b <= 0; ++b) {
                  const int kq = kk + b;
                  const double jac = dzdsig(kq, nq), sx = dsigdxy(1, kq, ie),
                               sy = dsigdxy(2, kq, ie);
                  if (std::min({jac, sx, sy}) < -1e24 || jac <= 0)
                    m::abort_with("MAIN: wrong derivatives:", iplg(i), ielg(ie), jac, sx, sy);
                  const int t = (kc == k && kq == k) ? 3 : 1;
                  const int neq = delta(i, c) + delta(i, nq) + delta(c, nq);
                  const int hh = neq == 3 ? 6 : (neq == 1 ? 2 : 1);
                  sum += t * jac * gg / 36;
                  sum += sr * sc * hh / 120.0 * (jac * (sx * sx + sy * sy) + 1 / jac);
                  sum += jac * (sx * gc1 + sy * gc2) * sr / 72 * (1 + delta(kc, kq)) *
                         (1 + delta(i, nq));
                  sum += jac * (sx * gr1 + sy * gr2) * sc / 72 * (1 + delta(k, kq)) *
                         (1 + delta(c, nq));
                }
              }
              e = sum * vol;
              w = (1 + delta(i, c)) * vol / 72 * (1 + delta(k, kc)) * dzdsig(kc, c);
            }
            if (col == 0 && r == 0 && e <= 0)
              m::abort_with("MAIN: diagonal problem ", iplg(i), j, k, l, a, col + 1, kk, kz + 1,
                            e);
            qmatr(k, r, slot[col], i) += e;
            qir(k, i) -= w * dvg(kk, ie, 1) * rdt;
          }
        }
      }
    }
    if (nwet == 0) m::parallel_abort("MAIN: no wet element(5)");
  }
}

/// The slot of node `other` in the row of node i (0 for i itself), -1 none.
int slot_of(int i, int other) {
  using namespace talvex_glbl;
  if (other == i) return 0;
  for (int s = 1; s <= nnp(i); ++s)
    if (indnd(s, i) == other) return s;
  return -1;
}

/// Coefficient of row (k, i) on level kc of node c, 0 where the system has
/// no such entry (a dry node, a level outside the node's rows).
double entry(int i, int k, int c, int kc) {
  using namespace talvex_glbl;
  if (idry(i) != 0 || k < kbp_e(i) || k > nvrt) return 0;
  const int r = kc - k;
  if (r < -1 || r > 1 || kc < kbp_e(i) || kc > nvrt) return 0;
  const int s = slot_of(i, c);
  return s < 0 ? 0.0 : qmatr(k, r, s, i);
}

}  // namespace

void nonhydro_matrix() {
  using namespace talvex_glbl;
  const bool root = m::myrank == 0;
  if (ivcor != 2)
    m::parallel_abort("MAIN: non-hydrostatic pressure needs the S-Z vertical grid (ivcor=2)");

  s_derivatives();
  if (root) fio::write_list(16, "done preparing derivatives...");

  kbp_e = nvrt + 1;
  qmatr = 0.0;
  qir = 0.0;
  const double rdt = 1 / (dt * thetai);
  for (int i = 1; i <= np; ++i) {
    if (idry(i) != 0) continue;
    for (int j = 1; j <= nne(i); ++j) {
      const int ie = indel(j, i);
      if (idry_e(ie) == 0) kbp_e(i) = std::min(kbp_e(i), kbe(ie));
    }
    if (kbp_e(i) == nvrt + 1) m::parallel_abort("MAIN: impossible 04");
    assemble_node(i, rdt);
  }
  if (root) fio::write_list(16, "done preparing q-matrix...");

  // Row sums and diagonals.
  double ratio = 0, dmin = 1e25;
  for (int i = 1; i <= np; ++i) {
    if (idry(i) != 0) continue;
    for (int k = kbp_e(i); k <= nvrt; ++k) {
      double sum = 0;
      for (int r = -1; r <= 1; ++r) {
        if (k + r < kbp_e(i) || k + r > nvrt) continue;
        for (int s = 0; s <= nnp(i); ++s) sum += qmatr(k, r, s, i);
      }
      const double d = qmatr(k, 0, 0, i);
      if (d <= 0) m::abort_with("MAIN: qmatr diagonal<=0", iplg(i), k, d, i, kbp_e(i));
      ratio = std::max(ratio, std::abs(sum) / d);
      if (ratio > kSumTol) m::abort_with("MAIN: sum/=0", iplg(i), k, d, i, kbp_e(i), ratio);
      dmin = std::min(dmin, d);
    }
  }
  double ratio_gb = 0, dmin_gb = 0;
  m::check_mpi(MPI_Reduce(&ratio, &ratio_gb, 1, MPI_DOUBLE, MPI_MAX, 0, m::comm),
               "MAIN: reduce qmatr sum");
  m::check_mpi(MPI_Reduce(&dmin, &dmin_gb, 1, MPI_DOUBLE, MPI_MIN, 0, m::comm),
               "MAIN: reduce qmatr diagonal");
  if (root) {
    fio::write_list(16, "Max. sum/diagonal in qmatr= ", ratio_gb);
    fio::write_list(16, "Min. diagonal in qmatr= ", dmin_gb);
  }

  // Symmetry, on one process: every stored entry against its transpose.
  if (m::nproc == 1) {
    double asym = 0;
    for (int i = 1; i <= np; ++i) {
      if (idry(i) != 0) continue;
      for (int k = kbp_e(i); k <= nvrt; ++k)
        for (int r = -1; r <= 1; ++r) {
          const int kc = k + r;
          if (kc < kbp_e(i) || kc > nvrt) continue;
          for (int s = 0; s <= nnp(i); ++s) {
            const int c = s == 0 ? i : indnd(s, i);
            const double v = qmatr(k, r, s, i), vt = entry(c, kc, i, k);
            const double dif = std::abs(v - vt);
            if (dif > kSymTol) m::abort_with("MAIN: qmatr not symmetric:", i, k, c, kc, v, vt);
            asym = std::max(asym, dif);
          }
        }
    }
    if (root) fio::write_list(16, "Max. asymmetry=", asym);
  }
  if (root) fio::write_list(16, "done checking q-matrix...");
}

}  // namespace talvex
