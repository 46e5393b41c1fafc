//===-- tests/Hydro/PartitionMpiTest.cpp - element partition on any process count -*- C++ -*-===//
/// \file
/// \brief partition_hgrid on generated grids on however many processes run:
/// every rank gets elements, counts are balanced, every process holds the
/// same owner table, the result repeats, the dump lists every element; and
/// the checks that refuse a grid or a partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Core/fortran_io.h"
#include "Hydro/grid_fixtures.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_subs/partition.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;

std::vector<int> owners() { return std::vector<int>(g::iegrpv.data(), g::iegrpv.data() + g::ne_global); }

/// True on every rank when every rank holds the same table as rank 0.
bool same_everywhere(std::vector<int> v) {
  std::vector<int> root = v;
  int n = static_cast<int>(v.size());
  MPI_Bcast(&n, 1, MPI_INT, 0, comm);
  root.resize(n);
  MPI_Bcast(root.data(), n, MPI_INT, 0, comm);
  int same = root == v, all = 0;
  MPI_Allreduce(&same, &all, 1, MPI_INT, MPI_MIN, comm);
  return all == 1;
}

struct GridCase {
  const char* name;
  const char* args;
  bool uniform_layers;  ///< every element has the same layer count
};

TEST(PartitionMpi, GeneratedGrids) {
  const GridCase cases[] = {
      // 20000 triangles, every node in the S-levels: 9 layers everywhere.
      {"sz", "channel --length 2000 --width 2000 --nx 100 --ny 100 --open west,east "
             "--vgrid sz --nvrt 10", true},
      // Per-node bottom levels from the depth: layers from 1 to 11.
      {"sigma", "channel --length 3000 --width 1000 --nx 90 --ny 30 --depth '1 + 0.01*x' "
                "--open west --vgrid sigma --nvrt 12 --kbp-by-depth --shuffle 5", false},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(std::string("partgen_") + c.name);
    run_gridgen(c.args, ".");
    std::filesystem::create_directory("outputs");
    fill_node_cycling();
    aquire_vgrid();
    partition_hgrid();
    const std::vector<int> first = owners();
    ASSERT_EQ(static_cast<int>(first.size()), g::ne_global);

    std::vector<int> count(nproc, 0);
    for (int r : first) {
      ASSERT_TRUE(r >= 0 && r < nproc) << r;
      ++count[r];
    }
    for (int r = 0; r < nproc; ++r) EXPECT_GT(count[r], 0) << "rank " << r;
    if (c.uniform_layers) {
      // Equal layers: the element counts are the work of the ranks, and the
      // largest sets the pace of a step; within 1 % of the mean.
      const double mean = static_cast<double>(g::ne_global) / nproc;
      EXPECT_LE(*std::max_element(count.begin(), count.end()), 1.01 * mean);
      EXPECT_GE(*std::min_element(count.begin(), count.end()), 0.99 * mean);
    }
    EXPECT_TRUE(same_everywhere(first));

    // The provisional grid of the block split stays in the state.
    std::vector<int> neproc, neprocsum;
    partition_block_split(g::ne_global, nproc, neproc, neprocsum);
    EXPECT_EQ(g::ne, nproc == 1 ? g::ne_global : neproc[myrank]);

    // A second partition of the same grid gives the same owners.
    partition_hgrid();
    EXPECT_TRUE(owners() == first) << "second partition differs";

    dump_hgrid();
    if (myrank == 0) {
      std::istringstream in(read_file("outputs/global_to_local.prop"));
      std::string line;
      int n = 0, wrong = 0;
      while (std::getline(in, line)) {
        ++n;
        ASSERT_LE(n, g::ne_global);
        if (line != fio::format("(i8,1x,i4)", n, first[n - 1]) && wrong++ == 0)
          ADD_FAILURE() << "line " << n << ": \"" << line << "\"";
      }
      EXPECT_EQ(n, g::ne_global);
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(PartitionMpi, FewerElementsThanProcessesIsRefused) {
  ScratchDir dir("partfew");
  write_file("hgrid.gr3", "too small\n" + std::to_string(nproc - 1) + " 3\n");
  const std::string expect = fio::list_string(
      "PARTITION: fewer elements than processes (ne_global, nproc):", nproc - 1, nproc);
  EXPECT_EQ(abort_message([] { partition_hgrid(); }), expect);
}

TEST(PartitionMpi, RankWithoutElementIsRefused) {
  if (nproc == 1) GTEST_SKIP() << "needs two processes";
  g::ne_global = 3 * nproc;
  g::iegrpv.allocate(g::ne_global);
  std::vector<int> neproc, neprocsum;
  partition_block_split(g::ne_global, nproc, neproc, neprocsum);
  const std::vector<idx_t> all_on_first(neproc[myrank], 1);
  EXPECT_EQ(abort_message([&] { partition_gather_parts(all_on_first, neproc, neprocsum); }),
            " PARTITION: no element on rank 1");
}

}  // namespace
}  // namespace talvex::test
