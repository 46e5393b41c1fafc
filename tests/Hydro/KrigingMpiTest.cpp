//===-- tests/Hydro/KrigingMpiTest.cpp - Kriging tables on several processes -*- C++ -*-===//
/// \file
/// \brief The Kriging tables of an element do not depend on the partition:
/// on 1, 2 and 4 processes every Kriging element is numbered on its owner
/// only, with the same ball (as global nodes) and bit-for-bit the same
/// inverse as one process holding the whole grid.
#include <gtest/gtest.h>

#include <mpi.h>

#include <map>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_views.h"
#include "Hydro/kriging_grid.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

struct Table {
  std::vector<int> ball;       // global nodes
  std::vector<double> matrix;  // the (npp+3)^2 inverse, column by column
};

bool kriging_element(int ge) { return ge % 3 != 0; }

// Tables of this process's Kriging elements by global element.
std::map<int, Table> run(const GlobalTables& t, const std::vector<int>& owner) {
  local_grid(t, owner);
  kriging_inputs(3, kriging_element);
  init_backtracking();
  kriging_done();
  std::map<int, Table> out;
  for (int i = 1; i <= g::nea; ++i) {
    const int e = g::ie_kr(i);
    EXPECT_EQ(e != 0, i <= g::ne && kriging_element(g::ielg(i)));
    if (e == 0) continue;
    Table& tb = out[g::ielg(i)];
    const int n = g::itier_nd(0, e) + 3;
    for (int m = 1; m <= n - 3; ++m) tb.ball.push_back(g::iplg(g::itier_nd(m, e)));
    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= n; ++j) tb.matrix.push_back(g::akrmat_nd(j, k, e));
  }
  return out;
}

TEST(KrigingMpi, TablesMatchOneProcess) {
  ScratchDir dir("kriging_mpi");
  const GlobalTables t = build_tables(kriging_grid(6, 4, 11));
  t.write_hgrid();

  const MPI_Comm world = talvex_msgp::comm;
  const int size = talvex_msgp::nproc;
  const std::map<int, Table> one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  int flagged = 0;
  for (int e = 1; e <= t.ne; ++e) flagged += kriging_element(e);
  ASSERT_EQ(static_cast<int>(one.size()), flagged);

  const std::map<int, Table> part = run(t, random_owners(t.ne, size, 5));
  for (const auto& [ge, tb] : part) {
    const Table& o = one.at(ge);
    EXPECT_EQ(tb.ball, o.ball) << "element " << ge;
    EXPECT_EQ(tb.matrix, o.matrix) << "element " << ge;
  }
  // Every Kriging element is numbered on exactly one process.
  int n = static_cast<int>(part.size()), total = 0;
  MPI_Allreduce(&n, &total, 1, MPI_INT, MPI_SUM, world);
  EXPECT_EQ(total, flagged);
}

}  // namespace
}  // namespace talvex::test
