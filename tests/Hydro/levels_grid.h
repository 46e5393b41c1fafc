//===-- tests/Hydro/levels_grid.h - one-process triangle grids for kernel tests -*- C++ -*-===//
/// \file
/// \brief Builds the local grid of one process (resident items only) from a
/// list of nodes and counter-clockwise triangles, then allocates the state,
/// so the kernels of the levels, nodal-velocity and grid-derived tests run on
/// a grid of a few elements.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_init/phases.h"

namespace talvex::test {

struct Node {
  double x, y, dp;
};

/// Fills sizes, maps, connectivity and geometry of a one-process grid, then
/// allocates the state catalogue for `nlev` levels and two tracers.  Sides
/// are numbered in order of first appearance over the elements.
inline void build_serial_grid(const std::vector<Node>& nodes,
                              const std::vector<std::array<int, 3>>& tris, int nlev) {
  using namespace talvex_glbl;
  build_node_cycling();
  ics = 1;
  const int n = static_cast<int>(nodes.size());
  const int e = static_cast<int>(tris.size());
  np = npa = np_global = n;
  ne = nea = nea2 = ne_global = e;
  neg = npg = nsg = neg2 = 0;
  nvrt = nlev;
  ntracers = 2;
  nope_global = 0;
  mnond_global = 0;
  neta_global = 0;

  // Sides in order of first appearance.
  std::map<std::pair<int, int>, int> side_id;
  std::vector<std::array<int, 2>> snodes, sel;
  elnode.allocate(4, e);
  elside.allocate(4, e);
  i34.allocate(e);
  for (int ie = 1; ie <= e; ++ie) {
    i34(ie) = 3;
    for (int j = 1; j <= 3; ++j) elnode(j, ie) = tris[ie - 1][j - 1];
    for (int j = 1; j <= 3; ++j) {
      const int a = elnode(nxq(1, j, 3), ie), b = elnode(nxq(2, j, 3), ie);
      auto key = std::minmax(a, b);
      auto it = side_id.find({key.first, key.second});
      if (it == side_id.end()) {
        const int id = static_cast<int>(snodes.size()) + 1;
        side_id[{key.first, key.second}] = id;
        snodes.push_back({a, b});  // counter-clockwise as seen from sel[0]
        sel.push_back({ie, 0});
        elside(j, ie) = id;
      } else {
        elside(j, ie) = it->second;
        sel[it->second - 1][1] = ie;
      }
    }
  }
  const int s = static_cast<int>(snodes.size());
  ns = nsa = ns_global = s;

  // Maps (identity) and lists.
  ielg.allocate(e);
  iplg.allocate(n);
  islg.allocate(s);
  ipgl.allocate(n);
  for (int i = 1; i <= e; ++i) ielg(i) = i;
  for (int i = 1; i <= n; ++i) iplg(i) = i, ipgl(i).rank = 0, ipgl(i).id = i;
  for (int i = 1; i <= s; ++i) islg(i) = i;

  // Balls and neighbour nodes.
  std::vector<std::vector<std::pair<int, int>>> ball(n + 1);
  std::vector<std::vector<int>> nbr(n + 1);
  for (int ie = 1; ie <= e; ++ie)
    for (int j = 1; j <= 3; ++j) {
      const int nd = elnode(j, ie);
      ball[nd].push_back({ie, j});
      for (int m = 1; m <= 2; ++m) {
        const int o = elnode(nxq(m, j, 3), ie);
        bool seen = false;
        for (int q : nbr[nd]) seen = seen || q == o;
        if (!seen) nbr[nd].push_back(o);
      }
    }
  mnei = mnei_p = 1;
  for (int i = 1; i <= n; ++i) {
    mnei = std::max<int>(mnei, static_cast<int>(ball[i].size()));
    mnei_p = std::max<int>(mnei_p, static_cast<int>(nbr[i].size()));
  }
  nne.allocate(n);
  indel.allocate(mnei, n);
  iself.allocate(mnei, n);
  nnp.allocate(n);
  indnd.allocate(mnei_p, n);
  for (int i = 1; i <= n; ++i) {
    nne(i) = static_cast<int>(ball[i].size());
    for (int l = 1; l <= nne(i); ++l) {
      indel(l, i) = ball[i][l - 1].first;
      iself(l, i) = ball[i][l - 1].second;
    }
    nnp(i) = static_cast<int>(nbr[i].size());
    for (int l = 1; l <= nnp(i); ++l) indnd(l, i) = nbr[i][l - 1];
  }

  // Geometry.
  dp.allocate(n);
  for (int i = 1; i <= n; ++i) dp(i) = nodes[i - 1].dp;
  xctr.allocate(e);
  yctr.allocate(e);
  zctr.allocate(e);
  area.allocate(e);
  xel.allocate(4, e);
  yel.allocate(4, e);
  for (int ie = 1; ie <= e; ++ie) {
    for (int j = 1; j <= 3; ++j) {
      const Node& p = nodes[elnode(j, ie) - 1];
      xel(j, ie) = p.x;
      yel(j, ie) = p.y;
      xctr(ie) += p.x / 3;
      yctr(ie) += p.y / 3;
    }
    area(ie) = ((xel(1, ie) - xel(3, ie)) * (yel(2, ie) - yel(3, ie)) -
                (xel(2, ie) - xel(3, ie)) * (yel(1, ie) - yel(3, ie))) / 2;
  }
  isdel.allocate(2, s);
  isidenode.allocate(2, s);
  dps.allocate(s);
  distj.allocate(s);
  sframe.allocate(3, 3, s);
  isbs.allocate(s);
  for (int j = 1; j <= s; ++j) {
    const int a = snodes[j - 1][0], b = snodes[j - 1][1];
    isdel(1, j) = sel[j - 1][0];
    isdel(2, j) = sel[j - 1][1];
    isidenode(1, j) = a;
    isidenode(2, j) = b;
    const Node &pa = nodes[a - 1], &pb = nodes[b - 1];
    dps(j) = (pa.dp + pb.dp) / 2;
    distj(j) = std::hypot(pb.x - pa.x, pb.y - pa.y);
    const double t = std::atan2(pa.x - pb.x, pb.y - pa.y);
    sframe(1, 1, j) = std::cos(t);
    sframe(2, 1, j) = std::sin(t);
    sframe(1, 2, j) = -std::sin(t);
    sframe(2, 2, j) = std::cos(t);
    isbs(j) = isdel(2, j) == 0 ? -1 : 0;
  }
  isbnd.allocate(Range{-2, 2}, n);

  allocate_state();
}

/// Local side joining nodes a and b (either order), 0 when none.
inline int side_of(int a, int b) {
  using namespace talvex_glbl;
  for (int j = 1; j <= ns; ++j)
    if ((isidenode(1, j) == a && isidenode(2, j) == b) ||
        (isidenode(1, j) == b && isidenode(2, j) == a))
      return j;
  return 0;
}

/// A square of 3 x 3 nodes 1 m apart (node 1 + i + 3 j at (i, j)), each
/// cell cut into two triangles; node 3 (corner (2, 0)) lies in one element
/// only, so it is cut off as soon as node 2 or node 6 dries.
inline std::vector<std::array<int, 3>> square9_tris() {
  return {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5},
          {4, 5, 8}, {4, 8, 7}, {5, 6, 9}, {5, 9, 8}};
}
inline std::vector<Node> square9_nodes(double depth) {
  std::vector<Node> v;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) v.push_back({double(i), double(j), depth});
  return v;
}

}  // namespace talvex::test
