//===-- Dod2i/dod2i_filter.cpp - filters of the sediment model ------*- C++ -*-===//
/// \file
/// \brief Diffusive smoothing, the critical-slope limiter and the
/// pit-and-bump filter of the sediment model.
///
/// Every process filters its own items and ghosts; after each pass the
/// ghost copies take their owners' values and a reduction makes every
/// process decide alike whether to go on.  Within a pass the bed filters
/// see the changes already made (items are processed in order).
#include "Dod2i/dod2i_filter.h"

#include <mpi.h>

#include <cmath>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

namespace {

/// Largest flag over all processes.
int max_all(int flag) {
  int out = 0;
  m::check_mpi(MPI_Allreduce(&flag, &out, 1, MPI_INT, MPI_MAX, m::comm),
               "dod2i_filter: allreduce");
  return out;
}

}  // namespace

void dod2i_filter_diffu(const FArray1<double>& val_in, FArray1<double>& val_out, int n) {
  if (n == g::npa) {
    FArray1<double> ve(g::nea);
    ve = 0;
    for (int ie = 1; ie <= g::nea; ++ie) {
      const int nn = g::i34(ie);
      for (int j = 1; j <= nn; ++j) ve(ie) += val_in(g::elnode(j, ie)) / nn;
    }
    m::exchange_e2d(ve);
    val_out = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      const int nn = g::nne(ip);
      for (int j = 1; j <= nn; ++j) val_out(ip) += ve(g::indel(j, ip)) / nn;
    }
    m::exchange_p2d(val_out);
  } else if (n == g::nea) {
    FArray1<double> vn(g::npa);
    vn = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      const int nn = g::nne(ip);
      for (int j = 1; j <= nn; ++j) vn(ip) += val_in(g::indel(j, ip)) / nn;
    }
    m::exchange_p2d(vn);
    val_out = 0;
    for (int ie = 1; ie <= g::nea; ++ie) {
      const int nn = g::i34(ie);
      for (int j = 1; j <= nn; ++j) val_out(ie) += vn(g::elnode(j, ie)) / nn;
    }
    m::exchange_e2d(val_out);
  } else if (n == g::nsa) {
    FArray1<double> vn(g::npa);
    FArray1<int> cnt(g::npa);
    vn = 0;
    cnt = 0;
    for (int is = 1; is <= g::nsa; ++is)
      for (int k = 1; k <= 2; ++k) {
        const int nd = g::isidenode(k, is);
        vn(nd) += val_in(is);
        ++cnt(nd);
      }
    for (int ip = 1; ip <= g::npa; ++ip)
      if (cnt(ip) > 0) vn(ip) /= cnt(ip);
    m::exchange_p2d(vn);
    val_out = 0;
    for (int is = 1; is <= g::nsa; ++is)
      val_out(is) = vn(g::isidenode(1, is)) / 2 + vn(g::isidenode(2, is)) / 2;
    m::exchange_s2d(val_out);
  } else {
    m::parallel_abort("Wrong dimension in dod2i_filter_diffu");
  }
}

