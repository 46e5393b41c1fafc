//===-- Hydro/talvex_init.cpp - set-up of a run -----------------*- C++ -*-===//
/// \file
/// \brief talvex_init: the set-up sequence, phase by phase, on every process.
///
/// Every process runs the same phases in the same order: they contain
/// collective calls and rank-ordered sections.  Each phase finishes before
/// the next begins.  Every phase is built in Hydro/talvex_init/, in a file
/// named for its subject (declared in phases.h, params.h and setup_hooks.h
/// there), but for the blocks of the hydraulic structures (phase 9), built
/// with the structures in Hydro/hydraulic_structures/blocks_setup.cpp.
#include "Hydro/talvex_init.h"

#include "Core/talvex_glbl.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/params.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

void talvex_init(int& iths, int& ntime) {
  iths = 0;
  ntime = 0;

  setup_logs();            // 1  log and diagnostic files, start stamp, version
  read_run_params();         // 2  "param.in", tracer-module and output tables
  setup_grid();            // 3  cycling tables, grids, partition, exchange, checks
  allocate_state();        // 4  the state catalogue A..H
  init_first_values();     // 5  forcing, maxima, turbulence, flux regions
  report_side_lengths();   //    side-length report
  init_grid_geometry();    // 6, 7  frames, normals, depths, shape functions
  init_boundary_conditions();  // 8  "bctides.in", "hgrid.ll", first records
  init_hydraulic_blocks();     // 9  structures and their block exchange lists
  init_sources_sinks();        // 10 point sources and sinks
  init_run_length(ntime);      // 11 ntime, records, hydrostatic region, pre-processing
  init_side_neighbours();      //    isidenei2
  end_preprocessing_run();     //    pre-processing runs end here
  init_property_fields();      // 12 property fields, friction, Coriolis, nudging
  init_stations();             // 13 stations
  init_backtracking();         // 14 backtracking record type, Kriging
  init_initial_state();        // 15 initial state, first forcing records, sediment
  if (talvex_glbl::ihot != 0) init_hot_start(iths);  // 16 hot start
  talvex_glbl::iths_main = iths;
  init_result_files();         // 17 structures' series, result and mapping files
  init_first_levels(iths, ntime);  // 18 first levels, nodal velocities, densities
}

}  // namespace talvex
