//===-- Hydro/grid_subs.h - grid input and the local grid -------*- C++ -*-===//
/// \file
/// \brief Reading "hgrid.gr3" and "vgrid.in", partitioning the elements and
/// building this process's local grid.
#pragma once

namespace talvex {

/// Reads "hgrid.gr3" and builds the whole-grid topology, then the local grid
/// of this process from iegrpv.  `full` false is the provisional call of the
/// partitioner (lists, connectivity, coordinates only); true the final one.
void aquire_hgrid(bool full);

/// Phase 1 of aquire_hgrid: elements, balls, neighbours across sides, side
/// numbers, open and land segments, counter-clockwise balls.
void hgrid_global_topology(bool full);
/// Phases 2 and 3: global-to-local lists, ghost tiers, local connectivity
/// (second tier and size report only when full).
void hgrid_local_lists(bool full);
/// Phases 4 and 5: release of the whole-grid working tables, coordinates and
/// depths; when full, geometry, frames and local boundary pieces.
void hgrid_local_geometry(bool full);

/// Refuses element and node counts of "hgrid.gr3" that the file cannot
/// hold (a node line takes 8 bytes at least, an element line 10) or that
/// are not positive, before anything is sized by them.
void check_hgrid_counts(int ne, int np);

/// Reads "vgrid.in" (both kinds of vertical grid).
void aquire_vgrid();

}  // namespace talvex
