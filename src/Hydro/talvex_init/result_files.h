//===-- Hydro/talvex_init/result_files.h - result and mapping files -*- C++ -*-===//
/// \file
/// \brief The last service of set-up before the first levels: the result
/// stacks of the switched-on global outputs and the per-process mapping
/// file; and the per-process names that the end of run shares.
#pragma once

#include <string>

namespace talvex {

/// Puts this process's rank, four digits with leading zeros ("****" above
/// 9999), over the last four characters of `stem` (a name ending in "0000"),
/// stores the name in fdb (blank-padded to 72) and its length in lfdb, and
/// returns "outputs/" + the name.
std::string per_process_output(const std::string& stem);

/// Writes ifile into ifile_char with "(i12)", left-adjusted, and sets
/// ifile_len.
void set_stack_number_text();

/// The stem of this process's result stack files: the stack number without
/// blanks, "_", the rank in four digits ("12_0007" for stack 12 on rank 7).
/// Reads ifile_char and ifile_len.
std::string stack_stem(int rank);

/// Sets ichan(i) = 100 + i for every global output and opens, for each one
/// switched on, its result stack "outputs/" + stem + "_" + outfile(i) as an
/// unformatted stream, status replace.
void open_result_stacks();

/// Writes "outputs/local_to_global_" + rank: the counts, the local-to-global
/// maps of the resident elements, nodes and sides, and the header with the
/// vertical grid and the resident horizontal grid.
void write_mapping_file();

}  // namespace talvex
