//===-- Hydro/talvex_init/placeholders.cpp - stand-in phases ----*- C++ -*-===//
/// \file
/// \brief Weak stand-ins for the set-up phases that other modules build.
///
/// Each definition is weak: the module's own definition of the same routine
/// takes its place at link time.  A static library only takes the strong
/// definition when its object is linked, so the stand-in of a routine is to
/// be deleted here once the owning module provides it.
#include "Hydro/talvex_init/setup_hooks.h"

#define TALVEX_STANDIN __attribute__((weak))

namespace talvex {

TALVEX_STANDIN void read_params() {}
TALVEX_STANDIN void partition_hgrid() {}
TALVEX_STANDIN void dump_hgrid() {}
TALVEX_STANDIN void init_first_values() {}
TALVEX_STANDIN void report_side_lengths() {}
TALVEX_STANDIN void init_grid_geometry() {}
TALVEX_STANDIN void init_boundary_conditions() {}
TALVEX_STANDIN void init_hydraulic_blocks() {}
TALVEX_STANDIN void init_sources_sinks() {}
TALVEX_STANDIN void init_run_length(int& ntime) { ntime = 0; }
TALVEX_STANDIN void init_side_neighbours() {}
TALVEX_STANDIN void init_property_fields() {}
TALVEX_STANDIN void init_stations() {}
TALVEX_STANDIN void init_backtracking() {}
TALVEX_STANDIN void init_initial_state() {}
TALVEX_STANDIN void init_hot_start(int& iths) { iths = 0; }
TALVEX_STANDIN void init_result_files() {}
TALVEX_STANDIN void init_first_levels() {}

}  // namespace talvex

namespace talvex_msgp {

TALVEX_STANDIN void msgp_tables() {}
TALVEX_STANDIN void msgp_init() {}

}  // namespace talvex_msgp
