//===-- Hydro/talvex_init/placeholders.cpp - stand-in phases ----*- C++ -*-===//
/// \file
/// \brief Weak stand-ins for the set-up phases that other modules build.
///
/// Each stand-in is deleted here when the module that owns the phase provides
/// it; the definitions are ordinary (not weak), so a phase that exists twice
/// fails to link instead of being replaced silently by its stand-in.
#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_init/setup_hooks.h"

#define TALVEX_STANDIN

namespace talvex {

TALVEX_STANDIN void init_hydraulic_blocks() {}
TALVEX_STANDIN void init_initial_state() {}
TALVEX_STANDIN void init_hot_start(int& iths) { iths = 0; }
// Until phase 18 lands, the stand-in makes the first levels and wet/dry
// flags, so that the step's level-dependent phases start from a valid grid.
TALVEX_STANDIN void init_first_levels() {
  if (talvex_glbl::inunfl != 0)
    levels1(talvex_glbl::iths_main, talvex_glbl::iths_main);
  else
    levels0(talvex_glbl::iths_main, talvex_glbl::iths_main);
}

}  // namespace talvex

