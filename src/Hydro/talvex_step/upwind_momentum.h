//===-- Hydro/talvex_step/upwind_momentum.h - Eulerian momentum advection -*- C++ -*-===//
/// \file
/// \brief The upwind momentum advection, run by the step through
/// step_upwind_momentum (declared with the other phases).
#pragma once

namespace talvex {

void step_upwind_momentum(int it);

}  // namespace talvex
