//===-- Core/glbl/surface.h - free-surface road of the step -----*- C++ -*-===//
/// \file
/// \brief State of the free-surface phases of the step: the explicit
/// depth-integrated velocity of the elements, the right-hand side of the
/// elevation system and the global elevation sum of the last solve.
///
/// The arrays are per-step work, held for the run: the phase that fills
/// them allocates them at its first call (or when the grid sizes change),
/// so no step pays for allocation.
#pragma once

#include "Dod2i/dod2i_mod.h"

#include "Core/farray.h"
#include "Core/glbl/run.h"

namespace talvex_glbl {

/// (2, nea) explicit depth-integrated velocity (m2/s) of every element held
/// here; (0, 0) at dry and blocked elements.  Filled by the second
/// preparation, read by the free-surface assembly.
inline FArray2<double> expl_flux;
/// (np) right-hand side of the elevation system, one row per resident node.
inline FArray1<double> fs_rhs;
/// Sum over all processes of |eta2| over the nodes each owns, after the
/// last solve.
inline double etatot = 0;

}  // namespace talvex_glbl

// TEMP: owned by hydraulic_structures (structure blocks in the time step)
namespace hydraulic_structures {
/// Weight of the structure face velocity against the computed one, [0, 1).
inline double block_nudge = 0;
/// (nea) structure of an element inside an open block, else 0.
inline talvex::FArray1<int> isblock_el;
/// (2, npa) structure of a node's pair and its face (1 upstream, 2 downstream).
inline talvex::FArray2<int> isblock_nd;
/// (3, nhtblocks) unit flow direction of each structure.
inline talvex::FArray2<double> dir_block;
/// (2, nhtblocks) mean velocity through face 1 and face 2, -99 when closed.
inline talvex::FArray2<double> vnth_block;
}  // namespace hydraulic_structures
