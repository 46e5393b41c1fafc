//===-- Hydro/talvex_init/hot_start.h - restart from hotstart.in -*- C++ -*-===//
/// \file
/// \brief The pieces of the hot start (set-up phase 16): reading the
/// whole-grid "hotstart.in" into the held items, and moving every open time
/// history and the station series to the restart time.
#pragma once

#include <cstdint>

namespace talvex {

/// Byte count of a "hotstart.in" without the sediment state for the
/// whole-grid sizes, nvrt and ntracers as they stand (every record with its
/// two length markers).
std::int64_t hotstart_file_bytes();

/// Reads "hotstart.in" (unit 36) and keeps the records of the elements,
/// sides and nodes held here (resident or ghost) at their local index;
/// returns the stored time (s), step and stack number.  The carried state
/// of the sediment model follows the depths when the file holds it
/// (Dod2i/dod2i_hotstart.h); without it, a run whose sediment model carries
/// state starts that state from its set-up values and says so in the run
/// log.  A file of another size than the grid, nvrt and ntracers give, a
/// sediment state of another shape than the sediment set-up, a global
/// number out of range or given twice in one section, and (on a continued
/// start, ihot 2) a time, step or stack that cannot be continued end the
/// run naming the file and the record.
void read_hotstart_file(double& t, int& iths, int& stack);

/// 0-based number n of the earlier of the two records of a history at the
/// interval `interval` that bracket time t (int(t / interval)).  `file`
/// names the history in the message when n would not fit an integer.
int bracketing_record(double t, double interval, const char* file);

/// Moves every time-history input that the step keeps reading to the record
/// pair that brackets t (wind, heat flux, nudging snapshots, boundary and
/// source histories), as the cold start fills the pairs from the first two
/// records.  iths is the restart step (the heat-flux file holds one line
/// per step).
void reposition_inputs(double t, int iths);

/// Rank 0: rewinds every station series and moves those that are written
/// past the lines of steps 1..iths.
void position_station_series(int iths);

}  // namespace talvex
