//===-- tests/Hydro/sigma_levels.h - a small vertical grid for tests -*- C++ -*-===//
/// \file
/// \brief Three pure S-levels (-1, -0.5, 0, stretching equal to sigma) over
/// a single z-level at -100 m, h_s 100, h_c 5, and h0 of 1 cm: the vertical
/// grid of the tests that need levels but do not test them.
#pragma once

#include <cmath>

#include "Core/talvex_glbl.h"

namespace talvex::test {

inline void three_sigma_levels() {
  namespace g = talvex_glbl;
  g::ivcor = 2;
  g::nvrt = 3;
  g::kz = 1;
  g::h_s = 100;
  g::h_c = 5;
  g::theta_f = 1;
  g::s_con1 = std::sinh(1.0);
  g::ztot.allocate(3);
  g::sigma.allocate(3);
  g::cs.allocate(3);
  g::ztot(1) = -100;
  const double s[3] = {-1, -0.5, 0};
  for (int k = 1; k <= 3; ++k) g::sigma(k) = g::cs(k) = s[k - 1];
  g::h0 = 0.01;
}

}  // namespace talvex::test
