//===-- tests/Hydro/HydraulicBlocksMpiTest.cpp - structure blocks across processes -*- C++ -*-===//
/// \file
/// \brief The block tables of set-up and the structure flows of the step on
/// a channel cut among 1, 2 or 4 processes: node marks, flow directions,
/// block elements and sides, exchanged downstream reference elevations,
/// discharges and face velocities agree with the whole grid's hand values
/// on every process.  One block's elements lie on two processes and an
/// upstream reference node sits on an interface (4 processes); a structure
/// closed by its series drops out of the blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Hydro/hydraulic_structures.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/tvd_grid.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace hs = hydraulic_structures;

constexpr int kNx = 8, kNy = 2;  // cells of 10 m; node(i, j) at (10 i, 10 j)
int node(int i, int j) { return j * (kNx + 1) + i + 1; }

/// Structure 1: a weir across the cells between x = 40 and 50, levels from
/// x = 30 and x = 70.  Structure 2: a transfer across x = 10..20 with a
/// series that closes it at 100 s; levels from x = 0 and (80, 20).
std::string two_structures() {
  std::string s = "2\n0.3\n";
  s += "1 weir1\n3 " + std::to_string(node(3, 1)) + " " + std::to_string(node(7, 1)) + "\n";
  for (int j = 0; j <= kNy; ++j) s += std::to_string(node(4, j)) + " " + std::to_string(node(5, j)) + "\n";
  s += "weir\n2\n0. 10.\n0.75 0.5 1.\n0\n";
  s += "2 pump2\n3 " + std::to_string(node(0, 1)) + " " + std::to_string(node(8, 2)) + "\n";
  for (int j = 0; j <= kNy; ++j) s += std::to_string(node(1, j)) + " " + std::to_string(node(2, j)) + "\n";
  s += "transfer\n1\n0.\n1\n";
  return s;
}

/// Owners: left and right of x = 45 (2 processes), and below and above
/// y = 10 as well (4 processes).
std::vector<int> owners(const GlobalTables& t, int nranks) {
  std::vector<int> o(t.ne, 0);
  for (int e = 1; e <= t.ne; ++e) {
    double xc = 0, yc = 0;
    for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / 3, yc += t.def.y[n - 1] / 3;
    if (nranks >= 2) o[e - 1] = xc > 45;
    if (nranks >= 4) o[e - 1] += 2 * (yc > 10);
  }
  return o;
}

/// The local grid, the run switches of the structures and a free surface
/// that falls 1 cm per metre of x; then set-up phase 9 and the series.
void set_up(const GlobalTables& t, const std::vector<int>& owner, const std::string& file) {
  build_tvd_grid(t, owner, 2);
  g::ihydraulics = 1;
  g::nonhydro = 0;
  g::h0 = 0.01;
  for (int n = 1; n <= g::npa; ++n) g::eta2(n) = 1 - 0.01 * g::xnd(n);
  write_file("hydraulics.in", file);
  write_file("pump2.th", "0. 1 3.\n100. 0 4.\n");
  init_hydraulic_blocks();
  init_struct_time_series(0);
}

void step_at(double time) {
  g::time_stamp = time;
  step_hydraulic_flows(static_cast<int>(time));
}

/// The structure whose block holds a node at x (0 none) and its face.
int block_of_x(double x) { return x == 40 || x == 50 ? 1 : (x == 10 || x == 20 ? 2 : 0); }
int face_of_x(double x) { return x == 40 || x == 10 ? 1 : 2; }

int count_all(int mine) {
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_SUM, m::comm);
  return all;
}

