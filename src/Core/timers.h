//===-- Core/timers.h - section timings and their report --------*- C++ -*-===//
/// \file
/// \brief The table of per-section wall-clock and communication times and
/// the collective report that writes it to "timer.out".
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// Section timings in seconds: wtimer(i, 1) the wall-clock time of section i,
/// wtimer(i, 2) the part of it spent in communication.  Sections 0 total,
/// 1 set-up, 2 time stepping, 3..13 phases of the step; 14..20 spare.
inline FArray2<double> wtimer{Range{0, 20}, Range{1, 2}};

}  // namespace talvex_glbl

namespace talvex {

/// Reduces wtimer over all processes and writes "timer.out" (unit 36): the
/// section names, per section the average, minimum and maximum computation
/// and communication times with the ranks of the extremes, then one row per
/// process of computation and one of communication times, in rank order.
/// Collective.  Folds the communication of sections 3..13 into section 2 and
/// turns column 1 into computation time, in place.
void report_timers();

}  // namespace talvex
