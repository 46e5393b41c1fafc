//===-- Hydro/talvex_init/params.h - run parameters and run tables -*- C++ -*-===//
/// \file
/// \brief Reading "param.in" and building the tracer and output tables.
///
/// `read_run_params` is the whole parameter phase of set-up: it reads every
/// key of "param.in" in order, checks it, derives the dependent values and
/// builds the tables in between (the tracer-module table after the
/// turbulence keys, the output tables after step_nu_tr).  The table
/// builders are exposed for the tests and for callers that need a table
/// without a parameter file.
#pragma once

namespace talvex {

/// The parameter phase of set-up, on every process, after the log files are
/// open: every key of "param.in", its checks, the derived values, the tables
/// and the run-log lines (rank 0, unit 16).  A failed check, a missing key
/// or an unreadable value ends the run through parallel_abort.
void read_run_params();

/// Tracer-module table: names, counts, ntracers, index ranges; rank 0 logs
/// the counts, the total and the ranges.  Needs ibc and ibtp.
void build_tracer_table();

/// Global-output tables: names, long names, indx_out, noutput; rank 0 logs
/// the number of outputs.
void build_output_tables();

/// Reads the on/off switches of the global outputs (iof), then allocates and
/// names the non-standard outputs and reads their switches (iof_ns); each
/// switch must be 0 or 1.
void read_output_switches();

}  // namespace talvex
