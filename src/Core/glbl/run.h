//===-- Core/glbl/run.h - run-wide scalars and the message buffer -*- C++ -*-===//
#pragma once

#include <string>

#include "Core/farray.h"

namespace talvex_glbl {

using talvex::FArray1;
using talvex::FArray2;
using talvex::FArray3;
using talvex::FArray4;
using talvex::FArray5;
using talvex::Range;

/// Length of the fatal-message buffer.
inline constexpr int errmsg_len = 2000;
/// Fatal messages with values are composed here (set_errmsg) and passed
/// whole, with all 2000 characters, to parallel_abort.
inline std::string errmsg(errmsg_len, ' ');
/// Number of the step being computed; 0 before the first step.
inline int it_hydro = 0;

}  // namespace talvex_glbl
