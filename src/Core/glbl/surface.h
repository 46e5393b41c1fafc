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
#include "Hydro/hydraulic_structures.h"  // structure-block state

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

