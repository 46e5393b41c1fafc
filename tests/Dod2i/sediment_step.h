//===-- tests/Dod2i/sediment_step.h - flow state for the sediment steps -*- C++ -*-===//
/// \file
/// \brief Channel and closed-basin grids, and the hydrodynamic state a
/// sediment step reads (water level, depths, wet flags, side velocities in
/// two levels, side levels, side neighbours), set from functions of the
/// position on this rank's local grid.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i_main.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/sediment_fixture.h"
#include "Dod2i/sediment_grid.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_init/grid_derived.h"

namespace talvex::test {

/// nx x ny cells of 10 m.  With `closed` the whole edge is land; otherwise
/// a channel: open boundaries across the left and right ends, land along
/// the bottom and top.
inline GridDef sediment_channel(int nx, int ny, bool closed) {
  GridDef d = rect_grid(nx, ny);
  auto node = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  std::vector<int> bottom, right, top, left;
  for (int i = 0; i <= nx; ++i) bottom.push_back(node(i, 0));
  for (int j = 0; j <= ny; ++j) right.push_back(node(nx, j));
  for (int i = nx; i >= 0; --i) top.push_back(node(i, ny));
  for (int j = ny; j >= 0; --j) left.push_back(node(0, j));
  if (closed) {
    std::vector<int> loop = bottom;
    for (auto* seg : {&right, &top, &left}) loop.insert(loop.end(), seg->begin() + 1, seg->end());
    d.open = {};
    d.land = {loop};
  } else {
    d.open = {right, left};
    d.land = {bottom, top};
  }
  return d;
}

using Field = std::function<double(double, double)>;

constexpr double kStepDt = 100;

/// Set-up of the sediment model from `in` on this rank's part of the grid,
/// then the flow state: water level 0, depth dp(x, y), all wet, two levels
/// (bed and surface) with the side velocity (u, v)(x, y, depth) in both,
/// node drag 0.0025.  Velocities on the edge of the grid are set to 0 when
/// `still_edges` (a closed basin).
inline void sediment_state(const GlobalTables& t, const std::vector<int>& owner,
                           const SedimentInput& in, const Field& depth,
                           const std::function<std::array<double, 2>(double, double, double)>& vel,
                           bool still_edges = false) {
  namespace g = talvex_glbl;
  in.write();
  t.write_hgrid();
  sediment_setup(t, owner);
  g::dt = kStepDt;
  g::moitn0 = 1000, g::mxitn0 = 5000, g::rtol0 = 1e-15;
  g::nvrt = 2;
  g::eta2.allocate(g::npa);
  g::eta2 = 0;
  g::cdp.allocate(g::npa);
  g::cdp = 0.0025;
  for (int ip = 1; ip <= g::npa; ++ip) g::dp(ip) = depth(g::xnd(ip), g::ynd(ip));
  g::idry_e.allocate(g::nea);
  g::idry_e = 0;
  g::idry_s.allocate(g::nsa);
  g::idry_s = 0;
  g::isidenei2.allocate(4, g::ns);
  g::isidenei2 = 0;
  init_side_neighbours();
  g::isblock_sd.allocate(2, g::nsa);
  g::isblock_sd = 0;
  g::kbs.allocate(g::nsa);
  g::kbs = 1;
  g::zs.allocate(g::nvrt, g::nsa);
  g::su2.allocate(g::nvrt, g::nsa);
  g::sv2.allocate(g::nvrt, g::nsa);
  for (int is = 1; is <= g::nsa; ++is) {
    const double h = 0.5 * (g::dp(g::isidenode(1, is)) + g::dp(g::isidenode(2, is)));
    g::zs(1, is) = -h, g::zs(2, is) = 0;
    auto v = vel(g::xcj(is), g::ycj(is), h);
    if (still_edges && g::isdel(2, is) == 0) v = {0, 0};
    for (int k = 1; k <= 2; ++k) g::su2(k, is) = v[0], g::sv2(k, is) = v[1];
  }
  dod2i_mcml_reset();
}

/// Depth of a channel bed with a bump of height 1 m centred at x = 100.
inline double bump_depth(double x, double) { return 5 - std::exp(-std::pow((x - 100) / 30, 2)); }

/// Velocity of a discharge of 5 m^2/s per unit width along x.
inline std::array<double, 2> discharge_flow(double, double, double h) { return {5 / h, 0}; }

/// dp of every held node by global number.
inline std::map<int, double> held_depths() {
  namespace g = talvex_glbl;
  std::map<int, double> r;
  for (int ip = 1; ip <= g::npa; ++ip) r[g::iplg(ip)] = g::dp(ip);
  return r;
}

/// Resident node at (x, y), 0 when none.
inline int resident_node_at(double x, double y) {
  namespace g = talvex_glbl;
  for (int ip = 1; ip <= g::np; ++ip)
    if (g::xnd(ip) == x && g::ynd(ip) == y) return ip;
  return 0;
}

}  // namespace talvex::test
