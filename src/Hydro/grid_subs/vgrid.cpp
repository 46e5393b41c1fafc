//===-- Hydro/grid_subs/vgrid.cpp ----------------------------------*- C++ -*-===//
// Placeholder until this phase is built.
#include "Hydro/grid_subs.h"

namespace talvex {

void aquire_vgrid() {}

}  // namespace talvex
