//===-- Core/glbl/hot_start.h - state the hot start positions ---*- C++ -*-===//
/// \file
/// \brief Times of the held record pairs that the hot start positions and
/// that no shared header holds yet.
///
/// The hot start moves every time-history input to the records that bracket
/// the restart time; the wind pair and the tracer nudging snapshots keep
/// their times in these scalars.
#pragma once

namespace talvex_glbl {

// TEMP: owned by the atmospheric forcing (initial state and step)
inline double wtime1 = 0;  ///< time (s) of the earlier held wind record
inline double wtime2 = 0;  ///< time (s) of the later held wind record

}  // namespace talvex_glbl
