//===-- tests/Hydro/LevelsMpiTest.cpp - wetting and drying across subdomains -*- C++ -*-===//
/// \file
/// \brief levels0 and nodalvel on a strip whose wet/dry front lies on the
/// subdomain interface give, at every held item of every rank, what one
/// process computes for the whole grid.
#include <gtest/gtest.h>

#include <mpi.h>

#include <map>
#include <vector>

#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Strip of 6 x 2 cells of 10 m; depth x/10 - 2.5, so with the surface at 0
// the nodes at x <= 20 are land.  Elements left of x = 30 go to rank 0, the
// rest are spread over the other ranks, so the front sits on an interface.
GridDef strip() {
  GridDef d = rect_grid(6, 2, 10, 10);
  for (std::size_t i = 0; i < d.x.size(); ++i) d.depth[i] = d.x[i] / 10 - 2.5;
  return d;
}

// What is compared, by global number: flags, bottom indices, heights and
// the velocity and tracer values of every level.
using Result = HeldValues;

void set_vgrid() {
  three_sigma_levels();
  g::rmaxvel1 = 100;
  g::rmaxvel2 = 101.3;
}

// Builds this rank's local grid of the partition and runs two steps: the
// first levels of a run, then a rise of the surface that floods x = 20.
Result run(const GlobalTables& t, const std::vector<int>& owner) {
  local_grid_and_messages(t, owner);
  set_vgrid();
  g::ntracers = 2;
  allocate_state();

  g::idry = 1;
  g::idry_e = 1;
  g::idry_s = 1;
  g::eta2 = 0.0;
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) {
      const int gn = g::iplg(i);
      g::uu2(k, i) = gn + 0.1 * k;
      g::vv2(k, i) = -gn;
      g::tr_nd(1, k, i) = 10 + gn;
      g::tr_nd(2, k, i) = 30 - k;
    }
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = g::islg(j) * 0.5 + k;
      g::sv2(k, j) = g::islg(j);
    }
  levels0(0, 0);
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = 1.0;
  levels0(0, 1);
  g::indvel = 0;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = g::ielg(e) * 0.01 * k;
  nodalvel();

  Result r;
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.node[g::iplg(i)];
    v = {double(g::idry(i)), double(g::kbp(i))};
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::uu2(k, i), g::vv2(k, i), g::ww2(k, i), g::tr_nd(1, k, i),
                         g::tr_nd(2, k, i), g::idry(i) ? 0.0 : g::znl(k, i)});
  }
  add_side_and_element_levels(r);
  return r;
}

TEST(LevelsMpi, FrontOnTheInterfaceGivesTheOneProcessResult) {
  ScratchDir dir("levels_mpi");
  const GlobalTables t = build_tables(strip());
  t.write_hgrid();

  // The whole grid on this process alone.
  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });

  // The fixture has the expected front: x <= 10 dry, x = 20 flooded.
  EXPECT_EQ(one.node.at(1)[0], 1.0);
  EXPECT_EQ(one.node.at(3)[0], 0.0);

  const Result part = run(t, left_block_owners(t, size));
  if (size > 1) {
    EXPECT_LT(g::ne, t.ne);
    EXPECT_GT(g::npa, g::np);
  }
  expect_held_match(part, one);
}

}  // namespace
}  // namespace talvex::test
