//===-- Hydro/talvex_step/step_fluxes.cpp - volume fluxes of the step -*- C++ -*-===//
/// \file
/// \brief Column gains from the solved elevation equation, their passage
/// across the sides of each node's ball, and the new element levels.
#include "Hydro/talvex_step/step_fluxes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex::step_fluxes {

using namespace talvex_glbl;

Workspace& workspace() { return step_workspace().fluxes; }

void record_gains(int it) {
  Workspace& w = workspace();
  if (!w.g.allocated() || w.g.size(2) != nea) {
    w.g.deallocate();
    talvex_msgp::allocate_or_abort(w.g, "STEP: other allocation failure", 3, nea);
  }
  for (int i = 1; i <= np; ++i)
    for (int j = 1; j <= nne(i); ++j) {
      const int e = indel(j, i), p = iself(j, i);
      const int r = elnode(nxq(1, p, 3), e), t = elnode(nxq(2, p, 3), e);
      w.g(p, e) = w.part(1, p, e) * eta2(i) + w.part(2, p, e) * eta2(r) +
                  w.part(3, p, e) * eta2(t) - w.part(4, p, e);
    }
  w.it_gain = it;
}

namespace {

/// Column flux of side j from the layer velocities on the current levels,
/// along the side normal.
double layer_flux(int j) {
  double q = 0;
  for (int k = kbs(j) + 1; k <= nvrt; ++k) {
    const double un = (su2(k, j) + su2(k - 1, j)) / 2 * snx(j);
    const double vn = (sv2(k, j) + sv2(k - 1, j)) / 2 * sny(j);
    q += distj(j) * (zs(k, j) - zs(k - 1, j)) * (un + vn);
  }
  return q;
}

bool open_side(int j) { return isdel(2, j) == 0 && isbs(j) > 0; }

/// Passes the gains of the ball of resident node i from element to element
/// across the sides at i, adding the fluxes (along the side normals) to
/// `q`.  Walking the ball counterclockwise, element l enters across side
/// s(l-1) and leaves across s(l); the flux across s(l) is the flux in minus
/// the gain.  A closed ring keeps one free constant and a boundary node with
/// two open sides too: it is chosen nearest to half the layer fluxes.  A ring
/// is walked from its element of lowest global number, so that the sums do
/// not depend on the partition.  Dry elements cut the ball into fans of wet
/// elements, each of which passes its own gains with the sides to dry
/// elements open, so that every wet column at the wet/dry front closes too.
/// A node whose ball is not one plain ring or fan (or holds a hydraulic
/// structure) passes half the layer fluxes unchanged.
void pass_node_gains(int i, const FArray1<double>& qlayer, FArray1<double>& q, BallScratch& b) {
  const Workspace& w = workspace();
  const int m = nne(i);
  b.ball.assign(m + 1, 0);
  b.sides.assign(m + 1, 0);
  b.psi.assign(m + 1, 0.0);
  b.half.assign(m + 1, 0.0);
  std::vector<int>&ball = b.ball, &sides = b.sides;
  std::vector<double>&psi = b.psi, &half = b.half;
  // Ball position of walk step l (1..m), from the start position l0.
  auto walk = [&](int l0) {
    bool chained = true;
    for (int l = 1; l <= m; ++l) {
      ball[l] = (l0 - 1 + l - 1) % m + 1;
      const int e = indel(ball[l], i), p = iself(ball[l], i);
      const int in = elside(nxq(2, p, 3), e), out = elside(nxq(1, p, 3), e);
      if (l == 1) sides[0] = in;
      else if (sides[l - 1] != in) chained = false;
      sides[l] = out;
    }
    return chained;
  };
  bool plain = walk(1);
  const bool ring = plain && sides[0] == sides[m];
  // A ring with dry elements is walked from the element after its dry
  // element of lowest global number, so that no fan of wet elements wraps
  // round the end of the walk.
  int dry_low = 0;
  for (int l = 1; l <= m; ++l)
    if (idry_e(indel(l, i)) != 0 && (dry_low == 0 || ielg(indel(l, i)) < ielg(indel(dry_low, i))))
      dry_low = l;
  if (ring) {
    int l0 = 1;
    for (int l = 2; l <= m; ++l)
      if (ielg(indel(l, i)) < ielg(indel(l0, i))) l0 = l;
    if (dry_low != 0) l0 = dry_low % m + 1;
    plain = walk(l0);
  }
  const bool blocks = ihydraulics != 0 && hydraulic_structures::nhtblocks >= 1;
  if (blocks && isblock_nd(1, i) >= 1) plain = false;
  for (int l = 1; l <= m; ++l)
    if (blocks && isblock_el(indel(ball[l], i)) >= 1) plain = false;
  // A plain ball with dry elements is a set of fans of wet elements between
  // them.
  const bool fans = plain && dry_low != 0;
  if (fans) plain = false;
  // Sign that turns a flux along the normal of s(l) into one from walk
  // element l to l+1 (s(0): into walk element 1).
  auto along = [&](int l) {
    const int s = sides[l];
    if (l == 0) return isdel(1, s) == indel(ball[1], i) ? -1.0 : 1.0;
    return isdel(1, s) == indel(ball[l], i) ? 1.0 : -1.0;
  };
  for (int l = 0; l <= m; ++l) half[l] = sides[l] ? 0.5 * along(l) * qlayer(sides[l]) : 0.0;
  if (plain) {
    double gsum = 0;
    psi[0] = 0;
    for (int l = 1; l <= m; ++l) {
      gsum += w.g(iself(ball[l], i), indel(ball[l], i)) / dt;
      psi[l] = -gsum;
    }
    const bool open0 = !ring && open_side(sides[0]), openm = !ring && open_side(sides[m]);
    double c = 0;
    if (ring) {
      for (int l = 1; l <= m; ++l) c += half[l] - psi[l];
      c /= m;
    } else if (open0 && openm) {
      for (int l = 0; l <= m; ++l) c += half[l] - psi[l];
      c /= m + 1;
    } else if (open0) {
      c = gsum;
    }
    for (int l = 0; l <= m; ++l) psi[l] += c;
    if (ring) psi[0] = psi[m];
    if (!ring && !open0) psi[0] = 0;
    if (!ring && !openm) psi[m] = 0;
  } else if (fans) {
    // Each fan passes its gains like a fan at the grid boundary; a side to a
    // dry element is open (the flux there is free), a closed boundary side
    // carries none.  Sides between two dry elements carry nothing.
    int l = 1;
    while (l <= m) {
      if (idry_e(indel(ball[l], i)) != 0) {
        ++l;
        continue;
      }
      const int a = l;
      while (l <= m && idry_e(indel(ball[l], i)) == 0) ++l;
      const int z = l - 1;
      double gsum = 0;
      psi[a - 1] = 0;
      for (int k = a; k <= z; ++k) {
        gsum += w.g(iself(ball[k], i), indel(ball[k], i)) / dt;
        psi[k] = -gsum;
      }
      const bool closed0 = !ring && a == 1 && !open_side(sides[0]);
      const bool closedm = !ring && z == m && !open_side(sides[m]);
      double c = 0;
      if (closedm) {
        c = gsum;
      } else if (!closed0) {
        for (int k = a - 1; k <= z; ++k) c += half[k] - psi[k];
        c /= z - a + 2;
      }
      for (int k = a - 1; k <= z; ++k) psi[k] += c;
      if (closed0) psi[0] = 0;
      if (closedm) psi[m] = 0;
    }
  } else {
    psi = half;
  }
  const int last = sides[0] == sides[m] ? m - 1 : m;
  for (int l = 0; l <= last; ++l)
    if (sides[l]) q(sides[l]) += along(l) * psi[l];
}

}  // namespace

