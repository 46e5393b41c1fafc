//===-- Core/glbl/boundary.h - tides and open-boundary conditions -*- C++ -*-===//
/// \file
/// \brief Tidal potential, boundary forcing frequencies, boundary-type counts
/// and the binary time-history records of the open boundaries.
///
/// Filled once by the boundary-condition phase of set-up from "bctides.in",
/// "hgrid.ll" and the first two records of every boundary time history.  The
/// per-boundary tables sized by the open-boundary counts (iettype, eth, ath,
/// ath2 and their siblings) are allocated with the rest of the state
/// (Core/glbl/state.h); the arrays here are allocated by the phase itself,
/// since their sizes come from "bctides.in".
#pragma once

#include <string>

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// First line of "bctides.in", verbatim and blank-padded to 48 characters
/// (written into the mapping-file header).
inline constexpr int start_time_len = 48;
inline std::string start_time(start_time_len, ' ');

// --- Tidal potential ---------------------------------------------------------
inline int ntip = 0;        ///< number of tidal-potential constituents
inline double tip_dp = 0;   ///< depth (m) from which the potential is applied
inline FArray1<int> jspc;      // (ntip) species 0, 1 or 2
inline FArray1<double> tamp;   // (ntip) amplitude (m)
inline FArray1<double> tfreq;  // (ntip) angular frequency (rad/s)
inline FArray1<double> tnf;    // (ntip) nodal factor
inline FArray1<double> tear;   // (ntip) equilibrium argument (rad)

// --- Boundary forcing frequencies and their harmonics -------------------------
inline int nbfr = 0;           ///< number of boundary forcing frequencies
inline FArray1<double> amig;   // (nbfr) angular frequency (rad/s)
inline FArray1<double> ff;     // (nbfr) nodal factor
inline FArray1<double> face;   // (nbfr) equilibrium argument (rad)
/// (nope_global, mnond_global, nbfr): elevation amplitude and phase (rad)
/// per boundary, boundary node and frequency.
inline FArray3<double> emo, efa;
/// (nope_global, mnond_global, nbfr): u and v velocity amplitude and phase
/// (rad); a flow boundary of type 3 keeps its one pair in vmo(k,1,f),
/// vfa(k,1,f).
inline FArray3<double> umo, ufa, vmo, vfa;

// --- Stage-discharge relation --------------------------------------------------
/// (4, nope_global): the four polynomial coefficients of every boundary of
/// flow type -2, each boundary its own (0 for the other boundaries).
inline FArray2<float> disch_coef;

// --- Counts of the boundary types ----------------------------------------------
inline int nettype = 0;    ///< boundaries with iettype 1 (values per "elev.th" record)
inline int nfltype = 0;    ///< boundaries with ifltype 1 (values per "flux.th" record)
inline int nettype2 = 0;   ///< boundaries with iettype 4 or 5
inline int nfltype2 = 0;   ///< boundaries with ifltype 4, -4, 5 or -5
inline int nnode_et = 0;   ///< nodes of the iettype 4/5 boundaries ("elev2D.th")
inline int nnode_fl = 0;   ///< nodes of the ifltype +-4/+-5 boundaries ("uv3D.th")
/// Per tracer module: boundaries with itrtype 1; nodes of boundaries with
/// itrtype 4.
inline FArray1<int> ntrtype1(10), nnode_tr2(10);
inline bool lflbc = false;  ///< some boundary has a flow condition

// --- Binary time histories ("elev2D.th", "uv3D.th", three-dimensional tracers)
/// Times of the two held records per file kind (1 "elev2D.th", 2 "uv3D.th",
/// 5 the three-dimensional tracer files; 3 and 4 unused).
inline FArray2<double> th_time2(2, 5);
inline FArray1<double> th_dt2(5);   ///< record interval per file kind
inline FArray1<int> irec_th(5);     ///< last record number read per file kind

}  // namespace talvex_glbl
