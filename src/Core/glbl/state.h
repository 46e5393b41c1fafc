//===-- Core/glbl/state.h - the allocated model state -----------*- C++ -*-===//
/// \file
/// \brief State arrays sized and allocated by set-up, live for the run.
#pragma once

#include "Core/glbl/grid_local.h"
#include "Core/glbl/params.h"
#include "Core/glbl/tables.h"
#include "Core/glbl/vgrid.h"

namespace talvex_glbl {
}  // namespace talvex_glbl
