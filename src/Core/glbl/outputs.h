//===-- Core/glbl/outputs.h - budgets and output work state -----*- C++ -*-===//
/// \file
/// \brief State of the output phases of the step: the regional volume
/// fluxes of the budget phase, and the sediment arrays that the result
/// stacks write.
///
/// The flux arrays are sized by the number of flux regions and kept for the
/// run (zeroed at every step that uses them), so no step allocates.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// (max_flreg) net volume flux (m3/s) from region j into region j-1 through
/// this process's resident sides; its sum over the processes on rank 0.
inline FArray1<double> fluxes_vol, fluxes_vol_gb;

}  // namespace talvex_glbl

// TEMP: owned by dod2i_mod (sediment parameters and state).  The result
// stacks write these when their outputs are switched on; an array the
// sediment model has not allocated is written as zeros.
namespace dod2i_mod {

using talvex::FArray1;
using talvex::FArray2;

inline FArray1<double> cdsed;   // (npa) drag coefficient of the sediment model
inline FArray1<double> cflsed;  // (npa) sediment Courant number
inline FArray2<double> d50moy;  // (npa, nb_layer) mean d50 per layer
inline FArray2<double> qtot, qs, qb, dpdxy, qav;  // (npa, 2) transports, slope
inline FArray1<double> z0_e, z0cr_e, z0sw_e, z0wr_e;  // (nea) roughness lengths

}  // namespace dod2i_mod
