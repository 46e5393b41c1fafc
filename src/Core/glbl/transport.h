//===-- Core/glbl/transport.h - tracer-transport state kept by the step -*- C++ -*-===//
/// \file
/// \brief State that the time step keeps around the tracer transport.
#pragma once

namespace talvex_glbl {

// TEMP: owned by the time-step state (the step keeps it, set-up zeroes it,
// the end of run reports it).
/// Largest horizontal diffusion number returned by the implicit transport
/// over the run (the step keeps the larger of it and each call's value).
inline double difnum_max_l2 = 0;

}  // namespace talvex_glbl
