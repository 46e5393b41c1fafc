//===-- Dod2i/dod2i_morpho.h - bed-level update ----------------------*- C++ -*-===//
/// \file
/// \brief dod2i_morpho: the sediment continuity equation of one step.
#pragma once

namespace talvex {

/// Turns the divergence of the step's transport, over (1 - poro), into the
/// bed change and adds it to the node depths dp.  imeth 1: node-centred
/// control volumes with the mass matrix solved over all processes
/// (qdt_e in, bed_delta out; with several classes dp is left to the
/// caller); imeth 2: element-centred changes from the side transport qtot_s
/// spread to the nodes by area.  `it` is the step (for the solver log and
/// the warnings).  Collective.
void dod2i_morpho(int it);

}  // namespace talvex
