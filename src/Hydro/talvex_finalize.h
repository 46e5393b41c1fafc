//===-- Hydro/talvex_finalize.h - end of run --------------------*- C++ -*-===//
/// \file
/// \brief The end of run: maxima files, diffusion warning, last log line,
/// every file closed.
#pragma once

namespace talvex {

/// Writes "outputs/maxelev_" + rank and "outputs/maxdahv_" + rank: the
/// running maxima of the resident nodes.
void write_maxima_files();

/// Called once by every process after the last step: warns of a diffusion
/// number above 0.5, writes the maxima files and the last line of the run
/// log, and closes every file of the run.
void talvex_finalize();

}  // namespace talvex
