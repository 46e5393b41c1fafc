//===-- Hydro/talvex_init.h - set-up of a run -------------------*- C++ -*-===//
#pragma once

namespace talvex {

/// Sets up the run on every process: log files, run parameters and tables,
/// grids, partition, neighbour tables, state allocation and the inputs.
/// [out] iths: the step after which the run starts; [out] ntime: last step.
void talvex_init(int& iths, int& ntime);

}  // namespace talvex
