//===-- Hydro/grid_subs/local_grid.h - pieces of the local-grid phases -*- C++ -*-===//
/// \file
/// \brief The list routines and the steps of the local-grid phases of
/// aquire_hgrid, callable one by one.
///
/// hgrid_local_lists and hgrid_local_geometry (Hydro/grid_subs.h) run these
/// steps in order.  The steps without messages compute the view of the rank
/// `talvex_msgp::myrank` out of `talvex_msgp::nproc` from the whole-grid
/// tables and iegrpv alone, so any rank's local grid can be built on any
/// process; only the reports gather over the communicator.
#pragma once

#include "Core/glbl/grid_local.h"

namespace talvex {

using talvex_glbl::llist_type;

/// Frees `llentry` and every entry behind it; sets the link to null.
void release_llist(llist_type*& llentry);
/// Frees every chain behind the first `n` heads of `gl_ll`, then the array.
void release_gl(int n, talvex_glbl::FArray1<llist_type>& gl_ll);

/// For each of the first n lists whose head is not this rank's entry, swaps
/// the (rank, id) pairs of the head and the first entry behind it that is
/// this rank's (links stay).
void swap_llrank(int n, talvex_glbl::FArray1<llist_type>& ll);
/// For each of the first n lists, sorts the (rank, id) pairs behind the head
/// by ascending rank; the head stays.  Any list length is accepted.
void sort_llrank(int n, talvex_glbl::FArray1<llist_type>& ll);

/// Steps 1-8 of the list phase: lists, first ghost tier, maps, connectivity.
void hgrid_build_lists();
/// Steps 9-10 (full call): second ghost tier, nea2, ielg2, iegl2.
void hgrid_second_tier();
/// Step 11 (full call): "Augmented Subdomain Sizes" on rank 0; collective.
void hgrid_size_report();

/// Release of the whole-grid working tables, node coordinates and depths.
void hgrid_read_coordinates();
/// Element and side geometry, frames, local boundary pieces and flags.
void hgrid_build_geometry();
/// Boundary-size reports on rank 0 and the closing barrier; collective.
void hgrid_boundary_report();

/// Signed area of the triangle (x1,y1), (x2,y2), (x3,y3); > 0 when
/// counter-clockwise.  Inline: the backtracking's walk calls it at every
/// side it tests.
inline double signa(double x1, double x2, double x3, double y1, double y2, double y3) {
  return ((x1 - x3) * (y2 - y3) - (x2 - x3) * (y1 - y3)) / 2;
}
/// Writes the side centres to "sidecenters.bp" and the element centres to
/// "centers.bp" (pre-processing mode, one process).
void write_obe();

}  // namespace talvex
