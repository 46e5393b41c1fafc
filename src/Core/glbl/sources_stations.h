//===-- Core/glbl/sources_stations.h - point sources, sinks, stations -*- C++ -*-===//
/// \file
/// \brief The point sources and sinks with their held history records, and
/// the output stations with their buffers.
///
/// Set-up fills both groups (sources and sinks in phase 10 when if_source is
/// 1, stations in phase 13 when iout_sta is not 0); the time step maps the
/// source and sink elements to its own, interpolates the held records and
/// fills the station buffers.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

// ---------------------------------------------------------------------------
// Point sources and sinks ("source_sink.in", "vsource.th", "vsink.th",
// "msource.th")
// ---------------------------------------------------------------------------
inline int nsources = 0;  ///< number of point sources
inline int nsinks = 0;    ///< number of point sinks
inline FArray1<int> ieg_source;  // (max(1, nsources)) global element of each source
inline FArray1<int> ieg_sink;    // (max(1, nsinks)) global element of each sink
/// Values of the two held records of each history, (max(nsources, nsinks, 1),
/// ntracers, 2, 3): kind 1 "vsource.th" and kind 2 "vsink.th" use tracer
/// slot 1, kind 3 "msource.th" one slot per tracer.
inline FArray4<double> ath3;
inline FArray1<double> th_dt3(3);       ///< record interval of each history
inline FArray2<double> th_time3(2, 3);  ///< times of the two held records

// ---------------------------------------------------------------------------
// Output stations ("station.in", "outputs/staout_" + variable number)
// ---------------------------------------------------------------------------
inline int nvar_sta = 0;   ///< number of station variables (9 once read)
inline FArray1<int> iof_sta;  // (nvar_sta) 1: write that station variable
inline int nout_sta = 0;   ///< number of stations
inline FArray1<double> xsta, ysta, zsta, zstal;  // (nout_sta) position; zstal the height
inline FArray1<int> iep_sta;   // (nout_sta) resident element holding the station, 0 none
inline FArray1<int> iep_flag;  // (nout_sta) 1: this process reports the station (set-up)
inline FArray1<int> sta_held;  // (nout_sta) rank 0: 1 when some process holds the station
inline FArray2<double> arco_sta;               // (nout_sta, 4) area coordinates in iep_sta
inline FArray2<double> sta_out, sta_out_gb;    // (nout_sta, nvar_sta) values, rank-0 sum
inline FArray3<double> sta_out3d, sta_out3d_gb;  // (nvrt, nout_sta, nvar_sta) profiles
inline FArray3<double> zta_out3d, zta_out3d_gb;  // (nvrt, nout_sta, nvar_sta) their heights

}  // namespace talvex_glbl
