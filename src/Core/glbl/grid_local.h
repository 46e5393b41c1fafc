//===-- Core/glbl/grid_local.h - the local grid of this process ---*- C++ -*-===//
/// \file
/// \brief Global-to-local lists, local sizes, connectivity and geometry.
///
/// All local numbers are 1-based: resident items 1..ne (np, ns), first-tier
/// ghosts up to nea (npa, nsa), second-tier ghost elements up to nea2.  In
/// neighbour tables (ic3, isdel, indel, indnd) a negative entry is minus the
/// global number of an item this process does not hold, 0 the grid boundary.
/// Everything here is rebuilt from scratch by every call of aquire_hgrid.
#pragma once

#include "Core/glbl/grid_global.h"

namespace talvex_glbl {

// ---------------------------------------------------------------------------
// Global-to-local lists
// ---------------------------------------------------------------------------
/// One entry of a global-to-local list: the item is held on `rank` under the
/// local number `id`.  The head of every list lives in the list array itself;
/// the entries behind it are allocated one at a time and owned by the list
/// (release_gl frees them).  A head whose id is 0 is empty.
struct llist_type {
  int rank = 0;                 ///< rank (0-based) holding the item
  int id = 0;                   ///< the item's local number on that rank
  llist_type* next = nullptr;   ///< following entry, or none
};

/// One list per global element, node and side.  Node and side lists hold one
/// entry per rank on which the item is resident; an element list its owner's
/// entry.  When the item is held here (resident or ghost) the head is this
/// rank's entry; for a ghost the (myrank, ghost number) entry is put in front.
/// Behind an own resident head the entries are in ascending rank; for an item
/// not resident here the first entry is the rank that reached it first in the
/// sweep of the global elements, the others follow in ascending rank.
inline FArray1<llist_type> iegl;  // (ne_global)
inline FArray1<llist_type> ipgl;  // (np_global)
inline FArray1<llist_type> isgl;  // (ns_global)

/// Owning rank (0-based) of every global element; filled by the partitioner.
inline FArray1<int> iegrpv;  // (ne_global)

// ---------------------------------------------------------------------------
// Local sizes
// ---------------------------------------------------------------------------
inline int ne = 0, np = 0, ns = 0;     ///< resident elements, nodes, sides
inline int neg = 0, npg = 0, nsg = 0;  ///< first-tier ghosts
inline int nea = 0, npa = 0, nsa = 0;  ///< augmented sizes
inline int neg2 = 0, nea2 = 0;         ///< second-tier ghost elements
inline int npg2 = 0, nsg2 = 0;         ///< second-tier ghost nodes, sides: always 0
inline int npa2 = 0, nsa2 = 0;         ///< npa + npg2, nsa + nsg2

// ---------------------------------------------------------------------------
// Local-to-global maps and local connectivity
// ---------------------------------------------------------------------------
inline FArray1<int> ielg;    // (nea)  global number of each local element
inline FArray1<int> iplg;    // (npa)  global number of each local node
inline FArray1<int> islg;    // (nsa)  global number of each local side
inline FArray1<int> ielg2;   // (nea2) ielg, then the second-tier elements
/// (1) rank, (2) local number of the head of iegl for every global element;
/// second-tier elements are given as (myrank, nea + k).
inline FArray2<int> iegl2;   // (2, ne_global)

inline FArray1<int> i34;     // (nea)  node count of each element
inline FArray2<int> elnode;  // (4, nea) local nodes, counter-clockwise
/// (4, nea) local sides: side j joins nodes nxq(1,j,i34) and nxq(2,j,i34).
inline FArray2<int> elside;
inline FArray2<int> ic3;     // (4, nea) element across side j
inline FArray1<int> nne;     // (npa)  elements around each node
inline FArray2<int> indel;   // (mnei, npa) ball, counter-clockwise
inline FArray2<int> iself;   // (mnei, npa) position of the node in each ball element
inline FArray1<int> nnp;     // (npa)  neighbour nodes of each node
inline FArray2<int> indnd;   // (mnei_p, npa) neighbour nodes, counter-clockwise

// ---------------------------------------------------------------------------
// Geometry (coordinates in m, depths in m positive downward)
// ---------------------------------------------------------------------------
inline FArray1<double> xnd, ynd, znd;  // (npa) node coordinates
inline FArray1<double> dp;             // (npa) node depth
inline FArray1<double> xlon, ylat;     // (npa) longitude, latitude (rad), ics 2

inline FArray1<double> xctr, yctr, zctr;  // (nea) element centre
inline FArray1<double> area;              // (nea) element area (m^2), > 0 ccw
inline FArray1<double> dpe;               // (nea) smallest node depth
inline FArray3<double> eframe;            // (3, 3, nea) element frame (ics 2)
inline FArray2<double> xel, yel;          // (4, nea) nodes in the element frame

/// (2, nsa) the two elements of a side, the smaller global number first; 0
/// on the grid boundary; minus the global number when not held here.
inline FArray2<int> isdel;
/// (2, nsa) the side's two local nodes, counter-clockwise seen from isdel(1).
inline FArray2<int> isidenode;
inline FArray1<double> xcj, ycj, zcj;  // (nsa) side midpoint
inline FArray1<double> dps;            // (nsa) mean depth of the two nodes
inline FArray1<double> distj;          // (nsa) side length
/// (4, nea) +1 where the element is isdel(1) of its side j, else -1.
inline FArray2<double> ssign;
/// (3, 3, nsa) side frame: column 1 the unit normal out of isdel(1), column
/// 2 the unit tangent from isidenode(1) to isidenode(2).
inline FArray3<double> sframe;

// ---------------------------------------------------------------------------
// Local boundary pieces: maximal runs of consecutive nodes of one global
// segment that lie in the augmented node set.
// ---------------------------------------------------------------------------
inline int nope = 0;   ///< local open-boundary pieces
inline int neta = 0;   ///< nodes in them (a node in two pieces counts twice)
inline int mnond = 0;  ///< largest node count of one piece
inline FArray1<int> iopelg;  // (nope) global open segment of each piece
inline FArray1<int> nond;    // (nope) node count of each piece
inline FArray2<int> iond;    // (nope, mnond) local nodes in segment order
inline int nland = 0;  ///< local land-boundary pieces
inline int nvel = 0;   ///< nodes in them

/// (-2:2, npa) node boundary flags: (1) open segment holding the node, -1 a
/// node on land segments only, 0 otherwise; (-1) its position there; (2),
/// (-2) a second open segment and position where two segments meet.
inline FArray2<int> isbnd;
/// (nsa) open segment of a side on an open boundary, -1 any other grid
/// boundary side, 0 inside the grid.
inline FArray1<int> isbs;

// TEMP: owned by Core/glbl/params.h
inline int ics = 1;               ///< coordinates: 1 Cartesian, 2 lon/lat
inline double rearth_eq = 0;    ///< equatorial Earth radius (m)
inline double rearth_pole = 0;  ///< polar Earth radius (m)
inline int ipre = 0;              ///< pre-processing only when not 0
// TEMP: owned by Core/glbl/state.h
inline bool lreadll = false;      ///< longitude and latitude have been read

}  // namespace talvex_glbl
