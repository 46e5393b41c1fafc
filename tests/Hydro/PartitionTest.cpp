//===-- tests/Hydro/PartitionTest.cpp - element partition, one process -*- C++ -*-===//
/// \file
/// \brief Block split, layer counts, the dual graph and its weights as they
/// go to the partitioner (built from a rank's provisional local grid), the
/// checks of the returned parts, and the owner dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "Core/fortran_io.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs/partition.h"
#include "Hydro/grid_views.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

TEST(Partition, BlockSplit) {
  struct Case {
    int ne_global, nproc;
    std::vector<int> neproc, neprocsum;
  };
  const Case cases[] = {
      {10, 3, {3, 3, 4}, {0, 3, 6}},
      {9, 4, {2, 2, 2, 3}, {0, 2, 4, 6}},
      {7, 7, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6}},
      {13, 2, {6, 7}, {0, 6}},
      {5, 1, {5}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<int> neproc, neprocsum;
    partition_block_split(c.ne_global, c.nproc, neproc, neprocsum);
    EXPECT_EQ(neproc, c.neproc) << c.ne_global << " on " << c.nproc;
    EXPECT_EQ(neprocsum, c.neprocsum) << c.ne_global << " on " << c.nproc;
  }
  std::vector<int> a, b;
  EXPECT_EQ(abort_message([&] { partition_block_split(2, 3, a, b); }),
            " PARTITION: fewer elements than processes (ne_global, nproc): 2 3");
}

/// Hybrid grid of 10 levels: z-levels at -100, -50 and -10 (= -h_s).
void set_sz_grid() {
  g::ivcor = 2;
  g::nvrt = 10;
  g::kz = 3;
  g::h_s = 10;
  g::ztot.allocate(g::nvrt);
  g::ztot(1) = -100;
  g::ztot(2) = -50;
  g::ztot(3) = -10;
}

TEST(Partition, LayerCount) {
  set_sz_grid();
  struct Case {
    double dmin;
    int nlev;
  } const sz[] = {
      {200, 10},   // deeper than every z-level: all levels
      {100, 9},    // on z-level 1
      {60, 9},     // between z-levels 1 and 2
      {30, 8},     // between z-levels 2 and 3
      {10.5, 8},
      {10, 7},     // at h_s: S-levels only
      {0.1, 7},
      {0, 1},      // at or above the datum
      {-3, 1},
  };
  for (const Case& c : sz) EXPECT_EQ(element_nlev(c.dmin, 0), c.nlev) << "dmin " << c.dmin;

  g::ivcor = 1;
  g::nvrt = 10;
  for (auto [kbp, n] : std::map<int, int>{{1, 9}, {4, 6}, {9, 1}, {10, 1}, {12, 1}})
    EXPECT_EQ(element_nlev(-5, kbp), n) << "kbp " << kbp;
}

/// Two cells of two triangles:  4 - 5 - 6
///                              | / | / |
///                              1 - 2 - 3
/// Elements 1 (1,2,5), 2 (1,5,4), 3 (2,3,6), 4 (2,6,5); unit cells.  The
/// depths give, on the hybrid grid above, 10, 1, 7 and 8 layers.
GridDef two_cells() {
  GridDef d = rect_grid(2, 1, 1, 1);
  d.depth = {200, 200, 5, -1, 200, 30};
  return d;
}

/// The graph rows of one rank by global element: neighbours and weights.
struct Row {
  std::vector<idx_t> adj, wgt;
  bool operator==(const Row&) const = default;
};