void dod2i_filter_slope(const FArray1<double>& val_in, FArray1<double>& val_out) {
  using dod2i_mod::slope_cr;
  using dod2i_mod::vc_area;
  constexpr int maxiter = 10;
  const bool have_file = fio::file_exists("slope_cr.gr3");
  for (int ip = 1; ip <= g::npa; ++ip) val_out(ip) = val_in(ip);

  int pass = 0;
  while (true) {
    ++pass;
    int changed = 0;
    for (int ie = 1; ie <= g::nea; ++ie) {
      if (g::i34(ie) != 3) continue;  // the limiter works on triangles
      const int n1 = g::elnode(1, ie), n2 = g::elnode(2, ie), n3 = g::elnode(3, ie);
      const double h1 = val_out(n1), h2 = val_out(n2), h3 = val_out(n3);
      const double gx = h1 * g::dldxy(1, 1, ie) + h2 * g::dldxy(2, 1, ie) + h3 * g::dldxy(3, 1, ie);
      const double gy = h1 * g::dldxy(1, 2, ie) + h2 * g::dldxy(2, 2, ie) + h3 * g::dldxy(3, 2, ie);
      const double slope = std::sqrt(gx * gx + gy * gy);
      double crit;
      if (have_file)
        crit = (slope_cr(n1) + slope_cr(n2) + slope_cr(n3)) / 3;
      else
        crit = (g::idry(n1) == 1 && g::idry(n2) == 1 && g::idry(n3) == 1) ? 1.0 : 0.2;
      if (!(slope - crit > 0.01)) continue;

      // Volume kept, gradient scaled by r = crit / slope: three equations
      // solved by Cramer's rule.
      const double r = crit / slope;
      const double x1 = g::xnd(n1), x2 = g::xnd(n2), x3 = g::xnd(n3);
      const double y1 = g::ynd(n1), y2 = g::ynd(n2), y3 = g::ynd(n3);
      const double a[3][3] = {{vc_area(n1), vc_area(n2), vc_area(n3)},
                              {y2 - y3, y3 - y1, y1 - y2},
                              {x3 - x2, x1 - x3, x2 - x1}};
      const double b[3] = {a[0][0] * h1 + a[0][1] * h2 + a[0][2] * h3,
                           r * (a[1][0] * h1 + a[1][1] * h2 + a[1][2] * h3),
                           r * (a[2][0] * h1 + a[2][1] * h2 + a[2][2] * h3)};
      auto det3 = [](const double mm[3][3]) {
        return mm[0][0] * (mm[1][1] * mm[2][2] - mm[1][2] * mm[2][1]) -
               mm[0][1] * (mm[1][0] * mm[2][2] - mm[1][2] * mm[2][0]) +
               mm[0][2] * (mm[1][0] * mm[2][1] - mm[1][1] * mm[2][0]);
      };
      const double det = det3(a);
      if (det == 0) m::parallel_abort("dod2i_filter: det=0.0");
      double hnew[3];
      for (int c = 0; c < 3; ++c) {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? b[i] : a[i][j];
        hnew[c] = det3(mc) / det;
      }
      val_out(n1) = hnew[0];
      val_out(n2) = hnew[1];
      val_out(n3) = hnew[2];
      changed = 1;
    }
    m::exchange_p2d(val_out);
    const int any = max_all(changed);
    if (pass >= maxiter) {
      if (m::myrank == 0)
        fio::write_list(26, "Warning: maximum iterations number reached in slope filter. "
                            "Increase maxiter in dod2i_filter_slope");
      break;
    }
    if (any == 0) break;
  }
  if (pass > 1 && m::myrank == 0) fio::write_list(26, "# of iter. in slope filter:", pass);
}

void dod2i_filter_extrema(const FArray1<double>& val_in, FArray1<double>& val_out) {
  using dod2i_mod::bc_flag;
  using dod2i_mod::vc_area;
  // Every merge strictly lowers the area-weighted spread of the depths, so
  // the passes end; the bound only guards against a ghost copy that its
  // owner keeps changing back.
  constexpr int maxpass = 1000;
  for (int ip = 1; ip <= g::npa; ++ip) val_out(ip) = val_in(ip);

  for (int pass = 1;; ++pass) {
    int changed = 0, merges = 0;
    for (int ip = 1; ip <= g::np; ++ip) {
      if (g::nnp(ip) < 1) continue;
      int imin = g::indnd(1, ip), imax = imin;
      double vmin = val_out(imin), vmax = vmin;
      for (int j = 2; j <= g::nnp(ip); ++j) {
        const int nd = g::indnd(j, ip);
        const double v = val_out(nd);
        if (v < vmin) {
          vmin = v, imin = nd;
        } else if (v > vmax) {
          vmax = v, imax = nd;
        }
      }
      const bool open = bc_flag(ip) != 0 || bc_flag(imin) != 0 || bc_flag(imax) != 0;
      auto merge = [&](int k, double vk) {
        const double d = val_out(ip);
        const double mean = (vk * vc_area(k) + d * vc_area(ip)) / (vc_area(k) + vc_area(ip));
        val_out(ip) = mean;
        val_out(k) = mean;
        ++merges;
        changed = 1;
      };
      if (val_out(ip) - vmin < -0.1) {  // bump
        if (open) merge(imin, vmin);
        else merge(imax, vmax);
      }
      if (val_out(ip) - vmax > 0.1) {  // pit
        if (open) merge(imax, vmax);
        else merge(imin, vmin);
      }
    }
    m::exchange_p2d(val_out);
    int total = 0;
    m::check_mpi(MPI_Reduce(&merges, &total, 1, MPI_INT, MPI_SUM, 0, m::comm),
                 "dod2i_filter_extrema: reduce");
    const int any = max_all(changed);
    if (m::myrank == 0 && total > 0) fio::write_list(26, "Iter #:", pass, "Nb of extrema:", total);
    if (any == 0) break;
    if (pass >= maxpass) {
      if (m::myrank == 0)
        fio::write_list(26, "Warning: maximum iterations number reached in extrema filter");
      break;
    }
  }
}

}  // namespace talvex
