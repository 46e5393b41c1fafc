//===-- Hydro/talvex_step/upwind_momentum.h - Eulerian momentum advection -*- C++ -*-===//
/// \file
/// \brief The stages of the upwind momentum advection (the step runs both
/// through step_upwind_momentum).
#pragma once

namespace talvex {

/// The horizontal momentum-flux divergence around every resident wet node
/// into bcc(1:2, k, node) (m/s^2), levels below kbp copying kbp, dry nodes
/// 0, ghost nodes refreshed.
void upwind_node_term();

/// The advected velocities sdbt(1:2, k, side) of every wet resident side at
/// levels kbs..nvrt from su2, sv2, the node term in bcc and the vertical
/// flux of we; 0 elsewhere, ghost sides refreshed.
void upwind_side_velocities();

}  // namespace talvex
