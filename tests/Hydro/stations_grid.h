//===-- tests/Hydro/stations_grid.h - local grids for the station tests -*- C++ -*-===//
/// \file
/// \brief Builds this process's local grid of a rectangle of triangles under
/// a given element partition, for the station location tests, and gives the
/// exact area coordinates of a point in a whole-grid element.
#pragma once

#include <array>
#include <vector>

#include "Core/glbl/sources_stations.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/mpi_compare.h"

namespace talvex::test {

/// Writes "hgrid.gr3" and builds the local grid of this rank with element e
/// owned by owner[e-1]; nvrt 3 levels.
inline void build_local_grid(const GlobalTables& t, const std::vector<int>& owner) {
  namespace g = talvex_glbl;
  t.write_hgrid();
  local_grid_and_messages(t, owner);
  g::nvrt = 3;
}

/// Area coordinates of (x, y) in whole-grid triangle e, from the fixture's
/// coordinates.
inline std::array<double, 3> exact_arco(const GridDef& d, int e, double x, double y) {
  const auto& n = d.elems[e - 1];
  double xs[3], ys[3];
  for (int j = 0; j < 3; ++j) xs[j] = d.x[n[j] - 1], ys[j] = d.y[n[j] - 1];
  auto tri = [](double x1, double y1, double x2, double y2, double x3, double y3) {
    return ((x2 - x1) * (y3 - y1) - (x3 - x1) * (y2 - y1)) / 2;
  };
  const double a = tri(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2]);
  return {tri(x, y, xs[1], ys[1], xs[2], ys[2]) / a, tri(xs[0], ys[0], x, y, xs[2], ys[2]) / a,
          tri(xs[0], ys[0], xs[1], ys[1], x, y) / a};
}

}  // namespace talvex::test
