//===-- tests/Hydro/transport_fixture.h - state for the transport tests -*- C++ -*-===//
/// \file
/// \brief Grids, flows and the quiet default forcing of the tracer-transport
/// tests, on top of the strip fixture of the TVD face routines.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/transport_TVD/transport.h"
#include "Hydro/tvd_grid.h"

namespace talvex::test {

/// One transport scheme as the time step selects it.
struct Scheme {
  const char* name;
  int itr_met;
  double h_tvd;  // -1: every element may be TVD; 1e5: implicit limiter off
};
inline const Scheme kUpwind{"upwind", 1, -1}, kTvd{"tvd", 2, -1}, kImplicit{"implicit", 3, -1},
    kImplicitUpwind{"implicit-limiter-off", 3, 1e5};

/// Calls the routine of scheme `s` for step `it`; returns difnum_max_l.
inline double transport(const Scheme& s, int it = 1) {
  namespace g = talvex_glbl;
  g::itr_met = s.itr_met;
  g::h_tvd = s.h_tvd;
  double dif = -1;
  if (s.itr_met <= 2) {
    do_transport_tvd(it, s.itr_met == 2, g::ntracers, dif);
  } else {
    do_transport_tvd_imp(it, s.itr_met >= 2, g::ntracers, dif);
  }
  return dif;
}

/// A rectangle of nx x ny unit cells (triangles) whose whole boundary is
/// land.
inline GridDef closed_box(int nx, int ny) {
  GridDef d = rect_grid(nx, ny, 1, 1);
  auto node = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  std::vector<int> loop;
  for (int i = 0; i <= nx; ++i) loop.push_back(node(i, 0));
  for (int j = 1; j <= ny; ++j) loop.push_back(node(nx, j));
  for (int i = nx - 1; i >= 0; --i) loop.push_back(node(i, ny));
  for (int j = ny - 1; j >= 1; --j) loop.push_back(node(0, j));
  d.open.clear();
  d.land = {loop};
  return d;
}

/// A channel of nx unit cells along x, open at both ends (segment 1 at
/// x = 0, segment 2 at x = nx), land along y = 0 and y = 1.
inline GridDef channel(int nx) {
  GridDef d = rect_grid(nx, 1, 1, 1);
  auto node = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  std::vector<int> bottom, top;
  for (int i = 0; i <= nx; ++i) bottom.push_back(node(i, 0)), top.push_back(node(nx - i, 1));
  d.open = {{node(0, 0), node(0, 1)}, {node(nx, 0), node(nx, 1)}};
  d.land = {bottom, top};
  return d;
}

/// The quiet run state around build_tvd_grid: two tracers in modules TEM
/// and SAL, centre distances of the sides, no forcing, diffusion or settling, no clipping, closed
/// open-boundary types 0, vertical fluxes 0 at every level of every
/// tracer, and a warning file that starts empty.
inline void quiet_state(double dt) {
  namespace g = talvex_glbl;
  g::dt = dt;
  g::ntrs = 0;
  g::irange_tr = 0;
  for (int m = 1; m <= 2; ++m) g::ntrs(m) = 1, g::irange_tr(1, m) = g::irange_tr(2, m) = m;
  g::eps1_tvd_imp = 1e-4;
  g::eps2_tvd_imp = 1e-14;
  g::ihdif = 0;
  g::ihconsv = g::isconsv = 0;
  g::dfh = 0.0;
  g::hdif = 0.0;
  g::bdy_frc = 0.0;
  g::flx_sf = 0.0;
  g::flx_bt = 0.0;
  g::wsett = 0.0;
  g::itrtype = 0;
  if (g::trobc.size()) g::trobc = 0.0;
  if (g::trth.size()) g::trth = 0.0;
  g::tr_nd0 = 0.0;
  for (int j = 1; j <= g::ns; ++j) {
    const int a = g::isdel(1, j), b = g::isdel(2, j);
    g::delj(j) = b == 0 ? 0 : std::hypot(g::xctr(b) - g::xctr(a), g::yctr(b) - g::yctr(a));
  }
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k)
      for (int i = 1; i <= g::ntracers; ++i) g::flux_adv_vface(k, i, e) = 0;
  fio::close(12);
  std::remove("fort.12");
}

/// Sets side velocities whose face fluxes are u_level(k) x (psi(b) - psi(a))
/// per unit layer thickness, psi at nodes, a -> b the side as its first
/// element runs counter-clockwise: every prism's horizontal fluxes then
/// balance (no vertical flux is needed), and sides with psi equal at both
/// ends carry nothing.
template <class Psi, class Ul>
void stream_flow(const Psi& psi, const Ul& u_level) {
  namespace g = talvex_glbl;
  for (int j = 1; j <= g::nsa; ++j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j);
    const double dx = g::xnd(b) - g::xnd(a), dy = g::ynd(b) - g::ynd(a);
    // Outward normal of a -> b on a counter-clockwise walk is (dy, -dx).
    const double sgn = g::snx(j) * dy - g::sny(j) * dx > 0 ? 1 : -1;
    const double un = sgn * (psi(g::xnd(b), g::ynd(b)) - psi(g::xnd(a), g::ynd(a))) / g::distj(j);
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = u_level(k) * un * g::snx(j);
      g::sv2(k, j) = u_level(k) * un * g::sny(j);
    }
  }
}

/// Tracer mass of the resident wet prisms, per tracer.
inline double tracer_mass(int itr) {
  namespace g = talvex_glbl;
  double m = 0;
  for (int e = 1; e <= g::ne; ++e) {
    if (g::idry_e(e)) continue;
    for (int k = g::kbe(e) + 1; k <= g::nvrt; ++k)
      m += (g::ze(k, e) - g::ze(k - 1, e)) * g::area(e) * g::tr_el(itr, k, e);
  }
  return m;
}

/// Lines of this rank's warning file that begin with `text` (after blanks).
inline int warning_count(const std::string& text) {
  fio::close(12);
  const std::string s = read_file("fort.12");
  int n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    if (begins_with(s.substr(pos, end - pos), text)) ++n;
    pos = end + 1;
  }
  return n;
}

/// The step's workspace set for a transport call at step `it` with moving
/// levels: new levels ze_new (nvrt, nea) for the caller to fill, and no
/// side flux corrections dq (nsa).
inline auto& new_levels_workspace(int it) {
  namespace g = talvex_glbl;
  auto& ws = step_fluxes::workspace();
  ws.ze_new.allocate(g::nvrt, g::nea);
  ws.dq.allocate(g::nsa);
  ws.dq = 0.0;
  ws.it = it;
  return ws;
}

}  // namespace talvex::test
