//===-- Hydro/grid_subs/aquire_hgrid.cpp - the grid routine's phases -*- C++ -*-===//
#include "Hydro/grid_subs.h"

namespace talvex {

void aquire_hgrid(bool full) {
  hgrid_global_topology(full);
  hgrid_local_lists(full);
  hgrid_local_geometry(full);
}

}  // namespace talvex
