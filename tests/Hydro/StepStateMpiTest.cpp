//===-- tests/Hydro/StepStateMpiTest.cpp - a state that is no longer finite -*- C++ -*-===//
/// \file
/// \brief After the free surface, a sum of absolute elevations that is not
/// finite ends the run with the step and the smallest global number of a
/// node whose elevation is not finite, on 1, 2 and 4 processes, whatever
/// process holds that node; a finite state passes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_step.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

TEST(StepStateMpi, NonFiniteElevationNamesStepAndFirstGlobalNode) {
  ScratchDir dir("step_state_mpi");
  // Shuffled node numbers, so the smallest bad number lies anywhere.
  const GlobalTables t = build_tables(rect_grid(8, 3, 10, 10, 5));
  t.write_hgrid();
  local_grid_and_messages(t, stripes(t, talvex_msgp::nproc));
  g::eta2.allocate(g::npa);

  struct Case {
    const char* what;
    double xcut;  // nodes at x >= xcut take the bad value
    double bad;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"NaN in the east part", 45, std::nan("")},
      {"infinity at the east edge", 80, -inf},
      {"NaN everywhere", 0, std::nan("")},
  };
  for (const Case& c : cases) {
    int expect = t.np + 1;
    for (int n = 1; n <= t.np; ++n)
      if (t.def.x[n - 1] >= c.xcut) expect = std::min(expect, n);
    ASSERT_LE(expect, t.np) << c.what;
    for (int i = 1; i <= g::npa; ++i) g::eta2(i) = g::xnd(i) >= c.xcut ? c.bad : 0.25;
    g::etatot = c.bad;  // what the free surface summed
    const std::string m = abort_message([] { step_check_finite_state(7); });
    EXPECT_NE(m.find("the elevation is not finite at step 7"), std::string::npos) << c.what << m;
    EXPECT_NE(m.find("first at global node " + std::to_string(expect)), std::string::npos)
        << c.what << ": " << m;
  }

  // A finite state goes on.
  g::eta2 = 0.25;
  g::etatot = 0.25 * t.np;
  step_check_finite_state(8);
}

}  // namespace
}  // namespace talvex::test
