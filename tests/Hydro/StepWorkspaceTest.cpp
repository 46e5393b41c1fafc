//===-- tests/Hydro/StepWorkspaceTest.cpp - work buffers of the step -*- C++ -*-===//
#include <gtest/gtest.h>

#include "Core/talvex_glbl.h"
#include "Hydro/talvex_step/workspace.h"

namespace {

namespace g = talvex_glbl;
using talvex::FArray3;
using talvex::StepWorkspace;

// The buffers the step sizes before its phases, counted by hand for
// nvrt = 3 and nsa = 5 (8-byte reals): the momentum column holds six
// vectors of nvrt + 1 values and two of 100 (nvrt + 1); backtracking
// nothing more without the ELAD filter, and with it two (2, nvrt, nsa)
// arrays and the bounds (4, nvrt, nsa); the Laplacian viscosity two
// (2, nvrt, nsa) arrays, the bi-Laplacian three; upwind advection one
// (2, nvrt, nsa) array.
TEST(StepWorkspace, HoldsWhatTheRunsSwitchesAskFor) {
  struct Case {
    int iupwind_mom, inter_mom, ihorcon;
    std::size_t bytes;
  };
  const std::size_t column = (6 * 4 + 2 * 400) * 8;  // 6592
  const std::size_t side = 2 * 3 * 5 * 8;             // 240
  const Case cases[] = {
      {0, 0, 0, column},
      {0, 1, 0, column + 2 * side + 2 * side},
      {0, 0, 1, column + 2 * side},
      {0, 0, 2, column + 3 * side},
      {1, 1, 0, column + side},
  };
  const int saved[] = {g::nvrt, g::nsa, g::iupwind_mom, g::inter_mom, g::ihorcon};
  g::nvrt = 3, g::nsa = 5;
  for (const Case& c : cases) {
    g::iupwind_mom = c.iupwind_mom, g::inter_mom = c.inter_mom, g::ihorcon = c.ihorcon;
    StepWorkspace w;
    EXPECT_EQ(w.bytes(), 0u);
    talvex::size_step_workspace(w);
    EXPECT_EQ(w.bytes(), c.bytes) << c.iupwind_mom << " " << c.inter_mom << " " << c.ihorcon;
    // Sizing again keeps what is there, values included.
    FArray3<double>* kept = c.iupwind_mom != 0 ? &w.upwind.uv_side
                            : c.inter_mom != 0 ? &w.backtrack.smooth
                            : c.ihorcon != 0   ? &w.viscosity.uv
                                               : nullptr;
    if (kept) (*kept)(2, 3, 5) = 4.5;
    talvex::size_step_workspace(w);
    EXPECT_EQ(w.bytes(), c.bytes);
    if (kept) {
      EXPECT_EQ((*kept)(2, 3, 5), 4.5);
    }
  }
  // A fresh workspace in place of the step's empties it.
  talvex::step_workspace().result.buf.assign(7, 1.0f);
  talvex::step_workspace() = {};
  EXPECT_EQ(talvex::step_workspace().bytes(), 0u);
  g::nvrt = saved[0], g::nsa = saved[1], g::iupwind_mom = saved[2], g::inter_mom = saved[3];
  g::ihorcon = saved[4];
}

}  // namespace