bool ghost_columns_worked() { return itr_met == 3 || itr_met == 4; }

void side_corrections(int it) {
  Workspace& w = workspace();
  if (!w.dq.allocated() || w.dq.size(1) != nsa) {
    w.dq.deallocate();
    talvex_msgp::allocate_or_abort(w.dq, "STEP: other allocation failure", nsa);
  }
  if (!w.ze_new.allocated() || w.ze_new.size(2) != nea || w.ze_new.size(1) != nvrt) {
    w.ze_new.deallocate();
    talvex_msgp::allocate_or_abort(w.ze_new, "STEP: other allocation failure", nvrt, nea);
  }
  FArray1<double>&qlayer = w.qlayer, &qball = w.qball;
  if (!qlayer.allocated() || qlayer.size(1) != nsa) {
    qlayer.deallocate();
    qball.deallocate();
    talvex_msgp::allocate_or_abort(qlayer, "STEP: other allocation failure", nsa);
    talvex_msgp::allocate_or_abort(qball, "STEP: other allocation failure", nsa);
  }
  qlayer = 0.0;
  qball = 0.0;
  for (int j = 1; j <= nsa; ++j)
    if (idry_s(j) == 0) qlayer(j) = layer_flux(j);
  w.dq = 0.0;
  w.it = -1;
  // A moving bed changes the levels in ways the new elevation alone does
  // not tell: such runs keep the fluxes through fixed level surfaces.
  if (imm != 0) {
    w.it_gain = -1;
    return;
  }
  if (w.it_gain == it) {
    for (int i = 1; i <= np; ++i) pass_node_gains(i, qlayer, qball, w.scratch);
    for (int j = 1; j <= ns; ++j)
      if (idry_s(j) == 0 && (isdel(2, j) != 0 || isbs(j) > 0)) w.dq(j) = qball(j) - qlayer(j);
    talvex_msgp::exchange_s2d(w.dq);
  }
  w.it_gain = -1;  // the gains serve the step that made them, once

  // New levels: the node levels of the new elevation, as the level phase
  // will make them; an element with a node that has just dried stretches
  // its own.
  // A node's levels are worked out once, by the first wet element that
  // asks for them.
  if (!w.z_nodes.allocated() || w.z_nodes.size(1) != nvrt || w.z_nodes.size(2) != npa) {
    w.z_nodes.deallocate();
    talvex_msgp::allocate_or_abort(w.z_nodes, "STEP: other allocation failure", nvrt, npa);
  }
  w.z_known.assign(static_cast<std::size_t>(npa) + 1, 0);
  const int nel = ghost_columns_worked() ? nea : ne;
  for (int ie = 1; ie <= nel; ++ie) {
    for (int k = 1; k <= nvrt; ++k) w.ze_new(k, ie) = ze(k, ie);
    if (idry_e(ie) != 0) continue;
    const int n = i34(ie), kb = kbe(ie);
    if (kb < 1) continue;  // the vertical-velocity phase reports it
    bool wet = true;
    for (int l = 1; l <= n; ++l) {
      const int nd = elnode(l, ie);
      if (h0 >= eta2(nd) + dp(nd)) wet = false;
    }
    if (!wet) {
      // A node of the element has just dried, so there are no node levels
      // to follow; the column still gains what its sides pass it (the mean
      // elevation change, as a wet column), and its layers stretch to that
      // height.  A column that would lose more than half its height shrinks
      // to half, so that no sub-step sees a vanishing prism: the rest then
      // enters through its surface, which brings in the column's own values
      // and so bounds them still.
      double deta = 0;
      for (int l = 1; l <= n; ++l) deta += eta2(elnode(l, ie)) - eta1(elnode(l, ie));
      deta /= n;
      const double h = ze(nvrt, ie) - ze(kb, ie), hn = h + deta;
      if (h > 0)
        for (int k = kb + 1; k <= nvrt; ++k)
          w.ze_new(k, ie) = ze(kb, ie) + (ze(k, ie) - ze(kb, ie)) * (std::max(hn, 0.5 * h) / h);
      continue;
    }
    for (int k = kb; k <= nvrt; ++k) w.ze_new(k, ie) = 0;
    for (int l = 1; l <= n; ++l) {
      const int nd = elnode(l, ie);
      double* const z = w.z_nodes.col(nd);
      if (!w.z_known[static_cast<std::size_t>(nd)]) {
        int kbpl = 0;
        zcoor(0, nd, kbpl, z);
        w.z_known[static_cast<std::size_t>(nd)] = 1;
      }
      for (int k = kb; k <= nvrt; ++k) w.ze_new(k, ie) += z[std::max(k, kbp(nd)) - 1];
    }
    for (int k = kb; k <= nvrt; ++k) w.ze_new(k, ie) /= n;
  }
  w.it = it;
}

const FArray2<double>* new_levels(int it) {
  const Workspace& w = workspace();
  return w.it == it ? &w.ze_new : nullptr;
}

bool side_correction(int it, int j, double& dq, double& h) {
  const Workspace& w = workspace();
  if (w.it != it || kbs(j) < 1) return false;
  h = zs(nvrt, j) - zs(kbs(j), j);
  if (!(h > 0)) return false;
  dq = w.dq(j);
  return true;
}

}  // namespace talvex::step_fluxes
