//===-- Hydro/talvex_step/result_output.h - result stacks -------*- C++ -*-===//
/// \file
/// \brief The record of one global output as the result stacks hold it.
#pragma once

#include <vector>

namespace talvex {

/// Appends to buf the values of global output j (1..36) at the resident
/// nodes, 4-byte reals in the layout of its kind (scalar per node, pair per
/// node, levels max(1,kbp00)..nvrt per node, pairs per level).
void result_values(int j, std::vector<float>& buf);

/// Appends the record of output j to its unit ichan(j): time, step, the
/// resident elevations, then result_values(j).
void write_result_record(int j, int it);

}  // namespace talvex
