//===-- Core/glbl/outputs.h - budgets and output work state -----*- C++ -*-===//
/// \file
/// \brief State of the output phases of the step: the regional volume
/// fluxes of the budget phase, and the sediment arrays that the result
/// stacks write.
///
/// The flux arrays are sized by the number of flux regions and kept for the
/// run (zeroed at every step that uses them), so no step allocates.
#pragma once

#include "Dod2i/dod2i_mod.h"

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// (max_flreg) net volume flux (m3/s) from region j into region j-1 through
/// this process's resident sides; its sum over the processes on rank 0.
inline FArray1<double> fluxes_vol, fluxes_vol_gb;

}  // namespace talvex_glbl

