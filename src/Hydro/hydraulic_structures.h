//===-- Hydro/hydraulic_structures.h - hydraulic-structure state -*- C++ -*-===//
/// \file
/// \brief State of the hydraulic structures (weirs, culverts, orifices,
/// gates, transfers) that other modules read.  The structures are loaded
/// from "hydraulics.in" by the structure module; until a run loads any,
/// there are none.
#pragma once

namespace hydraulic_structures {

/// Number of structures loaded from "hydraulics.in" (0 when none); the path
/// search treats structure sides as walls only when it is at least 1.
inline int nhtblocks = 0;

}  // namespace hydraulic_structures
