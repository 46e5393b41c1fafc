//===-- Core/glbl/results.h - result stacks and end-of-run state -*- C++ -*-===//
/// \file
/// \brief The stack number of the result files, the mapping-file format
/// identifier and the largest diffusion number of the run.
///
/// Set-up opens the first result stack of every switched-on global output
/// and writes the mapping file; the time step advances the stack; the end of
/// run reports the diffusion number and writes the maxima files.
#pragma once

#include "Core/glbl/boundary.h"    // start_time
#include "Core/glbl/properties.h"  // nrec

#include <string>

#include "Core/glbl/run.h"

namespace talvex_glbl {

/// Number of the result stack being written: 1 at the start of a run, or the
/// stack stored in the hot-start file when the run continues one (ihot 2).
inline int ifile = 1;
inline constexpr int ifile_char_len = 12;
/// ifile written with "(i12)" and left-adjusted, blank-padded to 12.
inline std::string ifile_char(ifile_char_len, ' ');
inline int ifile_len = 0;  ///< length of ifile_char without trailing blanks

inline constexpr int data_format_len = 48;
/// Format identifier of the mapping file, blank-padded to 48 characters.
inline const std::string data_format = [] {
  std::string s = "DataFormat v5.0";
  s.resize(data_format_len, ' ');
  return s;
}();

/// Largest diffusion number the implicit tracer transport returned during
/// the run; 0 before the first step.  Above 0.5 the end of run warns.
inline double difnum_max_l2 = 0;




}  // namespace talvex_glbl
