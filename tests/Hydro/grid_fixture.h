//===-- tests/Hydro/grid_fixture.h - whole-grid tables for local-grid tests -*- C++ -*-===//
/// \file
/// \brief Builds the whole-grid working tables of a small grid (what the
/// "hgrid.gr3" reader leaves for the local-grid phases) and writes the
/// matching "hgrid.gr3".
///
/// The tables follow the reader's rules: balls first in ascending element
/// number, the neighbour across a side found in the ball of the side's first
/// node (the highest-numbered match), sides numbered as the element sweep
/// first meets them from their lower-numbered element, and balls reordered
/// counter-clockwise, boundary nodes starting at the element whose side from
/// the node to its next node is on the grid boundary.  The start of a ball is
/// found from the geometry of the tables rather than from the segment lists,
/// so a segment may name any nodes (as the error cases need).
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/talvex_glbl.h"
#include "support/test_util.h"

namespace talvex::test {

/// A grid as a file would give it: nodes, elements (counter-clockwise, 3 or
/// 4 nodes, global numbers from 1) and boundary segments.
struct GridDef {
  std::vector<double> x, y, depth;             // node g at [g-1]
  std::vector<std::vector<int>> elems;         // element e at [e-1]
  std::vector<std::vector<int>> open, land;    // segments of global nodes
};

/// The whole-grid tables of a GridDef; install() copies them into the
/// global state (the local-grid phases release some of them).
struct GlobalTables {
  GridDef def;
  int ne = 0, np = 0, ns = 0, mnei = 0, mnei_p = 0;
  bool quad = false;
  FArray1<int> i34gb, nnegb, isbnd_global;
  FArray2<int> nmgb, inegb, ic3gb, jsgb;

  void install() const {
    namespace g = talvex_glbl;
    g::ics = 1;  // Cartesian coordinates, as every run uses
    g::nxq.allocate(3, 4, 4);
    for (int k = 1; k <= 4; ++k)
      for (int j = 1; j <= k; ++j)
        for (int i = 1; i <= 3; ++i) g::nxq(i, j, k) = j + i > k ? j + i - k : j + i;
    g::ne_global = ne;
    g::np_global = np;
    g::ns_global = ns;
    g::lhas_quad = quad;
    g::mnei = mnei;
    g::mnei_p = mnei_p;
    g::i34gb = i34gb;
    g::nmgb = nmgb;
    g::nnegb = nnegb;
    g::inegb = inegb;
    g::ic3gb = ic3gb;
    g::jsgb = jsgb;
    g::isbnd_global = isbnd_global;
    auto segs = [](const std::vector<std::vector<int>>& s, int& n, int& tot, int& mx,
                   FArray1<int>& cnt, FArray2<int>& nodes) {
      n = static_cast<int>(s.size());
      tot = mx = 0;
      for (const auto& v : s) tot += static_cast<int>(v.size()), mx = std::max<int>(mx, v.size());
      cnt.allocate(n);
      nodes.allocate(n, mx);
      for (int k = 1; k <= n; ++k) {
        cnt(k) = static_cast<int>(s[k - 1].size());
        for (int j = 1; j <= cnt(k); ++j) nodes(k, j) = s[k - 1][j - 1];
      }
    };
    segs(def.open, g::nope_global, g::neta_global, g::mnond_global, g::nond_global,
         g::iond_global);
    segs(def.land, g::nland_global, g::nvel_global, g::mnlnd_global, g::nlnd_global,
         g::ilnd_global);
  }

