//===-- Hydro/misc_subs/nodalvel.cpp - velocities at nodes ------*- C++ -*-===//
/// \file
/// \brief nodalvel: horizontal velocities at nodes and levels from the side
/// velocities, vertical velocity at nodes from the element values, then the
/// ghost refresh.
///
/// indvel <= 0: the side values of each element define a linear field whose
/// vertex values (capped) are averaged over the node's wet elements; at a
/// node on a land boundary only the part along the wall is kept.
/// indvel >= 1: inverse-length weighted mean of the sides meeting at the
/// node; a node on an open boundary with a flow condition uses only sides of
/// that boundary.  In both, ww2 is the area-weighted mean of we over the ball.
#include <algorithm>
#include <cmath>
#include <new>

#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

// Local numbers of the two sides of an element of n nodes that meet at its
// vertex p: side s joins vertices s+1 and s+2, so these are sides p-1, p-2.
inline int side_at_vertex(int which, int p, int n, int ie) {
  return elside(nxq(n - which, p, n), ie);
}

// Weight of side s in the side method: 1/length, doubled on the grid boundary.
inline double side_weight(int s) { return (isdel(2, s) == 0 ? 2.0 : 1.0) / distj(s); }

// Whether side s enters a node's mean: at a node on flow boundaries (bset,
// nb > 0) only sides of those boundaries, wet or dry; elsewhere wet sides.
inline bool side_counts(int s, const int* bset, int nb) {
  if (nb > 0) return std::find(bset, bset + nb, isbs(s)) != bset + nb;
  return idry_s(s) != 1;
}

// Adds the capped vertex values of element ie at its vertex p, levels
// kb..nvrt, to the column of node i in uu2 and vv2.  The element's side
// values define a linear field: at a triangle's vertex the two sides
// through it minus the side opposite.  The values are formed where they are
// summed, so no (vertex, level, element) array is kept.
void add_vertex_values(int i, int ie, int p, int kb) {
  const int n = i34(ie);
  const int sa = elside(nxq(n - 1, p, n), ie), sb = elside(nxq(n - 2, p, n), ie);
  const auto ua = su2.column(sa), va = sv2.column(sa);
  const auto ub = su2.column(sb), vb = sv2.column(sb);
  const auto uo = uu2.column(i), vo = vv2.column(i);
  if (n == 3) {
    const int sp = elside(p, ie);
    const auto up = su2.column(sp), vp = sv2.column(sp);
    for (int k = kb; k <= nvrt; ++k) {
      double u = ua(k) + ub(k);
      double v = va(k) + vb(k);
      u -= up(k);
      v -= vp(k);
      uo(k) += std::clamp(u, -rmaxvel1, rmaxvel1);
      vo(k) += std::clamp(v, -rmaxvel2, rmaxvel2);
    }
    return;
  }
  // Four nodes: vertices 2 and 4 lean on the first centre value, 1 and 3
  // on the second.
  const int c = (p % 2 == 0) ? 1 : 2;
  for (int k = kb; k <= nvrt; ++k) {
    double uc = 0, vc = 0;
    for (int m = 1; m <= 4; ++m) {
      uc += shape_c2(m, c, ie) * su2(k, elside(m, ie));
      vc += shape_c2(m, c, ie) * sv2(k, elside(m, ie));
    }
    double u = ua(k) + ub(k);
    double v = va(k) + vb(k);
    u -= uc;
    v -= vc;
    uo(k) += std::clamp(u, -rmaxvel1, rmaxvel1);
    vo(k) += std::clamp(v, -rmaxvel2, rmaxvel2);
  }
}

// Sets uu2, vv2 and ww2 to 0 in the whole column of node i.
void clear_column(int i) {
  std::fill_n(uu2.col(i), nvrt, 0.0);
  std::fill_n(vv2.col(i), nvrt, 0.0);
  std::fill_n(ww2.col(i), nvrt, 0.0);
}

// At a node on a land boundary the vertex values carry a velocity through
// the wall that the free-slip land sides do not have; the backtracking's foot
// takes it to the sides next to the wall, where it is not removed.  Where
// every node of a column of cells is on a wall (a basin one cell across)
// that round trip amplifies a cross-flow zigzag a little every step.  The
// node keeps only the part along the wall: the normal is the mean of the
// outward normals of its boundary sides (at a corner, the bisector).  A
// node where the boundary passes twice, whose normals cancel, is left as it
// is.
void drop_wall_normal(int i, int kb) {
  double wx = 0, wy = 0;
  for (int l = 1; l <= nne(i); ++l) {
    const int ie = indel(l, i);
    const int n = i34(ie);
    for (int which = 1; which <= 2; ++which) {
      const int j = nxq(n - which, iself(l, i), n);
      const int s = elside(j, ie);
      if (isdel(2, s) != 0) continue;
      // Side j runs counter-clockwise from a to b: its outward normal is
      // the tangent turned clockwise.
      const int a = nxq(1, j, n), b = nxq(2, j, n);
      wx += (yel(b, ie) - yel(a, ie)) / distj(s);
      wy += (xel(a, ie) - xel(b, ie)) / distj(s);
    }
  }
  const double len = std::sqrt(wx * wx + wy * wy);
  if (len < 1e-6) return;
  wx /= len;
  wy /= len;
  const auto u = uu2.column(i), v = vv2.column(i);
  for (int k = kb; k <= nvrt; ++k) {
    const double d = u(k) * wx + v(k) * wy;
    u(k) -= d * wx;
    v(k) -= d * wy;
  }
}

