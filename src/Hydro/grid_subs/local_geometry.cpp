//===-- Hydro/grid_subs/local_geometry.cpp ----------------------------------*- C++ -*-===//
// Placeholder until this phase is built.
#include "Hydro/grid_subs.h"

namespace talvex {

void hgrid_local_geometry(bool full) { (void)full; }

}  // namespace talvex
