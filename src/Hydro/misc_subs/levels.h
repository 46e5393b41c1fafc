//===-- Hydro/misc_subs/levels.h - level heights, wet/dry, nodal velocity -*- C++ -*-===//
/// \file
/// \brief Level heights at nodes (zcoor), the node-criterion wet and dry
/// state with its levels at elements and sides (levels0), the positions of a
/// node or side in an element (lindex, lindex_s) and the nodal velocities
/// (nodalvel).
///
/// levels0 and nodalvel are collective: every process calls them together,
/// because they refresh ghost values and reduce over the communicator.
#pragma once

#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

/// Heights of the levels of the wet node `inode` for either kind of vertical
/// grid.  `kbpl` receives the node's bottom level; `ztmp` (nvrt values,
/// level k at ztmp[k-1]) receives levels kbpl..nvrt, lower entries are not
/// touched.  `itag` names the caller in messages (0 levels0, 1 levels1,
/// 2 path search).  A dry node, an unknown grid kind, a missing bottom level
/// or inverted levels end the run.
void zcoor(int itag, int inode, int& kbpl, double* ztmp);

/// Wet and dry state of nodes, elements and sides by the total-depth test at
/// nodes, bottom indices and level heights of all three, and (when
/// it != iths) velocities and temperature/salinity extrapolated into items
/// that have just become wet.  Collective.
void levels0(int iths, int it);

/// Position 1..i34(ie) of local node `node` in element `ie`, 0 when absent.
int lindex(int node, int ie);
/// First position 1..i34(ie) of local side `isd` in element `ie`, 0 when absent.
int lindex_s(int isd, int ie);

/// Nodal velocities uu2, vv2 (by the method of indvel) and ww2 from the side
/// and element velocities, refreshed at ghost nodes.  Collective.
void nodalvel();

}  // namespace talvex

namespace talvex {

/// Wetting and drying that moves the wet/dry front element by element from
/// the element flags of the last call (triangles only): dries the balls of
/// shallow nodes, wets dry elements across the front, spills into elements
/// facing inflow (raising the frontier node), and copies side velocities
/// into newly wet sides; then flags, bottom indices and level heights of
/// nodes, elements and sides as levels0 gives them.  At it == iths the
/// element flags follow the depth test alone and nothing is extrapolated.
/// Collective.
void levels1(int iths, int it);

}  // namespace talvex
