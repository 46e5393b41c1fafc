//===-- Core/glbl/vgrid.h - vertical grid -----------------------*- C++ -*-===//
/// \file
/// \brief Vertical grid read from "vgrid.in": levels 1 (deepest) to nvrt.
#pragma once

#include "Core/glbl/run.h"

namespace talvex_glbl {

inline int nvrt = 0;  ///< number of vertical levels (1 deepest .. nvrt surface)

}  // namespace talvex_glbl
