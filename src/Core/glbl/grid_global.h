//===-- Core/glbl/grid_global.h - whole-grid sizes and tables ---*- C++ -*-===//
/// \file
/// \brief Whole-grid values read from "hgrid.gr3" and its topology.
///
/// Numbers of nodes, elements and sides here are global, counted from 1.
/// The working tables (i34gb .. isbnd_global) exist during one call of
/// aquire_hgrid and are released at its end; the sizes and boundary-segment
/// tables stay for the run.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// Node-cycling tables, filled by set-up before the grid is read:
/// nxq(i, j, k) is the node i places after node j, counter-clockwise, in an
/// element of k nodes (j+i, less k when that exceeds k); nx is the same for
/// triangles.  Side j of an element joins nodes nxq(1,j,k) and nxq(2,j,k).
inline FArray3<int> nxq;  // (3, 4, 4)
inline FArray2<int> nx;   // (3, 3)

inline int ne_global = 0;  ///< elements of the whole grid
inline int np_global = 0;  ///< nodes of the whole grid
inline int ns_global = 0;  ///< sides of the whole grid
inline bool lhas_quad = false;  ///< any element with four nodes
inline int mnei = 0;    ///< largest number of elements around one node
inline int mnei_p = 0;  ///< bound on the neighbour nodes of one node

// Open-boundary segments.
inline int nope_global = 0;   ///< number of open segments
inline int neta_global = 0;   ///< declared total of their nodes
inline int mnond_global = 0;  ///< largest node count of one open segment
inline FArray1<int> nond_global;  // (nope_global)
inline FArray2<int> iond_global;  // (nope_global, mnond_global)

// Land-boundary segments.
inline int nland_global = 0;  ///< number of land segments
inline int nvel_global = 0;   ///< declared total of their nodes
inline int mnlnd_global = 0;  ///< largest node count of one land segment
inline FArray1<int> nlnd_global;  // (nland_global)
inline FArray2<int> ilnd_global;  // (nland_global, mnlnd_global)

// Working tables of one call of aquire_hgrid.
inline FArray1<int> i34gb;         // (ne_global) nodes of every element, 3 or 4
inline FArray2<int> nmgb;          // (4, ne_global) nodes, counter-clockwise; slot 4 is 0 in a triangle
inline FArray1<int> nnegb;         // (np_global) elements around every node
inline FArray2<int> inegb;         // (np_global, mnei) ball, counter-clockwise
inline FArray2<int> ic3gb;         // (4, ne_global) element across side j; 0 boundary
inline FArray2<int> jsgb;          // (4, ne_global) global side j of every element
inline FArray1<int> isbnd_global;  // (np_global) 0 interior, k open seg, -1 land

}  // namespace talvex_glbl