TEST(HydraulicBlocksMpi, TablesAndFlowsAgreeWithTheWholeGrid) {
  ScratchDir dir("hblocks");
  const GlobalTables t = build_tables(rect_grid(kNx, kNy, 10, 10));
  t.write_hgrid();
  set_up(t, owners(t, m::nproc), two_structures());
  ASSERT_EQ(hs::nhtblocks, 2);
  EXPECT_FALSE(fio::is_open(31));

  // Node marks and the flow direction (+x for both).
  bool holds[3] = {false, false, false};
  for (int n = 1; n <= g::npa; ++n) {
    const int b = block_of_x(g::xnd(n));
    ASSERT_EQ(g::isblock_nd(1, n), b) << "node " << g::iplg(n);
    if (b) {
      EXPECT_EQ(g::isblock_nd(2, n), face_of_x(g::xnd(n)));
    }
    holds[b] = true;
  }
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(hs::structures(i).has_local_nodes, holds[i] ? 1 : 0);
    EXPECT_NEAR(g::dir_block(1, i), 1, 1e-15);
    EXPECT_NEAR(g::dir_block(2, i), 0, 1e-15);
    EXPECT_EQ(g::dir_block(3, i), 0);
  }

  // Requests: none on one process; what is asked is what is sent.
  int asked = 0, sent = 0;
  for (int p = 0; p < m::nproc; ++p) asked += g::nhtrecv1(p), sent += g::nhtsend1(p);
  EXPECT_EQ(count_all(asked), count_all(sent));
  if (m::nproc == 1) {
    EXPECT_EQ(asked, 0);
  }
  if (m::nproc > 1) {
    EXPECT_GT(count_all(asked), 0);
  }

  // Where the upstream reference node of structure 1 is resident.
  const g::llist_type& up = g::ipgl(node(3, 1));
  const bool up_here = up.rank == m::myrank && up.id <= g::np;
  const int n_up = count_all(up_here);
  EXPECT_EQ(n_up, m::nproc == 4 ? 2 : 1);  // on the interface y = 10 with 4

  step_at(50);
  // Weir, zu = 0.7, zd = 0.3, crest 0, two units, forward fraction 0.5.
  const double S = 4.428690551;
  const double q1 = 0.5 * 2 * 0.75 * 10 * 0.7 * S * std::sqrt(0.7) *
                    std::pow(1 - std::pow(0.3 / 0.7, 1.5), 0.385);
  EXPECT_NEAR(g::q_block(1), q1, 1e-12);
  EXPECT_EQ(g::iq_block(1), n_up);
  if (up_here) {
    EXPECT_EQ(g::block_refnd2_eta(1), 1 - 0.01 * 70);
  }
  EXPECT_EQ(g::q_block(2), 3.0);
  // Faces: (eta + depth) x 20 m; eta 1 - x/100, depth 5 + x/10.
  EXPECT_NEAR(g::vnth_block(1, 1), q1 / ((0.6 + 9) * 20), 1e-12);
  EXPECT_NEAR(g::vnth_block(2, 1), q1 / ((0.5 + 10) * 20), 1e-12);
  if (hs::structures(2).has_local_nodes) {
    EXPECT_NEAR(g::vnth_block(1, 2), 3 / ((0.9 + 6) * 20), 1e-12);
    EXPECT_NEAR(g::vnth_block(2, 2), 3 / ((0.8 + 7) * 20), 1e-12);
  }

  // Block elements and sides by their nodes' positions.
  auto expect_blocks = [&](bool open2) {
    int elems = 0;
    for (int e = 1; e <= g::nea; ++e) {
      int b = -1;
      for (int j = 1; j <= 3; ++j) {
        const int bj = block_of_x(g::xnd(g::elnode(j, e)));
        b = b < 0 || bj == b ? bj : 0;
      }
      if (b == 2 && !open2) b = 0;
      EXPECT_EQ(g::isblock_el(e), b) << "element " << g::ielg(e);
      if (b == 1 && e <= g::ne) ++elems;
    }
    EXPECT_EQ(count_all(elems), 4);  // two cells of two triangles
    for (int s = 1; s <= g::nsa; ++s) {
      const double xa = g::xnd(g::isidenode(1, s)), xb = g::xnd(g::isidenode(2, s));
      int b = block_of_x(xa) == block_of_x(xb) ? block_of_x(xa) : 0;
      if (b == 2 && !open2) b = 0;
      EXPECT_EQ(g::isblock_sd(1, s), b) << "side " << g::islg(s);
      if (b) {
        EXPECT_EQ(g::isblock_sd(2, s), xa == xb ? face_of_x(xa) : -1);
      }
    }
  };
  expect_blocks(true);
  if (m::nproc == 2) {
    // Structure 1's block elements lie on both processes.
    int mine = 0;
    for (int e = 1; e <= g::ne; ++e) mine += g::isblock_el(e) == 1;
    EXPECT_GT(mine, 0);
  }

  // A new free surface reaches the discharge through the exchange; the
  // series has closed the transfer, whose discharge is still computed.
  for (int n = 1; n <= g::npa; ++n) g::eta2(n) = 2 - 0.02 * g::xnd(n);
  step_at(150);
  double q = 0;
  calc_struc_flow(1, 2 - 0.6, 2 - 1.4, q);
  EXPECT_NEAR(g::q_block(1), q, 1e-12);
  if (up_here) {
    EXPECT_EQ(g::block_refnd2_eta(1), 2 - 0.02 * 70);
  }
  EXPECT_EQ(g::q_block(2), 4.0);
  if (hs::structures(2).has_local_nodes) {
    EXPECT_EQ(hs::structures(2).enabled, 0);
    EXPECT_EQ(g::vnth_block(1, 2), -99);
    EXPECT_EQ(g::vnth_block(2, 2), -99);
  }
  expect_blocks(false);
}

