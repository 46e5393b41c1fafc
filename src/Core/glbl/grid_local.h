//===-- Core/glbl/grid_local.h - the local grid of this process ---*- C++ -*-===//
/// \file
/// \brief Global-to-local lists, local sizes, connectivity and geometry.
#pragma once

#include "Core/glbl/grid_global.h"

namespace talvex_glbl {

// Local sizes: resident items 1..ne (np, ns), first-tier ghosts up to nea
// (npa, nsa), second-tier ghost elements up to nea2.
inline int ne = 0, np = 0, ns = 0;     ///< resident elements, nodes, sides
inline int neg = 0, npg = 0, nsg = 0;  ///< first-tier ghosts
inline int nea = 0, npa = 0, nsa = 0;  ///< augmented sizes
inline int neg2 = 0, nea2 = 0;         ///< second-tier ghost elements
inline int npg2 = 0, nsg2 = 0;         ///< second-tier ghost nodes, sides: always 0
inline int npa2 = 0, nsa2 = 0;         ///< npa + npg2, nsa + nsg2

}  // namespace talvex_glbl