void nodal_from_vertices() {
  for (int i = 1; i <= np; ++i) {
    clear_column(i);
    if (idry(i) == 1) continue;
    int cnt = 0;
    double asum = 0;
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      if (idry_e(ie) == 0) ++cnt;
      asum += area(ie);
    }
    if (cnt == 0) abort_with("Isolated wet node (8):", i);
    if (asum < 1e-10) abort_with("No contributing area: ", i);
    // Sums over the ball, level loop innermost; uu2 etc. start at 0.
    const int kb = kbp(i);
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      const int p = iself(l, i);
      const double ar = area(ie);
      if (idry_e(ie) == 0) add_vertex_values(i, ie, p, kb);
      for (int k = kb; k <= nvrt; ++k) ww2(k, i) += ar * we(k, ie);
    }
    for (int k = kb; k <= nvrt; ++k) {
      uu2(k, i) /= cnt;
      vv2(k, i) /= cnt;
      ww2(k, i) /= asum;
    }
    if (isbnd(1, i) == -1) drop_wall_normal(i, kb);
  }
}

void nodal_from_sides() {
  for (int i = 1; i <= np; ++i) {
    clear_column(i);
    if (idry(i) == 1) continue;
    // Open segments of the node that carry a flow condition.
    int bset[2] = {0, 0};
    int nb = 0;
    for (int m = 1; m <= 2; ++m) {
      const int seg = isbnd(m, i);
      if (seg > 0 && ifltype(seg) != 0) bset[nb++] = seg;
    }
    double wsum = 0, asum = 0;
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      asum += area(ie);
      for (int which = 1; which <= 2; ++which) {
        const int s = side_at_vertex(which, iself(l, i), i34(ie), ie);
        if (side_counts(s, bset, nb)) wsum += side_weight(s);
      }
    }
    if (wsum == 0) abort_with("nodalvel: Isolated open bnd node:", iplg(i), isbnd(1, i), isbnd(2, i));
    const int kb = kbp(i);
    for (int l = 1; l <= nne(i); ++l) {
      const int ie = indel(l, i);
      const double ar = area(ie);
      for (int k = kb; k <= nvrt; ++k) ww2(k, i) += ar * we(k, ie);
      for (int which = 1; which <= 2; ++which) {
        const int s = side_at_vertex(which, iself(l, i), i34(ie), ie);
        if (!side_counts(s, bset, nb)) continue;
        const double wt = side_weight(s);
        for (int k = kb; k <= nvrt; ++k) {
          uu2(k, i) += wt * su2(k, s);
          vv2(k, i) += wt * sv2(k, s);
        }
      }
    }
    for (int k = kb; k <= nvrt; ++k) {
      uu2(k, i) /= wsum;
      vv2(k, i) /= wsum;
      ww2(k, i) /= asum;
    }
  }
}

}  // namespace

void nodalvel() {
  // Resident columns are cleared node by node as they are summed; the
  // ghost columns start at 0 and are then filled by the exchange.
  for (int i = np + 1; i <= npa; ++i) clear_column(i);
  if (indvel <= 0) {
    nodal_from_vertices();
  } else {
    nodal_from_sides();
  }

  // One process has no ghosts to refresh.
  if (talvex_msgp::nproc == 1) return;

  // Work array of the exchange, kept between calls (the step calls this
  // every time step); sized anew only when the grid changes.
  FArray3<double>& swild = step_workspace().levels.nodal_uvw;
  talvex_msgp::keep_or_allocate(swild, "nodalvel: fail to allocate", 3, nvrt, npa);
  // Every process makes its resident nodes, interface copies included, so
  // only the ghosts take their owners' values.
  for (int i = 1; i <= np; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      swild(1, k, i) = uu2(k, i);
      swild(2, k, i) = vv2(k, i);
      swild(3, k, i) = ww2(k, i);
    }
  talvex_msgp::exchange_ghost_nodes(swild);
  for (int i = np + 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k) {
      uu2(k, i) = swild(1, k, i);
      vv2(k, i) = swild(2, k, i);
      ww2(k, i) = swild(3, k, i);
    }
}

}  // namespace talvex
