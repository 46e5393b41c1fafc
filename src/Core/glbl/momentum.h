//===-- Core/glbl/momentum.h - state of the momentum phases -----*- C++ -*-===//
/// \file
/// \brief What the momentum phases of the step keep between their entry
/// points: the side gradients of the elevations, the air pressure and the
/// tidal potential, and the side velocities as they were before the
/// momentum solve (read by the structure nudge of the velocity conditions).
///
/// The arrays are allocated by the momentum solve the first time it runs and
/// kept for the run; every step overwrites them before reading them.
#pragma once

#include "Core/glbl/surface.h"  // structure-block state
#include "Core/glbl/vertical.h"  // swild98

#include "Core/glbl/run.h"

namespace talvex_glbl {

// Side gradients (x, y) of the step, 0 at dry resident sides; ghost sides
// hold the owner's values.
inline FArray2<double> grad_eta1;  // (2, nsa) of the previous elevation eta1
inline FArray2<double> grad_eta2;  // (2, nsa) of the new elevation eta2
inline FArray2<double> grad_pr;    // (2, nsa) of the air pressure pr
inline FArray2<double> grad_tide;  // (2, nsa) of the tidal potential tide_pot

// swild98 (vertical.h) holds, from the momentum solve to the side
// conditions, su2 (row 1) and sv2 (row 2) as they were before the solve, at
// (2, nvrt, nsa); the filter reuses it as the buffer of its ghost refresh.

// The structure-block state the side conditions read (owned by the
// hydraulic structures).
using hydraulic_structures::block_nudge;

}  // namespace talvex_glbl
