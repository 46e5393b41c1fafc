//===-- bench/bench_grid.h - a rectangular grid for the benchmarks -*- C++ -*-===//
/// \file
/// \brief Fills the whole-grid tables of the grid reader for an nx x ny
/// rectangle of cells, so the MPI benchmarks can build local grids of any
/// size without writing and reading a grid file.
#pragma once

#include <algorithm>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs/local_grid.h"

namespace talvex::bench {

namespace g = talvex_glbl;

/// Whole-grid tables of an nx x ny rectangle of cells cut into two
/// triangles each, with counter-clockwise balls (boundary nodes starting at
/// the element whose next side lies on the boundary).
inline void make_grid(int nx, int ny) {
  auto node = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  const int np = (nx + 1) * (ny + 1), ne = 2 * nx * ny;
  g::nxq.allocate(3, 4, 4);
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= 3; ++i) g::nxq(i, j, k) = j + i > k ? j + i - k : j + i;
  auto nxq = [](int i, int j, int k) { return j + i > k ? j + i - k : j + i; };
  g::ne_global = ne;
  g::np_global = np;
  g::lhas_quad = false;
  g::i34gb.allocate(ne);
  g::nmgb.allocate(4, ne);
  int e = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
      ++e, g::i34gb(e) = 3, g::nmgb(1, e) = a, g::nmgb(2, e) = b, g::nmgb(3, e) = c;
      ++e, g::i34gb(e) = 3, g::nmgb(1, e) = a, g::nmgb(2, e) = c, g::nmgb(3, e) = d;
    }
  std::vector<std::vector<int>> ball(np + 1);
  for (e = 1; e <= ne; ++e)
    for (int k = 1; k <= 3; ++k) ball[g::nmgb(k, e)].push_back(e);
  g::mnei = 0;
  for (int p = 1; p <= np; ++p) g::mnei = std::max<int>(g::mnei, ball[p].size());
  auto pos = [&](int el, int p) {
    for (int k = 1; k <= 3; ++k)
      if (g::nmgb(k, el) == p) return k;
    return 0;
  };
  g::ic3gb.allocate(4, ne);
  for (e = 1; e <= ne; ++e)
    for (int k = 1; k <= 3; ++k) {
      const int a = g::nmgb(nxq(1, k, 3), e), b = g::nmgb(nxq(2, k, 3), e);
      for (int o : ball[a])
        if (o != e && pos(o, b)) g::ic3gb(k, e) = o;
    }
  g::jsgb.allocate(4, ne);
  int ns = 0;
  for (e = 1; e <= ne; ++e)
    for (int k = 1; k <= 3; ++k) {
      const int o = g::ic3gb(k, e);
      if (o != 0 && o < e) continue;
      g::jsgb(k, e) = ++ns;
      if (o != 0)
        for (int l = 1; l <= 3; ++l)
          if (g::ic3gb(l, o) == e) g::jsgb(l, o) = ns;
    }
  g::ns_global = ns;
  g::isbnd_global.allocate(np);
  for (int i = 0; i <= nx; ++i) g::isbnd_global(node(i, 0)) = g::isbnd_global(node(i, ny)) = -1;
  for (int j = 0; j <= ny; ++j) g::isbnd_global(node(0, j)) = g::isbnd_global(node(nx, j)) = -1;
  g::nnegb.allocate(np);
  g::inegb.allocate(np, g::mnei);
  g::mnei_p = 0;
  for (int p = 1; p <= np; ++p) {
    const int nb = static_cast<int>(ball[p].size());
    g::nnegb(p) = nb;
    int first = ball[p][0];
    for (int el : ball[p])
      if (g::ic3gb(nxq(2, pos(el, p), 3), el) == 0) first = el;
    int el = first;
    for (int k = 1; k <= nb; ++k) {
      g::inegb(p, k) = el;
      el = g::ic3gb(nxq(1, pos(el, p), 3), el);
    }
    g::mnei_p = std::max(g::mnei_p, nb + 1);
  }
}

/// The grid of make_grid split among the processes in column blocks of
/// cells, with this process's local grid and both ghost tiers built.
inline void make_column_block_grid(int nx, int ny) {
  make_grid(nx, ny);
  g::iegrpv.allocate(g::ne_global);
  for (int e = 1; e <= g::ne_global; ++e) {
    const int col = ((e - 1) / 2) % nx;  // column blocks of the cells
    g::iegrpv(e) = static_cast<int>(static_cast<long>(col) * talvex_msgp::nproc / nx);
  }
  talvex::hgrid_build_lists();
  talvex::hgrid_second_tier();
}

}  // namespace talvex::bench
