//===-- Core/glbl/initial_state.h - start state of the forcing records -*- C++ -*-===//
/// \file
/// \brief Times of the forcing records that set-up reads before the first
/// step: the two bracketing atmospheric records and the next record of the
/// three-dimensional tracer nudging data (time_nu_tr, in step.h).
///
/// Set by the initial state of a cold start (and repositioned by a hot
/// start); the time step rolls them forward as it reads further records.
#pragma once

namespace talvex_glbl {

/// Times (s) of the earlier and the later atmospheric record in memory
/// (windx1.. and windx2..): 0 and wtiminc at the start of a cold run.
inline double wtime1 = 0, wtime2 = 0;

}  // namespace talvex_glbl
