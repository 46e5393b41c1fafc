//===-- Hydro/talvex_init/setup_hooks.h - phases set-up calls ---*- C++ -*-===//
/// \file
/// \brief Set-up phases 5 to 18, in the order set-up calls them.
///
/// Set-up runs its phases in one fixed order (see talvex_init.cpp).  Each
/// routine below is built in Hydro/talvex_init/, in the file of its subject
/// (property_fields.cpp, boundary_conditions.cpp, sources_sinks.cpp,
/// stations.cpp, kriging.cpp, initial_state.cpp, hot_start.cpp,
/// result_files.cpp, first_levels.cpp); the grid-derived phases
/// (report_side_lengths, init_grid_geometry, init_side_neighbours) in
/// grid_derived.cpp; init_hydraulic_blocks alone with the structures, in
/// Hydro/hydraulic_structures/blocks_setup.cpp.
#pragma once

#include "Core/msgp/exchange.h"             // msgp_tables, msgp_init (phase 3)
#include "Hydro/grid_subs/partition.h"  // partition_hgrid, dump_hgrid (phase 3)

namespace talvex {

// Phase 5: first values of the forcing, maxima and turbulence arrays and the
// flux regions; then the side-length report.
void init_first_values();
void report_side_lengths();
// Phases 6 and 7: node frames, side normals, depth copies, the per-node
// vertical grid, shape-function derivatives and element checks.
void init_grid_geometry();
// Phase 8: "bctides.in", "hgrid.ll", first two records of the boundary
// time histories.
void init_boundary_conditions();
// Phase 9: hydraulic structures and the exchange lists of their blocks.
void init_hydraulic_blocks();
// Phase 10: point sources and sinks with their histories.
void init_sources_sinks();
// Phase 11: ntime and the record count, the hydrostatic region; then the
// neighbour sides isidenei2 and the exit of a pre-processing run.
/// [out] ntime: the last step of the run.
void init_run_length(int& ntime);
void init_side_neighbours();
/// In a pre-processing run (ipre /= 0): writes "Pre-processing completed
/// successfully!" to standard output, stops the message-passing layer and
/// ends the program with status 0; otherwise returns at once.
void end_preprocessing_run();
// Phase 12: node property fields, friction, Coriolis, turbulence constants,
// nudging inputs, TVD flags.
void init_property_fields();
// Phase 13: output stations.
void init_stations();
// Phase 14: the backtracking record type and the Kriging matrices.
void init_backtracking();
// Phase 15: initial state from the initial-condition files, first records
// of the atmospheric and nudging histories, sediment set-up.
void init_initial_state();
// Phase 16 (only when ihot is not 0): the hot-start file, then every input
// history positioned at the restart time.
/// [out] iths: the step stored in the hot-start file (ihot 2) or 0.
void init_hot_start(int& iths);
// Phase 17: structures' time series, result files, mapping file.
void init_result_files();
// Phase 18: first levels, nodal velocities and densities, the "time
// stepping begins..." line, release of set-up's work arrays.
/// [in,out] iths: the start step (set to 0 on a cold start); ntime: the
/// last step, for the announcing line.
void init_first_levels(int& iths, int ntime);

}  // namespace talvex

