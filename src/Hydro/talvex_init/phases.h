//===-- Hydro/talvex_init/phases.h - set-up's own phases --------*- C++ -*-===//
/// \file
/// \brief The phases of set-up built here: log files (1), node-cycling
/// tables and grid checks (3), sizing and allocation of the state (4).
#pragma once

#include <string>

namespace talvex {

// --- Phase 1: log and diagnostic files -------------------------------------

/// Refuses a run of more than 10000 processes: per-process file names hold
/// the rank in four digits, so higher ranks would share files.
void check_process_count(int nproc);
/// Sets fdb to "nonfatal_" + rank in four digits (blank-padded to 72) and
/// lfdb to its length without blanks.  A rank above 9999 gives "****".
void make_fdb(int rank);
/// Ends the run, on every rank, when the run directory has no "outputs/"
/// directory (per-process files go there).
void check_outputs_dir();
/// Wall-clock date (CCYYMMDD) and time (hhmmss.sss).
void wall_clock(std::string& date, std::string& time);
/// Phase 1: opens the log and diagnostic files, writes the "total.dat"
/// header and the "Run begins at" line, sets the version text.
void setup_logs();

// --- Phase 3: node-cycling tables, grid set-up and its checks ---------------

/// Fills nx (3, 2) and nxq (3, 4, 4).
void build_node_cycling();
/// Refuses a grid with a four-node element (message by indvel and inunfl).
void check_quad_grid(bool has_quad, int indvel, int inunfl);
/// Refuses a local grid with fewer sides than nodes or elements.
void check_side_count(int nsa, int npa, int nea);
/// Phase 3 in full: cycling tables, vertical grid, partition, local grid,
/// partition dump, neighbour tables, exchange datatypes, barrier, checks.
void setup_grid();

// --- Phase 4: the state catalogue ---------------------------------------------

/// Allocates the state arrays group by group (A to H) from the sizes as they
/// stand after phase 3; qnon is set to 0, nothing else is filled.
void allocate_state();

namespace setup_detail {
/// Testing seam: an allocation of the array of this name is treated as
/// failed, to reach the failure message of its group.
inline std::string refuse_allocation;
}  // namespace setup_detail

}  // namespace talvex
