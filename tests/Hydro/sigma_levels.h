//===-- tests/Hydro/sigma_levels.h - small vertical grids for tests -*- C++ -*-===//
/// \file
/// \brief Vertical grids of evenly spaced S-levels (stretching equal to
/// sigma) over one or more z-levels, h_c 5 and h0 of 1 cm, among them the
/// three levels (-1, -0.5, 0) over a z-level at -100 m of the tests that need
/// levels but do not test them; and the first levels from eta2.
#pragma once

#include <cmath>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"

namespace talvex::test {

/// `nlev` levels: the z-levels `zlev` (deepest first, the last one at -h_s
/// is the Z/S transition level kz) and evenly spaced S-levels above it,
/// stretching equal to sigma.
inline void hybrid_levels(int nlev, const std::vector<double>& zlev) {
  namespace g = talvex_glbl;
  const int kz = static_cast<int>(zlev.size());
  g::ivcor = 2;
  g::nvrt = nlev;
  g::kz = kz;
  g::nsig = nlev - kz + 1;
  g::h_s = -zlev.back();
  g::h_c = 5;
  g::theta_f = 1;
  g::s_con1 = std::sinh(1.0);
  g::ztot.allocate(nlev);
  g::sigma.allocate(nlev);
  g::cs.allocate(nlev);
  g::dcs.allocate(nlev);
  for (int k = 1; k <= kz; ++k) g::ztot(k) = zlev[k - 1];
  for (int k = 1; k <= g::nsig; ++k) {
    g::sigma(k) = g::cs(k) = -1.0 + double(k - 1) / (g::nsig - 1);
    g::dcs(k) = 1;
  }
  g::h0 = 0.01;
}

/// Three pure S-levels (-1, -0.5, 0) over a single z-level at -100 m.
inline void three_sigma_levels() { hybrid_levels(3, {-100}); }

/// Every node, element and side dry, then the first levels from eta2:
/// levels0 wets what the surface covers.
inline void first_levels() {
  namespace g = talvex_glbl;
  g::idry = 1;
  g::idry_e = 1;
  g::idry_s = 1;
  levels0(0, 0);
}

/// The node columns (znl, kbp) of every wet node from eta2, as the levels
/// phase leaves them for the step's backtracking; a node below the deepest
/// z-level has none (the tests keep away from such nodes).
inline void node_levels() {
  namespace g = talvex_glbl;
  for (int i = 1; i <= g::npa; ++i) {
    if (g::idry(i) != 0) continue;
    if (g::ivcor == 2 && g::dp(i) > g::h_s && -g::dp(i) < g::ztot(1)) continue;
    zcoor(0, i, g::kbp(i), g::znl.col(i));
  }
}

}  // namespace talvex::test
