//===-- tests/Hydro/grid_fixtures.h - grids for the grid-input tests -*- C++ -*-===//
/// \file
/// \brief Small hand-made "hgrid.gr3" fixtures, a runner for the grid
/// generator, the node-cycling table set-up fills, and checks of the
/// whole-grid topology that hold for every valid grid.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "support/test_util.h"

namespace talvex::test {

/// nxq(i, j, k): the node i places after node j counter-clockwise in an
/// element of k nodes; nx the same for triangles (set-up fills both before
/// the grid is read).
inline void fill_node_cycling() {
  using namespace talvex_glbl;
  nxq.allocate(3, 4, 4);
  nx.allocate(3, 3);
  for (int k = 3; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= k - 1; ++i) {
        nxq(i, j, k) = j + i > k ? j + i - k : j + i;
        if (k == 3) nx(i, j) = nxq(i, j, k);
      }
}

/// A grid file as lists; text() writes it in the file layout, node and
/// element lines in the order given by node_order / elem_order (1-based,
/// empty: ascending).
struct Gr3 {
  std::vector<std::vector<double>> nodes;    // x, y, depth
  std::vector<std::vector<int>> elems;       // node numbers
  std::vector<std::vector<int>> open_segs;
  std::vector<std::vector<int>> land_segs;
  std::vector<int> node_order, elem_order;
  int neta_extra = 0, nvel_extra = 0;  // offsets of the declared totals

  std::string text() const {
    std::string s = "fixture grid\n" + std::to_string(elems.size()) + " " +
                    std::to_string(nodes.size()) + "\n";
    auto order = [](const std::vector<int>& o, std::size_t n) {
      std::vector<int> v = o;
      if (v.empty())
        for (std::size_t k = 1; k <= n; ++k) v.push_back(static_cast<int>(k));
      return v;
    };
    for (int i : order(node_order, nodes.size())) {
      const auto& p = nodes[i - 1];
      s += fio::list_string(i, p[0], p[1], p[2]) + "\n";
    }
    for (int e : order(elem_order, elems.size())) {
      const auto& n = elems[e - 1];
      s += std::to_string(e) + " " + std::to_string(n.size());
      for (int v : n) {
        s += ' ';
        s += std::to_string(v);
      }
      s += "\n";
    }
    auto segs = [&](const std::vector<std::vector<int>>& g, int extra, const char* what) {
      int tot = 0;
      for (const auto& q : g) tot += static_cast<int>(q.size());
      s += std::to_string(g.size()) + " = Number of " + what + " boundaries\n";
      s += std::to_string(tot + extra) + " = Total number of " + what + " boundary nodes\n";
      for (const auto& q : g) {
        s += std::to_string(q.size()) + " 0 = nodes\n";
        for (int v : q) s += std::to_string(v) + "\n";
      }
    };
    segs(open_segs, neta_extra, "open");
    segs(land_segs, nvel_extra, "land");
    return s;
  }
};

/// Two triangles sharing the diagonal 1-3 of the unit square; the east side
/// is open, the rest land.
inline Gr3 two_triangles() {
  Gr3 g;
  g.nodes = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
  g.elems = {{1, 2, 3}, {1, 3, 4}};
  g.open_segs = {{2, 3}};
  g.land_segs = {{3, 4, 1, 2}};
  return g;
}

/// Six triangles around node 1, numbered out of angular order (sector s,
/// between ring nodes s+2 and s+3, is element sector_elem[s]); the ring is
/// one land segment closed on itself.
inline const std::vector<int> sector_elem = {4, 1, 6, 2, 5, 3};
inline Gr3 fan() {
  Gr3 g;
  g.nodes.push_back({0, 0, 5});
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.141592653589793 / 3;
    g.nodes.push_back({std::cos(a), std::sin(a), 5});
  }
  g.elems.resize(6);
  for (int s = 0; s < 6; ++s) g.elems[sector_elem[s] - 1] = {1, s + 2, (s + 1) % 6 + 2};
  g.land_segs = {{2, 3, 4, 5, 6, 7, 2}};
  return g;
}

/// Runs the grid generator with the arguments given (output into `dir`).
inline void run_gridgen(const std::string& args, const std::string& dir) {
  const char* src = std::getenv("TALVEX_SOURCE_DIR");
  const char* py = std::getenv("TALVEX_PYTHON");
  ASSERT_NE(src, nullptr) << "TALVEX_SOURCE_DIR is not set";
  const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " " + src +
                          "/tools/gridgen.py " + args + " --out " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

/// The message with every blank removed: list-directed output chooses its
/// own spacing between values.
inline std::string squeeze(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
          s.end());
  return s;
}

/// Checks what every valid grid satisfies: the neighbour relation is
/// symmetric and shares the side number, every side number 1..ns_global is
/// used by one or two element sides, and every ball is counter-clockwise:
/// each next element is the one across the side from the node before to
/// the node, and an interior ball closes on its first element.
inline void expect_consistent_topology() {
  using namespace talvex_glbl;
  std::vector<int> uses(static_cast<std::size_t>(ns_global) + 1, 0);
  for (int ie = 1; ie <= ne_global; ++ie)
    for (int j = 1; j <= i34gb(ie); ++j) {
      const int js = jsgb(j, ie);
      ASSERT_TRUE(js >= 1 && js <= ns_global);
      ++uses[js];
      const int ic = ic3gb(j, ie);
      if (ic == 0) continue;
      int back = 0;
      for (int l = 1; l <= i34gb(ic); ++l)
        if (ic3gb(l, ic) == ie) back = l;
      ASSERT_NE(back, 0) << "element " << ie << " side " << j;
      EXPECT_EQ(jsgb(back, ic), js);
    }
  for (int js = 1; js <= ns_global; ++js) EXPECT_TRUE(uses[js] == 1 || uses[js] == 2) << js;
  for (int ip = 1; ip <= np_global; ++ip) {
    const int nb = nnegb(ip);
    for (int m = 1; m <= nb; ++m) {
      const int ie = inegb(ip, m);
      const int n = i34gb(ie);
      int ii = 0;
      for (int k = 1; k <= n; ++k)
        if (nmgb(k, ie) == ip) ii = k;
      ASSERT_NE(ii, 0);
      const int next = ic3gb(nxq(n - 2, ii, n), ie);
      if (m < nb)
        EXPECT_EQ(next, inegb(ip, m + 1)) << "node " << ip;
      else if (isbnd_global(ip) == 0)
        EXPECT_EQ(next, inegb(ip, 1)) << "interior node " << ip;
      else
        EXPECT_EQ(next, 0) << "boundary node " << ip;
    }
  }
}

}  // namespace talvex::test
