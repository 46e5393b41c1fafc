//===-- Hydro/talvex_step.h - one time step ---------------------*- C++ -*-===//
#pragma once

namespace talvex {

/// Advances the model state of this process by one step, to model time
/// it * dt.  Collective: every process calls it with the same `it`.
void talvex_step(const int& it);

/// After the free surface of step `it`: when the global sum of absolute
/// elevations (etatot) is not finite, ends the run on every process with
/// the step and the smallest global number of a resident node whose
/// elevation is not finite, before any result of the step is written.
/// Collective.
void step_check_finite_state(int it);

}  // namespace talvex
