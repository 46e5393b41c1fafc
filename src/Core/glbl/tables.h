//===-- Core/glbl/tables.h - tracer-module and output tables ----*- C++ -*-===//
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

inline int ntracers = 0;  ///< size of the tracer dimension

}  // namespace talvex_glbl
