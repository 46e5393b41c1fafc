//===-- Hydro/misc_subs/levels_common.h - steps shared by the wet/dry routines -*- C++ -*-===//
/// \file
/// \brief The steps levels0 and levels1 take alike once the new wet/dry
/// flags of nodes, elements and sides are known: element and side levels,
/// extrapolation into newly wet nodes, the ghost refresh of node values and
/// the hand-over of the new flags.  Each routine passes its own new-flag
/// arrays and its own message texts.
#pragma once

#include "Core/farray.h"

namespace talvex::levels_detail {

/// Number of tracers extrapolated into newly wet nodes: temperature and
/// salinity, the first two of the tracer dimension.
int ts_count();

/// Bottom index kbe(ie) and level heights ze(:, ie) of the wet element ie
/// from its first n nodes; inverted levels end the run with `weird_msg`.
void element_levels(int ie, int n, const char* weird_msg);

/// Bottom indices and level heights of every wet side from its two nodes
/// (new flags idry2, idry_s2, idry_e2); kbs is 0 at dry sides.  A wet side
/// with a dry node ends the run with `inconsistent_msg`, a wet side too
/// shallow by depth with `depth_msg`, inverted levels with `level_msg`.
void side_levels(int it, const FArray1<int>& idry2, const FArray1<int>& idry_s2,
                 const FArray1<int>& idry_e2, const char* inconsistent_msg, const char* depth_msg,
                 const char* level_msg);

/// Resident nodes that have just become wet (idry 1, idry2 0) take the mean
/// velocities and temperature/salinity of their neighbours that were wet
/// before.  With `rest_when_alone` a node without such neighbours starts
/// from rest; otherwise it is left as it was.  Returns true when a ghost
/// node has just become wet.
bool extrapolate_new_wet_nodes(const FArray1<int>& idry2, bool rest_when_alone);

/// Sizes the exchange buffer to 4 values per level for nitem items (kept
/// between calls, sized anew only when the grid changes).
void size_swild(FArray3<double>& swild, int nitem);

/// Node velocities and temperature/salinity travel to the ghost copies
/// through swild (sized by size_swild for at least npa items).
void exchange_node_values(FArray3<double>& swild);

/// Area of the ball of a resident node: with a linear surface the node
/// holds its depth times a third of it.
double ball_area(int i);

/// A dry node (idry2 1) that holds water above its bed gives it to its wet
/// neighbours in equal parts and is left at its bed, so drying keeps the
/// volume.  With `only_above` only a node whose surface stands above the
/// surface of every wet neighbour gives its water (a film left by a
/// receding front drains downhill; water gathering on dry land in front of
/// an advancing front stays).  A dry node without a wet neighbour keeps its
/// water.  Ghost nodes take their owners' elevations.
void drain_dry_nodes(const FArray1<int>& idry2, bool only_above);

/// The new flags replace the old ones (idry, idry_s, idry_e).
void commit_flags(const FArray1<int>& idry2, const FArray1<int>& idry_s2,
                  const FArray1<int>& idry_e2);

}  // namespace talvex::levels_detail
