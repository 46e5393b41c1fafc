//===-- Hydro/talvex_step/level_surfaces.h - sloping level surfaces -*- C++ -*-===//
/// \file
/// \brief Area and unit upward normal of a level surface over an element,
/// used by the vertical velocity and by the non-hydrostatic correction.
#pragma once

#include <algorithm>
#include <cmath>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"

namespace talvex {

/// Area (m2) and unit upward normal of one level surface.
struct LevelSurface {
  double a, nx, ny, nz;
};

/// What a degenerate level surface ends the run with.
enum class ZeroArea {
  /// A surface of no area: "Zero area (3):", the element and the level
  /// (the non-hydrostatic correction).
  kSurface,
  /// A surface of no area or an element of no or negative area: "Zero
  /// area:", the element, the level, the surface's area and twice the
  /// element's (the vertical velocity).
  kSurfaceOrElement,
};

/// The surfaces of levels kb..nvrt over element ie, put(k, surface) for each
/// from the lowest up: the plane through the element's nodes at the level (a
/// node's levels below its bottom collapse onto the bottom).  `check` names
/// the degenerate surfaces that end the run.
template <class F>
inline void level_surfaces(int ie, int kb, ZeroArea check, F&& put) {
  using namespace talvex_glbl;
  const int n1 = elnode(1, ie), n2 = elnode(2, ie), n3 = elnode(3, ie);
  const double x1 = xnd(n1), y1 = ynd(n1), x2 = xnd(n2), y2 = ynd(n2), x3 = xnd(n3),
               y3 = ynd(n3);
  const double rz = 2 * area(ie);
  for (int k = kb; k <= nvrt; ++k) {
    const double z1 = znl(std::max(k, kbp(n1)), n1);
    const double z2 = znl(std::max(k, kbp(n2)), n2);
    const double z3 = znl(std::max(k, kbp(n3)), n3);
    const double rx = (z3 - z1) * (y2 - y1) - (z2 - z1) * (y3 - y1);
    const double ry = (z2 - z1) * (x3 - x1) - (z3 - z1) * (x2 - x1);
    const double a = 0.5 * std::sqrt(rx * rx + ry * ry + rz * rz);
    if (check == ZeroArea::kSurface) {
      if (a == 0) talvex_msgp::abort_with("Zero area (3):", ie, k);
    } else if (a == 0 || rz <= 0) {
      talvex_msgp::abort_with("Zero area:", ie, k, a, rz);
    }
    put(k, LevelSurface{a, rx / (2 * a), ry / (2 * a), rz / (2 * a)});
  }
}

}  // namespace talvex
