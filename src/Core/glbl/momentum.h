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

#include "Core/glbl/run.h"

namespace talvex_glbl {

// Side gradients (x, y) of the step, 0 at dry resident sides; ghost sides
// hold the owner's values.
inline FArray2<double> grad_eta1;  // (2, nsa) of the previous elevation eta1
inline FArray2<double> grad_eta2;  // (2, nsa) of the new elevation eta2
inline FArray2<double> grad_pr;    // (2, nsa) of the air pressure pr
inline FArray2<double> grad_tide;  // (2, nsa) of the tidal potential tide_pot

/// (2, nvrt, nsa): su2 (row 1) and sv2 (row 2) before the momentum solve of
/// the step; the velocity conditions nudge structure sides from it.  The
/// filter reuses it as the buffer of its ghost refresh.
inline FArray3<double> swild98;

// TEMP: owned by the hydraulic-structure blocks (filled by the structure
// flows of the step; read here only when ihydraulics /= 0 and nhtblocks >= 1).
inline FArray2<double> dir_block;   // (3, nhtblocks) unit flow direction of each structure
inline FArray2<double> vnth_block;  // (2, nhtblocks) face velocities (m/s), -99 closed
inline double block_nudge = 0;      ///< weight of the block velocity, 0 <= block_nudge < 1

}  // namespace talvex_glbl
