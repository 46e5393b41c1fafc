//===-- Core/glbl/vertical.h - work state of the vertical and tracer phases -*- C++ -*-===//
/// \file
/// \brief Scratch held for the run by the vertical-velocity, tracer and
/// bed/level phases of the step, so that no step allocates inside its item
/// loops.  No value is carried from one step to the next: every entry that
/// a phase reads it has written earlier in the same call.
#pragma once

#include "Core/talvex_glbl.h"

namespace talvex_glbl {

/// Scratch of the momentum phases, (2, nvrt, nsa): su2 and sv2 before the
/// momentum solve, read by the side conditions (the tracer step and the
/// non-hydrostatic correction keep buffers of their own).
inline FArray3<double> swild98;

}  // namespace talvex_glbl
