//===-- tests/Dod2i/sediment_grid.h - local grids for the sediment tests -*- C++ -*-===//
/// \file
/// \brief Builds this rank's local grid of a partition (with its exchange
/// tables), all nodes wet, the shape-function derivatives of the triangles,
/// and runs the sediment set-up on it from the "dod2i.in" in the current
/// directory.
#pragma once

#include <vector>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/msgp/tables.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Hydro/mpi_compare.h"

namespace talvex::test {

/// Every node of the local grid wet, and the shape-function derivatives of
/// its triangles (which exist before the sediment set-up).
inline void wet_nodes_and_derivatives() {
  namespace g = talvex_glbl;
  g::idry.allocate(g::npa);
  g::idry = 0;
  g::dldxy.allocate(4, 2, g::nea);
  for (int e = 1; e <= g::nea; ++e)
    for (int j = 1; j <= 3; ++j) {
      const int a = g::nxq(1, j, 3), b = g::nxq(2, j, 3);
      g::dldxy(j, 1, e) = (g::yel(a, e) - g::yel(b, e)) * 0.5 / g::area(e);
      g::dldxy(j, 2, e) = (g::xel(b, e) - g::xel(a, e)) * 0.5 / g::area(e);
    }
}

inline void sediment_setup(const GlobalTables& t, const std::vector<int>& owner) {
  namespace g = talvex_glbl;
  fio::reset_units();
  talvex_msgp::msgp_release_types();
  talvex_msgp::msgp_release_tables();
  local_grid_and_messages(t, owner);
  wet_nodes_and_derivatives();
  dod2i_init();
}

}  // namespace talvex::test
