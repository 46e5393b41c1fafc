//===-- Core/glbl/properties.h - property fields and closure constants -*- C++ -*-===//
/// \file
/// \brief Flux regions, run and record counts, the constants of the
/// two-equation turbulence closure and the set-up buffers that the property
/// phases fill.
///
/// Set once by set-up (first values, run length, property fields) and read
/// by the time step; the property arrays themselves (friction, viscosity,
/// nudging rates, Coriolis parameters ...) are part of the allocated state.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

// --- Flux regions and counts -------------------------------------------------
/// Flux region of each element (nea), from "fluxflag.prop"; -1 outside any.
inline FArray1<int> iflux_e;
inline int max_flreg = 0;  ///< largest flux-region number of "fluxflag.prop"
/// Records per result stack: min(ntime, ihfskip) / nspool.
inline int nrec = 0;
/// Land-boundary condition of the momentum: 0 free slip.
inline int islip = 0;

// --- Timers and forcing start values ----------------------------------------
inline FArray1<double> timer_ns(11);  ///< timer totals of the step sections
/// Constant heat fluxes of a heat-budget run without gridded forcing.
inline double fluxsu00 = 0, srad00 = 0;
/// Wind records read at the start (nws 4: 3 x np_global, nws 5 or 6:
/// 3 x npa): u, v and pressure of each node.
inline FArray2<double> wind_rec_buf;

// --- Generic length-scale closure (itur = 3) ---------------------------------
/// Exponents p, m, n of the generic length-scale variable psi = cmiu0^p k^m l^n.
inline double rpub = 0, rmub = 0, rnub = 0;
inline double cpsi1 = 0, cpsi2 = 0;   ///< production and dissipation weights of psi
inline double q2min = 0, psimin = 0;  ///< lower limits of the TKE and of psi
inline double cmiu0 = 0;              ///< sqrt(0.3), the equilibrium stability value
inline double a2_cm03 = 0;            ///< 2 / cmiu0^3
inline double eps_min = 0;            ///< lower limit of the dissipation
/// Constants of the stability functions.
inline double ubs0 = 0, ubs1 = 0, ubs2 = 0, ubs4 = 0, ubs5 = 0, ubs6 = 0;
inline double ubd0 = 0, ubd1 = 0, ubd2 = 0, ubd3 = 0, ubd4 = 0, ubd5 = 0;

}  // namespace talvex_glbl
