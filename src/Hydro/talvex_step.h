//===-- Hydro/talvex_step.h - one time step ---------------------*- C++ -*-===//
#pragma once

namespace talvex {

/// Advances the model state of this process by one step, to model time
/// it * dt.  Collective: every process calls it with the same `it`.
void talvex_step(const int& it);

}  // namespace talvex
