//===-- Hydro/talvex_init/grid_derived.cpp - tables derived from the grid -*- C++ -*-===//
/// \file
/// \brief The grid-derived steps of set-up: side-length report, frames and
/// normals, depth copies, deepest z-level check, per-node vertical grid,
/// shape-function derivatives, centre distances, neighbour sides.
///
/// Only Cartesian grids of triangles reach these steps (set-up refuses the
/// others earlier), so the node frames stay zero and the four-node weights
/// hold their "not used" marker.
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/grid_derived.h"

#include <cmath>
#include <vector>

#include "Core/fortran_io.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

void report_side_lengths() {
  double dmax = -1, dmin = static_cast<double>(1e25f);
  for (int j = 1; j <= ns; ++j) {
    dmax = std::max(dmax, distj(j));
    dmin = std::min(dmin, distj(j));
  }
  double gmax = dmax, gmin = dmin;
  talvex_msgp::check_mpi(
      MPI_Reduce(&dmin, &gmin, 1, talvex_msgp::rtype, MPI_MIN, 0, talvex_msgp::comm),
      "MAIN: reduce min. sidelength");
  talvex_msgp::check_mpi(
      MPI_Reduce(&dmax, &gmax, 1, talvex_msgp::rtype, MPI_MAX, 0, talvex_msgp::comm),
      "MAIN: reduce max. sidelength");
  if (talvex_msgp::myrank == 0) fio::write_list(16, "Max. & min. sidelength= ", gmax, gmin);
}

void read_vgrid_nodes() {
  fio::open(19, "vgrid.in", fio::Status::Old);
  int ivcor_file = 0, nvrt_file = 0;
  fio::read_list(19, ivcor_file);  // the grid kind and level count, known already
  fio::read_list(19, nvrt_file);
  std::vector<double> sig(static_cast<std::size_t>(std::max(nvrt, 1)));
  for (int i = 1; i <= np_global; ++i) {
    int node = 0, kb = 0;
    fio::ListReader r(19);
    r >> node >> kb;
    // A bottom level outside the column would place sigma values outside
    // the node's levels; a column needs at least one layer.
    if (kb < 1 || kb > nvrt - 1)
      abort_with("MAIN: bottom level out of range in vgrid.in at node:", i, kb, nvrt);
    const int nv = nvrt - kb + 1;
    r >> fio::mseq(sig.data(), static_cast<std::size_t>(nv));
    r.finish();
    if (!all_finite(fio::mseq(sig.data(), static_cast<std::size_t>(nv))))
      refuse_not_finite("vgrid.in", "line " + std::to_string(fio::line_number(19)));
    const llist_type& head = ipgl(i);
    if (head.rank != talvex_msgp::myrank || head.id == 0) continue;
    const int ip = head.id;
    kbp(ip) = kb;
    for (int k = kb; k <= nvrt; ++k) sigma_lcl(k, ip) = sig[static_cast<std::size_t>(k - kb)];
  }
  fio::close(19);
}

void init_grid_geometry() {
  // Frames, normals and depths.
  pframe = 0.0;
  if (ics == 1) {
    for (int j = 1; j <= nsa; ++j) {
      snx(j) = sframe(1, 1, j);
      sny(j) = sframe(2, 1, j);
    }
  }
  double dpmax = -1e25;
  for (int i = 1; i <= npa; ++i) dpmax = std::max(dpmax, dp(i));
  if (ivcor == 2)
    for (int i = 1; i <= npa; ++i) hmod(i) = std::min(dp(i), h_s);
  dp00 = dp;

  if (ivcor == 2 && ztot(1) >= -dpmax) abort_with("1st z-level must be below max. depth:", dpmax);

  // The per-node sigma profile is only given by a kind-1 grid; with kind 2
  // it stays 0, so that every report that prints it shows defined values.
  sigma_lcl = 0.0;
  if (ivcor == 1) read_vgrid_nodes();

  // Derivatives of the linear shape functions.
  for (int e = 1; e <= nea; ++e) {
    const int n = i34(e);
    for (int j = 1; j <= n; ++j) {
      const int a = nxq(1, j, n), b = nxq(2, j, n);
      dldxy(j, 1, e) = (yel(a, e) - yel(b, e)) * 0.5 / area(e);
      dldxy(j, 2, e) = (xel(b, e) - xel(a, e)) * 0.5 / area(e);
    }
  }

  // Distances between the centres of the two elements of each interior side.
  for (int j = 1; j <= ns; ++j) {
    if (isdel(2, j) == 0) continue;
    const int e1 = isdel(1, j), e2 = isdel(2, j);
    const double d = std::sqrt((xctr(e2) - xctr(e1)) * (xctr(e2) - xctr(e1)) +
                               (yctr(e2) - yctr(e1)) * (yctr(e2) - yctr(e1)) +
                               (zctr(e2) - zctr(e1)) * (zctr(e2) - zctr(e1)));
    if (d == 0) parallel_abort("MAIN: Element distance =0");
    delj(j) = d;
  }

  // Four-node elements are refused, so their weights hold the marker.
  shape_c2 = -99.0;
  const int xi[4] = {-1, 1, 1, -1}, et[4] = {-1, -1, 1, 1};
  ixi_n.allocate(4);
  iet_n.allocate(4);
  for (int m = 1; m <= 4; ++m) {
    ixi_n(m) = xi[m - 1];
    iet_n(m) = et[m - 1];
  }
}

void init_side_neighbours() {
  for (int j = 1; j <= ns; ++j) {
    if (isdel(2, j) == 0) continue;
    for (int m = 1; m <= 2; ++m) {
      const int e = isdel(m, j);
      const int n = i34(e);
      const int l = lindex_s(j, e);
      if (l == 0) parallel_abort("Cannot find a side");
      isidenei2(2 * m - 1, j) = elside(nxq(1, l, n), e);
      isidenei2(2 * m, j) = elside(nxq(n - 1, l, n), e);
    }
  }
}

}  // namespace talvex
