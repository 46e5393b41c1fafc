//===-- Hydro/grid_subs/local_lists.cpp ----------------------------------*- C++ -*-===//
// Placeholder until this phase is built.
#include "Hydro/grid_subs.h"

namespace talvex {

void hgrid_local_lists(bool full) { (void)full; }

}  // namespace talvex