/// Set-up and step on this process alone, for the refused blocks.
std::string refused(const std::string& pairs, int n, bool nonhydro = false) {
  const GlobalTables t = build_tables(rect_grid(kNx, kNy, 10, 10));
  t.write_hgrid();
  OneProcess solo;
  build_tvd_grid(t, std::vector<int>(t.ne, 0), 2);
  g::ihydraulics = 1;
  g::nonhydro = nonhydro;
  g::h0 = 0.01;
  g::eta2 = 0.0;
  write_file("hydraulics.in", "1\n0.\n1 w\n" + std::to_string(n) + " 1 2\n" + pairs +
                                  "weir\n1\n0. 10.\n0.75 1. 1.\n0\n");
  return abort_message([&] {
    init_hydraulic_blocks();
    step_at(10);
  });
}

TEST(HydraulicBlocksMpi, RefusedBlocks) {
  ScratchDir dir("hblocks_refused");
  auto pr = [](int a, int b) { return std::to_string(a) + " " + std::to_string(b) + "\n"; };
  const std::string cell = pr(node(4, 0), node(5, 0)) + pr(node(4, 1), node(5, 1));
  EXPECT_THAT(refused(cell, 2, true),
              ::testing::HasSubstr("MAIN: Non-hydro model cannot be used with hydraulics option."));
  // Nodes that make no block element have no downstream face.
  EXPECT_THAT(refused(pr(node(0, 0), node(8, 2)) + pr(node(4, 1), node(2, 2)), 2),
              ::testing::HasSubstr("MAIN: orphaned block face:"));
  // One upstream node: no upstream face side, so no cross-section there.
  EXPECT_THAT(refused(pr(node(4, 0), node(5, 0)) + pr(node(4, 0), node(5, 1)), 2),
              ::testing::HasSubstr("MAIN: Block areas<=0:"));
  // A pair node outside the grid.
  EXPECT_THAT(refused(pr(node(4, 0), 999) + pr(node(4, 1), node(5, 1)), 2),
              ::testing::HasSubstr("outside the grid"));
  // Two structures side by side: an element of both.
  {
    const GlobalTables t = build_tables(rect_grid(kNx, kNy, 10, 10));
    OneProcess solo;
    build_tvd_grid(t, std::vector<int>(t.ne, 0), 2);
    g::ihydraulics = 1;
    g::nonhydro = 0;
    std::string f = "2\n0.\n1 a\n2 1 2\n" + cell + "weir\n1\n0. 10.\n0.75 1. 1.\n0\n";
    f += "2 b\n2 1 2\n" + pr(node(6, 0), node(7, 0)) + pr(node(6, 1), node(7, 1)) +
         "weir\n1\n0. 10.\n0.75 1. 1.\n0\n";
    write_file("hydraulics.in", f);
    EXPECT_THAT(abort_message([] { init_hydraulic_blocks(); }),
                ::testing::HasSubstr("Check block nodes (0):"));
  }
}

}  // namespace
}  // namespace talvex::test
