//===-- tests/Hydro/LocalGridMpiTest.cpp - local grids on real ranks -*- C++ -*-===//
/// \file
/// \brief The full grid phases on every rank of the run: each rank's grid
/// equals the one any single process computes for that rank, the lists of
/// one rank name the right local numbers on the others, and the reports.
#include <gtest/gtest.h>

#include <mpi.h>

#include "Core/fortran_io.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_views.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;

TEST(LocalGridMpi, RanksAgreeWithEachOtherAndWithOneProcess) {
  ScratchDir dir("llmpi");
  const int nx = 9, ny = 6;
  GlobalTables t = build_tables(rect_grid(nx, ny, 10, 10, /*seed=*/3));
  t.write_hgrid();
  const std::vector<int> owner = random_owners(t.ne, nproc, 17);
  const RankView sim = build_view(t, owner, myrank, nproc);

  t.install();
  g::iegrpv.allocate(t.ne);
  for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = owner[e - 1];
  hgrid_local_lists(true);
  hgrid_local_geometry(true);

  // The same grid as computed for this rank by a single process.
  ASSERT_EQ(g::nea, sim.nea);
  ASSERT_EQ(g::npa, sim.npa);
  ASSERT_EQ(g::nsa, sim.nsa);
  for (int i = 1; i <= t.np; ++i) EXPECT_EQ(list_of(g::ipgl(i)), sim.nl[i - 1]);
  for (int i = 1; i <= t.ns; ++i) EXPECT_EQ(list_of(g::isgl(i)), sim.sl[i - 1]);
  for (int ie = 1; ie <= g::nea; ++ie) EXPECT_EQ(g::area(ie), sim.area(ie));
  for (int ip = 1; ip <= g::npa; ++ip)
    for (int k = -2; k <= 2; ++k) EXPECT_EQ(g::isbnd(k, ip), sim.isbnd(k, ip));

  // Every entry of every node list names, on its rank, the same global node.
  std::vector<int> displ;
  const std::vector<int> mine(g::iplg.begin(), g::iplg.begin() + g::np);
  const std::vector<int> all = allgather_lists(mine, displ, 1);
  for (int i = 1; i <= t.np; ++i)
    for (const g::llist_type* p = &g::ipgl(i); p; p = p->next) {
      if (p->rank == myrank && p->id > g::np) continue;  // own ghost entry
      ASSERT_LE(p->id, displ[p->rank + 1] - displ[p->rank]) << "node " << i;
      EXPECT_EQ(all[displ[p->rank] + p->id - 1], i) << "node " << i << " rank " << p->rank;
    }

  double a = 0, total = 0;
  for (int ie = 1; ie <= g::ne; ++ie) a += g::area(ie);
  MPI_Allreduce(&a, &total, 1, MPI_DOUBLE, MPI_SUM, comm);
  EXPECT_NEAR(total, nx * ny * 100.0, 1e-9);

  // Rank 0's run log holds one size row per rank.
  int counts[15] = {g::nea, g::ne, g::neg, g::nea2, g::neg2, g::npa, g::np, g::npg,
                    g::npa2, g::npg2, g::nsa, g::ns, g::nsg, g::nsa2, g::nsg2};
  std::vector<int> rows(15 * nproc);
  MPI_Gather(counts, 15, MPI_INT, rows.data(), 15, MPI_INT, 0, comm);
  if (myrank == 0) {
    fio::reset_units();
    const std::string log = read_file("fort.16");
    for (int r = 0; r < nproc; ++r)
      EXPECT_NE(log.find(fio::format("(i5,15i8)", r, fio::seq(rows.data() + 15 * r, 15)) + "\n"),
                std::string::npos)
          << log;
    EXPECT_NE(log.find("**********Augmented Subdomain Boundary Sizes**********"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace talvex::test
