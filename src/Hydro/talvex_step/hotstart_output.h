//===-- Hydro/talvex_step/hotstart_output.h - per-process hot starts -*- C++ -*-===//
/// \file
/// \brief Layout helpers of the per-process hot-start files that phase 23
/// of the step writes.
#pragma once

#include <string>

namespace talvex {

/// "outputs/" + it + "_" + rank in four digits + "_hotstart".
std::string hotstart_output_name(int it, int rank);
/// Length of record 1 in 8-byte words, for the resident sizes ne, ns, np,
/// nvrt and ntracers as they stand; the depths follow as 8-byte records
/// ihot_len + 1 .. ihot_len + np.
long hotstart_record_words();
/// Length in 8-byte words of the sediment block behind the depths: 0 when
/// the sediment model carries no state from step to step, else the four
/// 4-byte integers of its shape and its reals for the resident elements and
/// nodes (Dod2i/dod2i_hotstart.h).
long hotstart_sediment_words();

}  // namespace talvex
