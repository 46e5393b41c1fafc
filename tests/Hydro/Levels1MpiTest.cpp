//===-- tests/Hydro/Levels1MpiTest.cpp - front-moving wet/dry across subdomains -*- C++ -*-===//
/// \file
/// \brief levels1 on a strip whose wet/dry front starts on a subdomain
/// interface, moves across it over several passes and ends in a final
/// spill, gives at every held item of every rank what one process computes
/// for the whole grid.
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

// Strip of 6 x 2 cells of 10 m, shuffled numbering; bed at 0.75 - x/20, so
// under a surface at 0 the land is x <= 10.  The lower row of cells goes to
// rank 0, the upper row is cut along x among the other ranks: the front
// crosses the interface y = 10 wherever it moves.
GridDef strip() {
  GridDef d = rect_grid(6, 2, 10, 10, 7);
  for (std::size_t i = 0; i < d.x.size(); ++i) d.depth[i] = d.x[i] / 20 - 0.75;
  return d;
}

std::vector<int> owners(const GlobalTables& t, int nranks) {
  std::vector<int> o(t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    double xc = 0, yc = 0;
    for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / 3, yc += t.def.y[n - 1] / 3;
    o[e - 1] = (yc < 10 || nranks == 1) ? 0 : 1 + static_cast<int>(xc) * (nranks - 1) / 60;
  }
  return o;
}

using Result = HeldValues;

// This rank's local grid of the partition, then two calls: the first
// levels of a run, and a rise to 1 m on x >= 10 with the surface flow
// towards the land, which floods x = 10 and spills onto x = 0.
Result run(const GlobalTables& t, const std::vector<int>& owner) {
  fresh_local_grid(t, owner, three_sigma_levels);
  build_node_cycling();
  allocate_state();
  for (int j = 1; j <= g::nsa; ++j) g::snx(j) = g::sframe(1, 1, j), g::sny(j) = g::sframe(2, 1, j);

  g::idry = 1;
  g::idry_e = 1;
  g::idry_s = 1;
  g::eta2 = 0.0;
  levels1(0, 0);

  // Values in quarters, so every sum and mean is exact in any order.
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) {
      const int gn = g::iplg(i);
      g::uu2(k, i) = gn + 0.25 * k;
      g::vv2(k, i) = -gn;
      g::tr_nd(1, k, i) = 10 + gn;
      g::tr_nd(2, k, i) = 30 - k;
    }
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = -(0.5 * k + 0.25 * (g::islg(j) % 4));
      g::sv2(k, j) = 0.25 * (g::islg(j) % 3);
    }
  // Land (x = 0) stands at its bed.
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = g::dp(i) < -0.5 ? -g::dp(i) : 1.0;
  levels1(0, 1);

  Result r;
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.node[g::iplg(i)];
    v = {double(g::idry(i)), double(g::kbp(i)), g::eta2(i)};
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::uu2(k, i), g::vv2(k, i), g::tr_nd(1, k, i), g::tr_nd(2, k, i),
                         g::idry(i) ? 0.0 : g::znl(k, i)});
  }
  add_side_and_element_levels(r);
  return r;
}

TEST(Levels1Mpi, FrontAcrossTheInterfaceGivesTheOneProcessResult) {
  ScratchDir dir("levels1_mpi");
  const GlobalTables t = build_tables(strip());
  t.write_hgrid();

  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });

  // The fixture does what it is meant to: x = 10 flooded, and some land
  // node at x = 0 raised by the final pass, levelled with the flooded nodes
  // that feed it: above twice h0 over its bed (0.75) and below their
  // surface (1).
  int raised = 0, flooded = 0;
  for (std::size_t i = 0; i < t.def.x.size(); ++i) {
    const auto& v = one.node.at(static_cast<int>(i) + 1);
    if (t.def.x[i] == 0 && v[0] == 0) {
      ++raised;
      EXPECT_GT(v[2], 0.02 + 0.75);
      EXPECT_LT(v[2], 1.0);
    }
    if (t.def.x[i] == 10 && v[0] == 0) ++flooded;
  }
  EXPECT_GT(raised, 0);
  EXPECT_EQ(flooded, 3);

  const Result part = run(t, owners(t, size));
  if (size > 1) {
    EXPECT_LT(g::ne, t.ne);
    EXPECT_GT(g::npa, g::np);
  }
  expect_held_match(part, one);
}

}  // namespace
}  // namespace talvex::test
