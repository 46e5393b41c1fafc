//===-- Hydro/talvex_init/setup_grid.cpp - grid set-up and checks -*- C++ -*-===//
/// \file
/// \brief Phase 3 of set-up: node-cycling tables, vertical grid, partition,
/// local horizontal grid, partition dump, neighbour tables, exchange
/// datatypes, and the checks on the grid that was built.
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;

void build_node_cycling() {
  // nx(i, j): the node j places after node i of a triangle.
  nx.allocate(3, 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) nx(i, j) = i + j > 3 ? i + j - 3 : i + j;
  // nxq(i, j, k): the node i places after node j of an element of k nodes;
  // only i = 1..k-1, j = 1..k are set, the rest stays 0.
  nxq.allocate(3, 4, 4);
  nxq = 0;
  for (int k = 3; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= k - 1; ++i) nxq(i, j, k) = j + i > k ? j + i - k : j + i;
}

void check_quad_grid(bool has_quad, int indvel_, int inunfl_) {
  if (!has_quad) return;
  if (indvel_ == 0 || inunfl_ == 1)
    talvex_msgp::parallel_abort("INIT: quad grid does not work for certain options");
  talvex_msgp::parallel_abort("INIT:quad not working for certain modules");
}

void check_side_count(int nsa_, int npa_, int nea_) {
  // Arrays whose last extent is nsa are also indexed by node or element.
  if (nsa_ < npa_ || nsa_ < nea_) talvex_msgp::parallel_abort("npa>nsa.or.nea>nsa");
}

void setup_grid() {
  build_node_cycling();
  aquire_vgrid();
  partition_hgrid();
  aquire_hgrid(true);
  dump_hgrid();
  talvex_msgp::msgp_tables();
  talvex_msgp::msgp_init();
  talvex_msgp::parallel_barrier();

  check_quad_grid(lhas_quad, indvel, inunfl);
  check_side_count(nsa, npa, nea);
}

}  // namespace talvex
