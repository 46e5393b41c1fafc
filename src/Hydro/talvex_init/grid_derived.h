//===-- Hydro/talvex_init/grid_derived.h - tables derived from the grid -*- C++ -*-===//
/// \file
/// \brief Set-up steps that derive, from the local grid alone, the tables the
/// kernels and the time step read every step: side normals, node frames,
/// depth copies, the per-node vertical grid (ivcor 1), shape-function
/// derivatives, centre distances and the neighbour sides of every side.
///
/// The three entry points are the set-up phases that talvex_init calls:
/// report_side_lengths (end of phase 5), init_grid_geometry (phases 6 and 7)
/// and init_side_neighbours (end of phase 11).  They fill arrays that phase 4
/// allocated.
#pragma once

#include "Hydro/misc_subs/levels.h"


namespace talvex {

/// Phase 5 (last step): rank 0 writes the largest and smallest side length
/// over all processes to the run log.  Collective (two reductions).
void report_side_lengths();

/// Phases 6 and 7: pframe, snx/sny, hmod (ivcor 2), dp00, the check of the
/// deepest z-level, the per-node part of "vgrid.in" (ivcor 1), dldxy, delj,
/// shape_c2 and the four-node local coordinates.
void init_grid_geometry();

/// The per-node part of a kind-1 "vgrid.in": kbp and sigma_lcl of every node
/// held here.  A bottom level outside 1..nvrt-1 ends the run naming the node.
void read_vgrid_nodes();

/// Phase 11 (last step): isidenei2 of every resident interior side.
void init_side_neighbours();

}  // namespace talvex
