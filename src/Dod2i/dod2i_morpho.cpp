//===-- Dod2i/dod2i_morpho.cpp - bed-level update --------------------*- C++ -*-===//
/// \file
/// \brief The bed change of one step from the divergence of the sediment
/// transport (depth increases where sediment leaves), by node-centred or
/// element-centred finite volumes.
#include "Dod2i/dod2i_morpho.h"

#include <cmath>

#include "Core/fortran_io.h"
#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_mod.h"
#include "Hydro/solver_subs.h"

namespace talvex {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

namespace {

/// Wet, and deeper in total than the smallest depth with transport.
bool active(int ie) {
  if (g::idry_e(ie) == 1) return false;
  const int n = g::i34(ie);
  double h = 0;
  for (int j = 1; j <= n; ++j) {
    const int ip = g::elnode(j, ie);
    h += (g::eta2(ip) + g::dp(ip)) / n;
  }
  return h > dod2i_mod::h0_sed;
}

void warn(int it, int ip) {
  fio::write_list(12, "Warning (3) for it:", it, " and node: ", g::iplg(ip));
  fio::write_list(12, "dp = ", g::dp(ip));
  fio::write_list(12, "bed delta = ", dod2i_mod::bed_delta(ip));
}

void node_centred(int it) {
  using namespace dod2i_mod;
  FArray1<double> acc(g::npa), rhs(g::np);
  FArray2<double> seg(4, g::nea);
  FArray1<bool> lbc(g::npa), act(g::nea);
  // Flux through the dual segment k of every active element, from its
  // centre to the middle of the side from node k to node k + 1: it leaves
  // node k's control volume and enters node k + 1's.
  for (int ie = 1; ie <= g::nea; ++ie) {
    act(ie) = active(ie);
    if (!act(ie)) continue;
    const int n = g::i34(ie);
    const double qx = qdt_e(ie, 1), qy = qdt_e(ie, 2);
    for (int k = 1; k <= n; ++k) {
      const int a = g::elnode(k, ie), b = g::elnode(k % n + 1, ie);
      const double xm = (g::xnd(a) + g::xnd(b)) / 2, ym = (g::ynd(a) + g::ynd(b)) / 2;
      seg(k, ie) = qx * (ym - g::yctr(ie)) - qy * (xm - g::xctr(ie));
    }
  }
  // Every resident node adds up its ball in global element order, and in
  // each element its two segments in the element's order of segments, so
  // that a node on an interface gets the same balance on every partition
  // (that of one process); the other copies take the owner's.
  const resident_node_lists& nl = node_lists;
  acc = 0;
  for (int ip = 1; ip <= g::np; ++ip)
    for (int j = nl.ball_start[ip - 1]; j < nl.ball_start[ip]; ++j) {
      const int ie = nl.ball_elem[j], p = nl.ball_pos[j];
      if (!act(ie)) continue;
      if (p == 1) {
        acc(ip) -= seg(1, ie);
        acc(ip) += seg(g::i34(ie), ie);
      } else {
        acc(ip) += seg(p - 1, ie);
        acc(ip) -= seg(p, ie);
      }
    }
  m::exchange_p2d(acc);
  for (int ip = 1; ip <= g::np; ++ip) rhs(ip) = acc(ip) / (1 - poro);
  for (int ip = 1; ip <= g::npa; ++ip) lbc(ip) = bc_flag(ip) == 1;
  bed_delta = 0;
  solve_jcg(it, g::moitn0, g::mxitn0, g::rtol0, mcoefd, bed_delta, rhs, bc_val, lbc);
  m::exchange_p2d(bed_delta);
  if (nb_class != 1) return;  // the multi-class step applies bed_delta itself
  for (int ip = 1; ip <= g::npa; ++ip) {
    if (g::idry(ip) == 1) continue;
    g::dp(ip) += bed_delta(ip);
    if (std::isnan(g::dp(ip)) || bed_delta(ip) > 1) {
      warn(it, ip);
      m::parallel_abort("Dod2i: depth is NaN or strange bed_delta");
    }
  }
  m::exchange_p2d(g::dp);
}

void element_centred(int it) {
  using namespace dod2i_mod;
  FArray2<double> qside(g::nsa, 2);
  for (int k = 1; k <= 2; ++k)
    for (int is = 1; is <= g::nsa; ++is) qside(is, k) = g::dt * qtot_s(is, k);
  // Each element adds up its sides, and each resident node its ball, in
  // global-number order, so that every copy of an item gets one value.
  const resident_node_lists& nl = node_lists;
  bed_del_e = 0;
  for (int ie = 1; ie <= g::nea; ++ie) {
    if (!active(ie)) continue;
    double out = 0;
    const int* sides = &nl.elem_side[4 * static_cast<std::size_t>(ie - 1)];
    for (int j = 0; j < g::i34(ie); ++j) {
      const int is = sides[j];
      // (a, b) runs clockwise around ie, so (ya - yb, xb - xa) points out.
      int a = g::isidenode(1, is), b = g::isidenode(2, is);
      if (g::isdel(1, is) == ie) a = g::isidenode(2, is), b = g::isidenode(1, is);
      out += (g::ynd(a) - g::ynd(b)) * qside(is, 1) - (g::xnd(a) - g::xnd(b)) * qside(is, 2);
    }
    bed_del_e(ie) = out / ((1 - poro) * g::area(ie));
  }
  m::exchange_e2d(bed_del_e);
  bed_delta = 0;
  for (int ip = 1; ip <= g::np; ++ip) {
    double a = 0;
    for (int j = nl.ball_start[ip - 1]; j < nl.ball_start[ip]; ++j) {
      const int ie = nl.ball_elem[j];
      bed_delta(ip) += bed_del_e(ie) * g::area(ie);
      a += g::area(ie);
    }
    if (g::idry(ip) == 1 || bc_flag(ip) != 0) continue;
    g::dp(ip) += bed_delta(ip) / a;
    if (std::isnan(g::dp(ip)) || bed_delta(ip) > 1) {
      warn(it, ip);
      // A depth that is not a number ends the run as in the node-centred
      // update; a large area-weighted sum is only reported.
      if (std::isnan(g::dp(ip))) m::parallel_abort("Dod2i: depth is NaN or strange bed_delta");
    }
  }
  m::exchange_p2d(g::dp);
}

}  // namespace

void dod2i_morpho(int it) {
  if (dod2i_mod::imeth == 2)
    element_centred(it);
  else
    node_centred(it);
}

}  // namespace talvex