  /// Writes "hgrid.gr3"; node lines in reverse order (they are placed by
  /// their numbers).
  void write_hgrid(const std::string& path = "hgrid.gr3") const {
    std::ostringstream s;
    s.precision(17);
    s << "fixture grid\n" << ne << " " << np << "\n";
    for (int i = np; i >= 1; --i)
      s << i << " " << def.x[i - 1] << " " << def.y[i - 1] << " " << def.depth[i - 1] << "\n";
    for (int e = 1; e <= ne; ++e) {
      s << e << " " << def.elems[e - 1].size();
      for (int n : def.elems[e - 1]) s << " " << n;
      s << "\n";
    }
    auto segs = [&](const std::vector<std::vector<int>>& v, const char* what) {
      std::size_t tot = 0;
      for (const auto& g : v) tot += g.size();
      s << v.size() << " = number of " << what << " boundaries\n";
      s << tot << " = total number of " << what << " boundary nodes\n";
      for (const auto& g : v) {
        s << g.size() << " 0\n";
        for (int n : g) s << n << "\n";
      }
    };
    segs(def.open, "open");
    segs(def.land, "land");
    write_file(path, s.str());
  }
};

inline GlobalTables build_tables(const GridDef& d) {
  GlobalTables t;
  t.def = d;
  t.np = static_cast<int>(d.x.size());
  t.ne = static_cast<int>(d.elems.size());
  auto nxq = [](int i, int j, int k) { return j + i > k ? j + i - k : j + i; };
  t.i34gb.allocate(t.ne);
  t.nmgb.allocate(4, t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    t.i34gb(e) = static_cast<int>(d.elems[e - 1].size());
    t.quad = t.quad || t.i34gb(e) == 4;
    for (int j = 1; j <= t.i34gb(e); ++j) t.nmgb(j, e) = d.elems[e - 1][j - 1];
  }
  // Balls in ascending element order.
  std::vector<std::vector<int>> ball(t.np + 1);
  for (int e = 1; e <= t.ne; ++e)
    for (int j = 1; j <= t.i34gb(e); ++j) ball[t.nmgb(j, e)].push_back(e);
  for (int p = 1; p <= t.np; ++p) t.mnei = std::max<int>(t.mnei, ball[p].size());
  auto pos = [&](int e, int p) {
    for (int j = 1; j <= t.i34gb(e); ++j)
      if (t.nmgb(j, e) == p) return j;
    return 0;
  };
  // Neighbours across sides.
  t.ic3gb.allocate(4, t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    const int n = t.i34gb(e);
    for (int j = 1; j <= n; ++j) {
      const int a = t.nmgb(nxq(1, j, n), e), b = t.nmgb(nxq(2, j, n), e);
      for (int o : ball[a])
        if (o != e && pos(o, b)) t.ic3gb(j, e) = o;
    }
  }
  // Side numbers.
  t.jsgb.allocate(4, t.ne);
  for (int e = 1; e <= t.ne; ++e)
    for (int j = 1; j <= t.i34gb(e); ++j) {
      const int o = t.ic3gb(j, e);
      if (o != 0 && o < e) continue;
      t.jsgb(j, e) = ++t.ns;
      if (o != 0)
        for (int l = 1; l <= t.i34gb(o); ++l)
          if (t.ic3gb(l, o) == e) t.jsgb(l, o) = t.ns;
    }
  // Boundary flags: open segment (the last one listing the node), -1 land.
  t.isbnd_global.allocate(t.np);
  for (std::size_t k = 0; k < d.open.size(); ++k)
    for (int p : d.open[k]) t.isbnd_global(p) = static_cast<int>(k) + 1;
  for (const auto& s : d.land)
    for (int p : s)
      if (t.isbnd_global(p) == 0) t.isbnd_global(p) = -1;
  // Counter-clockwise balls.
  t.nnegb.allocate(t.np);
  t.inegb.allocate(t.np, t.mnei);
  for (int p = 1; p <= t.np; ++p) {
    const int nb = static_cast<int>(ball[p].size());
    t.nnegb(p) = nb;
    int first = nb ? ball[p][0] : 0;
    for (int e : ball[p]) {
      const int n = t.i34gb(e);
      if (t.ic3gb(nxq(n - 1, pos(e, p), n), e) == 0) first = e;
    }
    int e = first;
    for (int j = 1; j <= nb; ++j) {
      t.inegb(p, j) = e;
      const int n = t.i34gb(e);
      e = t.ic3gb(nxq(n - 2, pos(e, p), n), e);
    }
    int sum = 1;
    for (int f : ball[p]) sum += t.i34gb(f) - 2;
    t.mnei_p = std::max(t.mnei_p, sum);
  }
  return t;
}

/// A rectangle of nx × ny cells of size dx × dy, each cut into two right
/// triangles (or one quad).  Depth 5 + x/10.  Segments: open 1 the bottom
/// edge (left to right), open 2 the right edge (bottom to top), land 1 the
/// top and left edges (right to left, top to bottom).  With a seed the node
/// and element numbers are shuffled.
inline GridDef rect_grid(int nx, int ny, double dx = 10, double dy = 10, unsigned seed = 0,
                         bool quads = false) {
  const int npt = (nx + 1) * (ny + 1);
  std::vector<int> perm(npt);
  std::iota(perm.begin(), perm.end(), 1);
  std::mt19937 rng(seed);
  if (seed) std::shuffle(perm.begin(), perm.end(), rng);
  auto node = [&](int i, int j) { return perm[j * (nx + 1) + i]; };
  GridDef d;
  d.x.resize(npt);
  d.y.resize(npt);
  d.depth.resize(npt);
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const int g = node(i, j);
      d.x[g - 1] = i * dx;
      d.y[g - 1] = j * dy;
      d.depth[g - 1] = 5 + i * dx / 10;
    }
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), e = node(i, j + 1);
      if (quads) {
        d.elems.push_back({a, b, c, e});
      } else {
        d.elems.push_back({a, b, c});
        d.elems.push_back({a, c, e});
      }
    }
  if (seed) std::shuffle(d.elems.begin(), d.elems.end(), rng);
  std::vector<int> bottom, right, land;
  for (int i = 0; i <= nx; ++i) bottom.push_back(node(i, 0));
  for (int j = 0; j <= ny; ++j) right.push_back(node(nx, j));
  for (int i = nx; i >= 0; --i) land.push_back(node(i, ny));
  for (int j = ny - 1; j >= 0; --j) land.push_back(node(0, j));
  d.open = {bottom, right};
  d.land = {land};
  return d;
}

/// Local side joining the nodes at (xa, ya) and (xb, yb), 0 when none.
inline int side_between(double xa, double ya, double xb, double yb) {
  namespace g = talvex_glbl;
  auto node = [](double x, double y) {
    for (int i = 1; i <= g::npa; ++i)
      if (g::xnd(i) == x && g::ynd(i) == y) return i;
    return 0;
  };
  const int a = node(xa, ya), b = node(xb, yb);
  for (int j = 1; j <= g::nsa; ++j)
    if ((g::isidenode(1, j) == a && g::isidenode(2, j) == b) ||
        (g::isidenode(1, j) == b && g::isidenode(2, j) == a))
      return j;
  return 0;
}

}  // namespace talvex::test
