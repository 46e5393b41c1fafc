//===-- Core/talvex_glbl.h - global model state -----------------*- C++ -*-===//
/// \file
/// \brief The model state held once per process (namespace talvex_glbl).
///
/// Sizes, connectivity, geometry, state arrays, run parameters and tables live
/// here as process-wide variables that every subsystem reads and writes; the
/// arrays are allocated at set-up and live for the run.  The state is split
/// by subject into the headers of Core/glbl/, all in the one namespace.
///
/// Index convention: all local numbers are 1-based.  Resident items come
/// first (elements 1..ne, nodes 1..np, sides 1..ns), then the first tier of
/// ghosts up to nea, npa, nsa, then the second tier of ghost elements up to
/// nea2.  In neighbour tables a negative entry is minus the global number of
/// an item this process does not hold, and 0 marks the grid boundary.
#pragma once

#include "Core/glbl/run.h"
#include "Core/glbl/grid_global.h"
#include "Core/glbl/vgrid.h"
#include "Core/glbl/grid_local.h"
#include "Core/glbl/params.h"
#include "Core/glbl/tables.h"
#include "Core/glbl/state.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/results.h"
#include "Core/glbl/properties.h"
#include "Core/glbl/step.h"
#include "Core/glbl/initial_state.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/surface.h"
#include "Core/glbl/vertical.h"
#include "Core/glbl/momentum.h"
#include "Core/glbl/nonhydro.h"