/// Builds rank r's provisional grid (elements 1, 2 on rank 0, 3, 4 on rank
/// 1) and its graph; returns the rows, and the graph itself in `g`.
std::map<int, Row> rows_of_rank(int r, PartitionGraph& gr, g::FArray1<int> kbp = {}) {
  GlobalTables t = build_tables(two_cells());
  t.write_hgrid();
  build_view(t, {0, 0, 1, 1}, r, 2, false);
  std::vector<real_t> xp(g::npa), yp(g::npa);
  for (int ip = 1; ip <= g::npa; ++ip) xp[ip - 1] = g::xnd(ip), yp[ip - 1] = g::ynd(ip);
  if (g::ivcor == 1) read_vgrid_kbp(kbp);
  partition_build_graph(xp, yp, kbp, gr);
  std::map<int, Row> rows;
  EXPECT_EQ(gr.xadj.size(), static_cast<std::size_t>(g::ne) + 1);
  EXPECT_EQ(gr.xadj[0], 1);
  for (int ie = 1; ie <= g::ne; ++ie) {
    Row& row = rows[g::ielg(ie)];
    for (idx_t k = gr.xadj[ie - 1]; k < gr.xadj[ie]; ++k) {
      row.adj.push_back(gr.adjncy[k - 1]);
      row.wgt.push_back(gr.adjwgt[k - 1]);
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(gr.xadj[g::ne] - 1), gr.adjncy.size());
  return rows;
}

TEST(Partition, GraphAndWeights) {
  ScratchDir dir("partgraph");
  set_sz_grid();
  const int nlev[5] = {0, 10, 1, 7, 8};  // by global element
  // A neighbour sharing one node weighs 5 nlev, one sharing a side 3 nlev,
  // nlev the larger of the two elements, in the order the balls of the
  // element's nodes meet them.
  const std::map<int, Row> expect[2] = {
      {{1, {{2, 3, 4}, {3 * 10, 5 * 10, 3 * 10}}}, {2, {{1, 4}, {3 * 10, 5 * 8}}}},
      {{3, {{4, 1}, {3 * 8, 5 * 10}}}, {4, {{3, 1, 2}, {3 * 8, 3 * 10, 5 * 8}}}},
  };
  std::map<std::pair<int, int>, idx_t> edge;
  // Vertex weights: layers; nint(layers x sum of 1/nne over the nodes);
  // nint(layers x sum over the sides of 1 (boundary) or 1/2); 1.
  const std::map<int, std::vector<idx_t>> vw = {
      {1, {10, 12, 20, 1}},  // 10 x (1/2 + 1/3 + 1/3), 10 x 2
      {2, {1, 2, 3, 1}},     // 1 x (1/2 + 1/3 + 1), 1 x 2.5 rounds up
      {3, {7, 13, 18, 1}},   // 7 x (1/3 + 1 + 1/2), 7 x 2.5 = 17.5 rounds up
      {4, {8, 9, 16, 1}},    // 8 x (1/3 + 1/2 + 1/3), 8 x 2
  };
  const std::map<int, std::pair<float, float>> centre = {
      {1, {2.f / 3, 1.f / 3}}, {2, {1.f / 3, 2.f / 3}}, {3, {5.f / 3, 1.f / 3}},
      {4, {4.f / 3, 2.f / 3}}};
  for (int r = 0; r < 2; ++r) {
    PartitionGraph gr;
    const std::map<int, Row> rows = rows_of_rank(r, gr);
    EXPECT_EQ(rows, expect[r]) << "rank " << r;
    for (const auto& [e, row] : rows)
      for (std::size_t k = 0; k < row.adj.size(); ++k) edge[{e, row.adj[k]}] = row.wgt[k];
    // Every element of the augmented set, ghosts included, carries weights.
    ASSERT_EQ(g::nea, 4) << "rank " << r;
    for (int ie = 1; ie <= g::nea; ++ie) {
      const int e = g::ielg(ie);
      EXPECT_EQ(gr.nlev[ie - 1], nlev[e]) << "element " << e;
      EXPECT_EQ(std::vector<idx_t>(gr.vwgt.begin() + 4 * (ie - 1), gr.vwgt.begin() + 4 * ie),
                vw.at(e))
          << "element " << e;
      EXPECT_FLOAT_EQ(gr.xyz[2 * (ie - 1)], centre.at(e).first) << "element " << e;
      EXPECT_FLOAT_EQ(gr.xyz[2 * (ie - 1) + 1], centre.at(e).second) << "element " << e;
    }
  }
  // Both ranks together give the whole graph: undirected, same weight both ways.
  EXPECT_EQ(edge.size(), 10u);
  for (const auto& [ab, w] : edge) EXPECT_EQ(edge.at({ab.second, ab.first}), w);
}

TEST(Partition, LayersFromNodeBottomLevels) {
  ScratchDir dir("partkbp");
  // Kind-1 vertical grid of 6 levels: the element takes its lowest node
  // bottom; the sigma values after the bottom level are not read.
  g::ivcor = 1;
  write_file("vgrid.in",
             "1\n6\n1 3 -1 -0.5 0 0\n2 2 -1 0\n3 1 -1 0\n4 5 -1 0\n5 5 -1 0\n6 4 -1 0\n");
  const int nlev[5] = {0, 4, 3, 5, 4};  // 6 - min over (3,2,5), (3,5,5), (2,1,4), (2,4,5)
  for (int r = 0; r < 2; ++r) {
    PartitionGraph gr;
    rows_of_rank(r, gr);
    EXPECT_EQ(g::nvrt, 6);
    for (int ie = 1; ie <= g::nea; ++ie) {
      EXPECT_EQ(gr.nlev[ie - 1], nlev[g::ielg(ie)]) << "element " << g::ielg(ie);
      EXPECT_EQ(gr.vwgt[4 * (ie - 1)], nlev[g::ielg(ie)]);
    }
  }
}

TEST(Partition, BottomLevelOutsideTheColumnIsRefused) {
  ScratchDir dir("partkbpbad");
  g::ivcor = 1;
  // Node 5's bottom level: none of these leaves a layer in a column of 6
  // levels, and the last would overflow the weights.
  for (const char* kb : {"0", "6", "-2000000000"}) {
    SCOPED_TRACE(kb);
    write_file("vgrid.in", std::string("1\n6\n1 1\n2 1\n3 1\n4 1\n5 ") + kb + "\n6 1\n");
    PartitionGraph gr;
    EXPECT_EQ(abort_message([&] { rows_of_rank(1, gr); }),
              fio::list_string("PARTITION: bottom level out of range in vgrid.in at node:", 5,
                               std::atoi(kb), 6));
  }
}

TEST(Partition, ReturnedPartsAreChecked) {
  ScratchDir dir("partcheck");
  g::ne_global = 3;
  g::iegrpv.allocate(3);
  const std::vector<int> neproc = {3}, neprocsum = {0};
  EXPECT_EQ(abort_message([&] { partition_gather_parts({1, 0, 1}, neproc, neprocsum); }),
            " PARTITION: part number outside 1..nproc (element, part): 2 0");
  EXPECT_EQ(abort_message([&] { partition_gather_parts({1, 1, 2}, neproc, neprocsum); }),
            " PARTITION: part number outside 1..nproc (element, part): 3 2");
  partition_gather_parts({1, 1, 1}, neproc, neprocsum);
  for (int ie = 1; ie <= 3; ++ie) EXPECT_EQ(g::iegrpv(ie), 0);
}

TEST(Partition, DumpFormat) {
  ScratchDir dir("partdump");
  std::filesystem::create_directory("outputs");
  write_file("outputs/global_to_local.prop", "old content that is longer than the new one\n");
  g::ne_global = 3;
  g::iegrpv.allocate(3);
  g::iegrpv(1) = 0, g::iegrpv(2) = 1, g::iegrpv(3) = 12;
  dump_hgrid();
  EXPECT_EQ(read_file("outputs/global_to_local.prop"),
            "       1    0\n       2    1\n       3   12\n");
}

}  // namespace
}  // namespace talvex::test
