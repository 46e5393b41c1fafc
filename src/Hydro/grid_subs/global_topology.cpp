//===-- Hydro/grid_subs/global_topology.cpp ----------------------------------*- C++ -*-===//
// Placeholder until this phase is built.
#include "Hydro/grid_subs.h"

namespace talvex {

void hgrid_global_topology(bool full) { (void)full; }

}  // namespace talvex
