//===-- Core/glbl/step.h - the time step's scalars and work arrays -*- C++ -*-===//
/// \file
/// \brief What the time step sets at its start and what its phases share
/// within one step: the step counter and model time, the ramp factors and
/// the per-step work arrays.
///
/// The work arrays are allocated at the first step and kept for the run,
/// so that no step pays for allocation; the driver zeroes them at the start
/// of every step, so no value carries over from one step to the next.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

inline int it_main = 0;          ///< the step being computed
inline double time_stamp = 0.0;  ///< it_main * dt (s): model time of the new level

// Ramp factors of the step, set by its first forcing phase.
inline double ramp = 1.0;
inline double rampbc = 1.0;
inline double rampwind = 1.0;
inline double ramp_ss = 1.0;

// Per-step work arrays (see the driver for the conditions of each).
inline FArray1<double> tide_pot;      // (npa) tidal potential
inline FArray1<double> vsource;       // (nea) net volume source
inline FArray2<double> msource;       // (ntracers, nea) source concentrations
inline FArray2<float> swild9;         // (ntracers, nvrt) nudging scratch
inline FArray3<double> hp_int;        // (nvrt, nea, 2) baroclinic integrals (ibc = 0 or nonhydro = 1)
inline FArray2<double> tsd;           // (nvrt, nsa) backtracked test field
inline FArray2<double> qhat;          // (nvrt, npa) non-hydrostatic pressure
inline FArray3<double> dqnon_dxy;     // (2, nvrt, nsa) its gradient at sides
inline FArray4<double> qmatr;         // (nvrt, -1:1, 0:mnei+1, np) its matrix
inline FArray2<double> qir;           // (nvrt, np) its right-hand side
inline FArray2<double> wind_uvp;      // (np_global or npa, 3) wind and pressure

// Three-dimensional nudging snapshots: time of the later one (s).
inline double time_nu_tr = 0.0;

// Shared between phases of one step (the depth-integrated preparation fills
// them; the free surface and the momentum read them).  Allocated for the run
// by the phase that fills them first.
inline FArray1<double> etabnd;   // (npa) elevation imposed at open-boundary nodes, -9999 none
inline FArray1<bool> letabnd;    // (npa) true where etabnd is imposed
inline FArray1<double> hhat;     // (nsa) modified total depth at sides
inline FArray2<double> huv;      // (2, nsa) depth-integrated explicit terms at sides
inline FArray1<double> hmid;     // (nsa) mid-step over start-of-step total depth of a
                                 // single-layer side (1 at other sides)

}  // namespace talvex_glbl
