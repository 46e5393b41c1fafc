//===-- tests/Hydro/kriging_grid.h - grids and checks of the Kriging set-up -*- C++ -*-===//
/// \file
/// \brief An irregular grid of triangles for the Kriging set-up (a shuffled
/// rectangle with every node moved off the lattice, so that no two balls
/// give the same matrices), the inputs the set-up reads besides the local
/// grid, and the Kriging interpolation that the backtracking builds from the
/// tables.
#pragma once

#include <mpi.h>

#include <cmath>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/misc_subs.h"

namespace talvex::test {

/// nx x ny cells of 10 m, numbers shuffled, nodes moved by up to 1.5 m.
inline GridDef kriging_grid(int nx, int ny, unsigned seed = 7) {
  GridDef d = rect_grid(nx, ny, 10, 10, seed);
  for (std::size_t g = 0; g < d.x.size(); ++g) {
    d.x[g] += 1.5 * std::sin(1.3 * g + 0.4);
    d.y[g] += 1.5 * std::cos(0.7 * g + 1.1);
  }
  return d;
}

/// What the set-up reads besides the local grid: Kriging flags per element
/// (flag(global element)), the covariance kind, the sizes of the hand-over
/// list; the warning file (unit 12) and the run log (unit 16) are opened.
template <class F>
void kriging_inputs(int kind, F flag) {
  namespace g = talvex_glbl;
  g::nvrt = 3;
  g::s1_mxnbt = 0.5;
  g::kr_co = kind;
  g::krvel.allocate(g::nea);
  g::ie_kr.allocate(g::nea);
  for (int i = 1; i <= g::nea; ++i) g::krvel(i) = flag(g::ielg(i)) ? 1 : 0;
  for (int u : {12, 16})
    if (fio::is_open(u)) fio::close(u);  // the grid routines may have written there
  fio::open(12, "nonfatal", fio::Status::Replace);
  fio::open(16, "mirror.out", fio::Status::Replace);
}

/// Closes the two logs and releases the record datatype of the set-up.
inline void kriging_done() {
  fio::close(12);
  fio::close(16);
  if (talvex_glbl::bt_mpitype != MPI_DATATYPE_NULL) MPI_Type_free(&talvex_glbl::bt_mpitype);
}

/// The Kriging interpolation at (x, y) of values val[i-1] at the points of
/// Kriging element e, as the backtracking forms it from the tables.
inline double krige(int e, const std::vector<double>& val, double x, double y) {
  namespace g = talvex_glbl;
  const int npp = g::itier_nd(0, e);
  double res = 0;
  for (int m = 1; m <= npp + 3; ++m) {
    double c = 0;
    for (int i = 1; i <= npp; ++i) c += g::akrmat_nd(m, i, e) * val[i - 1];
    if (m == npp + 1) {
      res += c;
    } else if (m == npp + 2) {
      res += c * x;
    } else if (m == npp + 3) {
      res += c * y;
    } else {
      const int nd = g::itier_nd(m, e);
      res += c * covar(g::kr_co, std::hypot(g::xnd(nd) - x, g::ynd(nd) - y));
    }
  }
  return res;
}

}  // namespace talvex::test
