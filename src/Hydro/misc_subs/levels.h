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

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

// ---------------------------------------------------------------------------
// TEMP: owned by Core/glbl/vgrid.h
// ---------------------------------------------------------------------------
namespace talvex_glbl {
inline int ivcor = 0;       ///< kind of vertical grid: 1 per-node sigma, 2 hybrid S-Z
inline int kz = 0;          ///< number of z-levels; level kz lies at -h_s
inline double h_s = 0;      ///< z/S transition depth (m)
inline double h_c = 0;      ///< critical depth of the S coordinate (m)
inline double theta_f = 0;  ///< surface stretching parameter
inline double s_con1 = 0;   ///< sinh(theta_f)
inline FArray1<double> ztot;   // (nvrt) z of the z-levels 1..kz, ztot(kz) = -h_s
inline FArray1<double> sigma;  // (nvrt) S coordinate of S-levels 1..nsig
inline FArray1<double> cs;     // (nvrt) stretching function C(sigma)
}  // namespace talvex_glbl
// --- end TEMP ---------------------------------------------------------------

// ---------------------------------------------------------------------------
// TEMP: owned by Core/glbl/params.h
// ---------------------------------------------------------------------------
namespace talvex_glbl {
inline int ics = 1;          ///< coordinates: 1 Cartesian, 2 lon/lat
inline double h0 = 0;        ///< minimum total depth (m) of a wet node
inline double rmaxvel1 = 0;  ///< cap of the u vertex velocities
inline double rmaxvel2 = 0;  ///< cap of the v vertex velocities (1.013 rmaxvel1)
}  // namespace talvex_glbl
// --- end TEMP ---------------------------------------------------------------

// ---------------------------------------------------------------------------
// TEMP: owned by Core/glbl/grid_local.h
// ---------------------------------------------------------------------------
namespace talvex_glbl {
struct llist_type {
  int rank = 0;                ///< rank (0-based) holding the item
  int id = 0;                  ///< the item's local number on that rank
  llist_type* next = nullptr;  ///< following entry, or none
};
inline FArray1<llist_type> ipgl;  // (np_global)
inline FArray1<int> ielg;    // (nea)  global number of each local element
inline FArray1<int> iplg;    // (npa)  global number of each local node
inline FArray1<int> islg;    // (nsa)  global number of each local side
inline FArray1<int> i34;     // (nea)  node count of each element
inline FArray2<int> elnode;  // (4, nea) local nodes, counter-clockwise
inline FArray2<int> elside;  // (4, nea) local sides; side j opposite node j
inline FArray1<int> nne;     // (npa)  elements around each node
inline FArray2<int> indel;   // (mnei, npa) ball, counter-clockwise
inline FArray2<int> iself;   // (mnei, npa) position of the node in each ball element
inline FArray1<int> nnp;     // (npa)  neighbour nodes of each node
inline FArray2<int> indnd;   // (mnei_p, npa) neighbour nodes
inline FArray1<double> dp;   // (npa)  node depth
inline FArray1<double> xctr, yctr, zctr;  // (nea) element centre
inline FArray1<double> area;              // (nea) element area
inline FArray2<double> xel, yel;          // (4, nea) nodes in the element frame
inline FArray2<int> isdel;      // (2, nsa) the two elements of a side
inline FArray2<int> isidenode;  // (2, nsa) the two nodes of a side
inline FArray1<double> dps;     // (nsa) side depth
inline FArray1<double> distj;   // (nsa) side length
inline FArray3<double> sframe;  // (3, 3, nsa) side frame
inline FArray2<int> isbnd;      // (-2:2, npa) node boundary flags
inline FArray1<int> isbs;       // (nsa) side boundary flag
}  // namespace talvex_glbl
// --- end TEMP ---------------------------------------------------------------

// ---------------------------------------------------------------------------
// TEMP: owned by Core/msgp/exchange.h (stand-ins in levels_placeholders.cpp
// until the exchange family is merged)
// ---------------------------------------------------------------------------
namespace talvex_msgp {
void exchange_p2di(talvex::FArray1<int>& p2di_data);
void exchange_s2di(talvex::FArray1<int>& s2di_data);
void exchange_p3d_3(talvex::FArray3<double>& p3d_3_data);
void exchange_p3d_4(talvex::FArray3<double>& p3d_4_data);
void exchange_s3d_4(talvex::FArray3<double>& s3d_4_data);
}  // namespace talvex_msgp
// --- end TEMP ---------------------------------------------------------------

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
