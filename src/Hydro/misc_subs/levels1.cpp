//===-- Hydro/misc_subs/levels1.cpp - wetting and drying by moving the front -*- C++ -*-===//
/// \file
/// \brief levels1: the wet/dry state of elements is carried from the last
/// step and the front is moved element by element (drying around shallow
/// frontier nodes, wetting across the front where the far node is deep
/// enough, a last spill into elements that face inflow), copying velocity
/// profiles from the front into newly wet sides; then the flags, bottom
/// indices and level heights of nodes, elements and sides follow from the
/// element flags.
///
/// Triangles only.  Every branch that decides the number of passes or of
/// collective calls depends on reduced values only, so all processes make
/// the same exchanges in the same order.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Core/constants.h"
#include "Core/fortran_io.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/misc_subs/levels_common.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

using namespace levels_detail;

// Scratch of one call, held in the step's workspace so that a step
// allocates nothing once the sizes are known.
LevelsWorkspace& lws = step_workspace().levels;
FArray1<int>&idry2 = lws.idry2, &idry_e2 = lws.idry_e2, &idry_s2 = lws.idry_s2;
FArray1<int>& idry_e3 = lws.idry_e3;
FArray1<int>&nmark = lws.nmark, &smark = lws.smark;

void size_scratch() {
  LevelsWorkspace& lw = step_workspace().levels;
  FArray1<int>& nwet = lw.nwet;
  FArray2<double>&su_src = lw.su_src, &sv_src = lw.sv_src;
  FArray1<double>&eta_src = lw.eta_src, &raise_share = lw.raise_share;
  constexpr const char* msg = "LEVELS1: work allocation failure";
  talvex_msgp::keep_or_allocate(idry2, msg, npa);
  talvex_msgp::keep_or_allocate(idry_e2, msg, nea);
  talvex_msgp::keep_or_allocate(idry_e3, msg, nea);
  talvex_msgp::keep_or_allocate(idry_s2, msg, nsa);
  talvex_msgp::keep_or_allocate(nmark, msg, npa);
  talvex_msgp::keep_or_allocate(smark, msg, nsa);
  talvex_msgp::keep_or_allocate(nwet, msg, npa);
  talvex_msgp::keep_or_allocate(su_src, msg, nvrt, nsa);
  talvex_msgp::keep_or_allocate(sv_src, msg, nvrt, nsa);
  talvex_msgp::keep_or_allocate(eta_src, msg, npa);
  talvex_msgp::keep_or_allocate(raise_share, msg, npa);
  talvex_msgp::keep_or_allocate(lw.donor_weight, msg, npa);
  talvex_msgp::keep_or_allocate(lw.level, msg, npa);
  talvex_msgp::keep_or_allocate(lw.raise_kind, msg, npa);
}

inline bool dry_by_depth(int i) { return eta2(i) + dp(i) <= h0; }

// The reduction `op` of one integer over all processes.
int reduce_global(int local, MPI_Op op) {
  if (talvex_msgp::nproc == 1) return local;
  int g = 0;
  talvex_msgp::check_mpi(MPI_Allreduce(&local, &g, 1, MPI_INT, op, talvex_msgp::comm),
                         "levels1: allreduce");
  return g;
}

bool any_global(bool local) { return reduce_global(local ? 1 : 0, MPI_LOR) != 0; }
bool all_global(bool local) { return reduce_global(local ? 1 : 0, MPI_LAND) != 0; }
int sum_global(int local) { return reduce_global(local, MPI_SUM); }

// Every held element of the ball of node i dries.
void dry_ball(int i) {
  for (int l = 1; l <= nne(i); ++l) {
    const int ie = indel(l, i);
    if (ie > 0) idry_e2(ie) = 1;
  }
}

// Ghost copies of the side velocities take their owners' values.
void exchange_side_velocities(const char* alloc_msg) {
  FArray3<double>& buf = step_workspace().levels.side_uv;
  talvex_msgp::keep_or_allocate(buf, alloc_msg, 2, nvrt, nsa);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      buf(1, k, j) = su2(k, j);
      buf(2, k, j) = sv2(k, j);
    }
  talvex_msgp::exchange_s3d_2(buf);
  for (int j = 1; j <= nsa; ++j)
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, j) = buf(1, k, j);
      sv2(k, j) = buf(2, k, j);
    }
}

// A copied velocity profile: side `to` receives the column of side `from`
// for the element `elem` wetted from its frontier node `node` (global
// numbers, which fix the order of the sum).
using Contribution = LevelsWorkspace::Contribution;
std::vector<Contribution>& contribs = lws.contribs;

// Records that resident side `to` receives the column of side `from` as it
// stood at the start of the pass.  Ghost sides are left to the exchange
// that follows every pass that wetted an element: the owner of a side holds
// both its elements and every frontier node on it, so it sees all the
// side's contributions.
void contribute(int to, int from, int ie, int nd) {
  if (to <= ns) contribs.push_back({to, ielg(ie), iplg(nd), from});
}

// Every resident side that received contributions takes their mean, summed
// in ascending global element and node number so that the result does not
// depend on the partition; true when there was any.
bool average_contributions() {
  LevelsWorkspace& lw = step_workspace().levels;
  const FArray2<double>&su_src = lw.su_src, &sv_src = lw.sv_src;
  std::sort(contribs.begin(), contribs.end(), [](const Contribution& a, const Contribution& b) {
    if (a.to != b.to) return a.to < b.to;
    if (a.elem != b.elem) return a.elem < b.elem;
    if (a.node != b.node) return a.node < b.node;
    return islg(a.from) < islg(b.from);
  });
  for (std::size_t b = 0; b < contribs.size();) {
    const int j = contribs[b].to;
    std::size_t e = b;
    // The first contribution replaces the side's values, later ones add.
    const int f0 = contribs[b].from;
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = su_src(k, f0), sv2(k, j) = sv_src(k, f0);
    for (++e; e < contribs.size() && contribs[e].to == j; ++e) {
      const int f = contribs[e].from;
      for (int k = 1; k <= nvrt; ++k) su2(k, j) += su_src(k, f), sv2(k, j) += sv_src(k, f);
    }
    const double c = static_cast<double>(e - b);
    for (int k = 1; k <= nvrt; ++k) su2(k, j) /= c, sv2(k, j) /= c;
    b = e;
  }
  const bool any = !contribs.empty();
  contribs.clear();
  return any;
}

// Frontier node of side j in its dry element ie: the element's node off j.
// A node that is not a vertex of ie off the side means the front lists are
// corrupt: the front is dumped to the warning file and the run ends.
int frontier_node(int j, int ie, int npass, int it, int iths) {
  const int na = isidenode(1, j), nb = isidenode(2, j);
  const int nd = elnode(1, ie) + elnode(2, ie) + elnode(3, ie) - na - nb;
  const int pos = lindex(nd, ie);
  if (nd != na && nd != nb && pos != 0) return nd;

  fio::write_list(12, "LEVELS1: fatal error message");
  for (int s = 1; s <= ns; ++s) {
    if (smark(s) == 0) continue;
    const int e1 = isdel(1, s), e2 = isdel(2, s);
    fio::write_list(12, s, iplg(isidenode(1, s)), iplg(isidenode(2, s)));
    if (e1 > 0 && e2 > 0)
      fio::write_list(12, s, ielg(e1), ielg(e2), idry_e2(e1), idry_e2(e2), idry_e(e1),
                      idry_e(e2));
  }
  for (int e = 1; e <= nea; ++e) fio::write_list(12, e, idry_e2(e), idry_e(e));
  // The sum may fall outside the local nodes; it then has no global number.
  const int gnd = (nd >= 1 && nd <= npa) ? iplg(nd) : 0;
  abort_with("Frontier node outside, or on the interface:", pos, gnd, iplg(na), iplg(nb), npass,
             it, iths);
  return 0;
}

// The dry element of a listed side whose other element is wet, 0 when both
// are wet or both dry.  Aborts on a grid-boundary side.
int dry_element_of(int j, const char* bnd_msg) {
  const int e1 = isdel(1, j), e2 = isdel(2, j);
  if (e1 == 0 || e2 == 0)
    abort_with(bnd_msg, e1, e2, iplg(isidenode(1, j)), iplg(isidenode(2, j)));
  if (idry_e2(e1) + idry_e2(e2) != 1) return 0;
  return idry_e2(e1) == 1 ? e1 : e2;
}

enum class PassState { changed, unchanged, final_done };

// One normal pass: dry around shallow nodes of the front, then wet the dry
// element across each front side whose far node is deep enough.  Returns
// true when an element was wetted here.
bool normal_pass(PassState& state, int npass, int it, int iths) {
  const std::vector<int>& slist = step_workspace().levels.slist;
  state = PassState::unchanged;
  for (int j : slist)
    for (int l = 1; l <= 2; ++l) {
      const int n = isidenode(l, j);
      if (dry_by_depth(n)) {
        dry_ball(n);
        state = PassState::changed;
      }
    }
  talvex_msgp::exchange_e2di(idry_e2);
  contribs.clear();

  bool wetted = false;
  for (int j : slist) {
    if (isdel(1, j) < 0 || isdel(2, j) < 0) continue;
    const int ie = dry_element_of(j, "LEVELS1: bnd side:");
    if (ie == 0) continue;
    const int nd = frontier_node(j, ie, npass, it, iths);
    if (dry_by_depth(nd)) continue;
    for (int m = 1; m <= 3; ++m) {
      const int n = elnode(m, ie);
      if (dry_by_depth(n)) abort_with("Failed to wet element (13):", ielg(ie), iplg(n), iplg(nd));
    }
    idry_e2(ie) = 0;
    wetted = true;
    state = PassState::changed;
    const int pos = lindex(nd, ie);
    for (int q = 1; q <= 2; ++q) {
      const int r = elside(nx(pos, q), ie);
      if (smark(r) == 0) contribute(r, j, ie, nd);
    }
  }
  average_contributions();
  return wetted;
}

// Surface flow into element e through its side opposite position p (m/s,
// positive inwards), from the profiles at the start of the pass.
double inflow_speed(int e, int p) {
  LevelsWorkspace& lw = step_workspace().levels;
  const int s = elside(p, e);
  return -(lw.su_src(nvrt, s) * snx(s) + lw.sv_src(nvrt, s) * sny(s)) * ssign(p, e);
}

// Whether the front side opposite position p of element e lets water in
// towards the node at p: the surface flow through the side enters e, and
// the higher elevation on the side stands more than h0 above that node's
// bed (values at the start of the final pass).
bool inflow_trigger(int e, int p) {
  const FArray1<double>& eta_src = step_workspace().levels.eta_src;
  const int s = elside(p, e);
  if (smark(s) == 0) return false;
  const double etamax = std::max(eta_src(isidenode(1, s)), eta_src(isidenode(2, s)));
  return inflow_speed(e, p) > 0 && h0 < etamax + dp(elnode(p, e));
}

// How far, in heights of element e across its side opposite position p,
// water entering through that side can run over dry land within a step:
// the surface flow through the side plus 2 sqrt(g H), the speed of a
// bore released onto a dry bed from the depth H of the deeper node of the
// side (values at the start of the pass).
double reach(int e, int p) {
  const FArray1<double>& eta_src = step_workspace().levels.eta_src;
  const int s = elside(p, e), a = isidenode(1, s), b = isidenode(2, s);
  const double depth = std::max({eta_src(a) + dp(a), eta_src(b) + dp(b), 0.0});
  const double speed = inflow_speed(e, p) + 2 * std::sqrt(kGrav * depth);
  return speed * dt * distj(s) / (2 * area(e));
}

// Whether node d can share its water with the frontier node nd across a
// front side: d is not a frontier node itself, holds more than 2 h0 and
// stands more than 2 h0 above nd's bed (values at the start of the pass).
bool can_give(int d, int nd) {
  const FArray1<double>& eta_src = step_workspace().levels.eta_src;
  return nmark(d) == 0 && eta_src(d) + dp(d) > 2 * h0 && eta_src(d) + dp(nd) > 2 * h0;
}

// Local numbers of the nodes in `out` in ascending global number, each once.
void sort_by_global_number(std::vector<int>& out) {
  std::sort(out.begin(), out.end(), [](int a, int b) { return iplg(a) < iplg(b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Frontier nodes (nmark; local numbers, ascending global number) that
// resident node d can level with: nodes of its ball whose front side
// through d lets water in.
void levelling_partners(int d, std::vector<int>& out) {
  out.clear();
  for (int l = 1; l <= nne(d); ++l) {
    const int e = indel(l, d);
    if (e <= 0) continue;
    for (int p = 1; p <= 3; ++p) {
      const int nd = elnode(p, e);
      if (nd != d && nmark(nd) != 0 && inflow_trigger(e, p) && can_give(d, nd))
        out.push_back(nd);
    }
  }
  sort_by_global_number(out);
}

// Donors (local numbers, ascending global number) that resident frontier
// node nd can level with: the nodes of its front sides that let water in.
void levelling_donors(int nd, std::vector<int>& out) {
  out.clear();
  for (int m = 1; m <= nne(nd); ++m) {
    const int e = indel(m, nd), p = iself(m, nd);
    if (e <= 0 || !inflow_trigger(e, p)) continue;
    for (int q = 1; q <= 3; ++q) {
      const int d = elnode(q, e);
      if (d != nd && can_give(d, nd)) out.push_back(d);
    }
  }
  sort_by_global_number(out);
}

// How each frontier node (nmark) is raised.  A node whose donors hold
// enough water is levelled with them: it and its donors end at a common
// surface that keeps their volume, so the water that the front has piled
// into the last wet nodes moves on to the land it covers (a node raised to
// a mere 2 h0 beside a full donor leaves a step in the surface that the
// next solve releases as a grid-scale wave).  A donor shared by n frontier
// nodes levels with each of them over 1/n of its ball third, so it ends at
// the mean of their levels.  Otherwise the node is raised to 2 h0, but only
// in the first final pass of a step: a later pass moves the front only by
// levelling, so the front stops where the spilled surface meets the bed.
// The k-th final pass of a step moves the front on only where water
// entering through a front side of the node can run more than k - 1
// element heights within the step (reach), so that a film does not spread
// over flat land faster than water can flow onto a dry bed.
// Decided at resident nodes from the state at the start of the pass;
// ghost nodes take their owner's decision.
void choose_raises(int nfinal) {
  LevelsWorkspace& lw = step_workspace().levels;
  const FArray1<double>& eta_src = lw.eta_src;
  FArray1<double>&weight = lw.donor_weight, &level = lw.level;
  FArray1<int>& kind = lw.raise_kind;
  std::vector<int> list;
  weight = 0.0;
  for (int d = 1; d <= np; ++d) {
    levelling_partners(d, list);
    if (!list.empty()) weight(d) = ball_area(d) / 3 / static_cast<double>(list.size());
  }
  talvex_msgp::exchange_p2d(weight);

  kind = 0;
  level = 0.0;
  for (int nd = 1; nd <= np; ++nd) {
    if (nmark(nd) == 0) continue;
    levelling_donors(nd, list);
    const double own = ball_area(nd) / 3;
    double num = eta_src(nd) * own, den = own;
    for (int d : list) num += eta_src(d) * weight(d), den += weight(d);
    const double lev = num / den;
    bool ok = !list.empty() && lev + dp(nd) > 2 * h0;
    for (int d : list) ok = ok && lev + dp(d) > 2 * h0;
    double far = 0;
    for (int m = 1; m <= nne(nd); ++m) {
      const int e = indel(m, nd), p = iself(m, nd);
      if (e > 0 && inflow_trigger(e, p)) far = std::max(far, reach(e, p));
    }
    if (ok && (nfinal == 1 || far > nfinal - 1)) {
      kind(nd) = 2;
      level(nd) = lev;
    } else if (nfinal == 1) {
      kind(nd) = 1;
    }
  }
  talvex_msgp::exchange_p2di(kind);
  talvex_msgp::exchange_p2d(level);
}

// Raised frontier nodes take their water from the nodes of the front sides
// that let it in, so the raise keeps the volume.  A node raised to 2 h0 by
// dz with c such sides takes dz * ball_area / 3 / (2 c) from each of the
// two nodes of each side; a levelled node takes from each donor d the water
// above their common level over d's share of its ball third.  The owner of
// a raised node computes its share; each resident donor sums the shares it
// gives in ascending global element and node number and lowers its
// elevation by that volume over a third of its ball area.  Ghost donors
// take their owners' values in the exchange that follows.
void take_raised_water() {
  LevelsWorkspace& lw = step_workspace().levels;
  const FArray1<double>& eta_src = lw.eta_src;
  const FArray1<double>&weight = lw.donor_weight, &level = lw.level;
  const FArray1<int>& kind = lw.raise_kind;
  FArray1<double>& raise_share = lw.raise_share;
  raise_share = 0.0;
  for (int nd = 1; nd <= np; ++nd) {
    if (kind(nd) != 1) continue;
    int c = 0;
    for (int m = 1; m <= nne(nd); ++m)
      if (indel(m, nd) > 0 && inflow_trigger(indel(m, nd), iself(m, nd))) ++c;
    const double dz = eta2(nd) - eta_src(nd);
    if (c > 0 && dz > 0) raise_share(nd) = dz * ball_area(nd) / 3 / (2 * c);
  }
  talvex_msgp::exchange_p2d(raise_share);

  struct Gift {
    int elem, node;  // elem 0: a levelled node's one share
    double volume;
  };
  std::vector<Gift> gifts;
  std::vector<int> partners;
  for (int d = 1; d <= np; ++d) {
    gifts.clear();
    for (int l = 1; l <= nne(d); ++l) {
      const int e = indel(l, d);
      if (e <= 0) continue;
      for (int p = 1; p <= 3; ++p) {
        const int nd = elnode(p, e);
        if (nd == d || kind(nd) != 1 || raise_share(nd) == 0) continue;
        if (inflow_trigger(e, p)) gifts.push_back({ielg(e), iplg(nd), raise_share(nd)});
      }
    }
    if (weight(d) > 0) {
      levelling_partners(d, partners);
      for (int nd : partners)
        if (kind(nd) == 2) gifts.push_back({0, iplg(nd), (eta_src(d) - level(nd)) * weight(d)});
    }
    if (gifts.empty()) continue;
    std::sort(gifts.begin(), gifts.end(), [](const Gift& a, const Gift& b) {
      return a.elem != b.elem ? a.elem < b.elem : a.node < b.node;
    });
    double v = 0;
    for (const Gift& g : gifts) v += g.volume;
    eta2(d) -= v / (ball_area(d) / 3);
  }
}

// The final pass: a frontier node that faces inflow through a front side is
// raised (levelled with its donors, or to 2 h0: choose_raises), and every
// element of its ball across a front side is wetted from that side.  The
// raised water comes from the nodes of those front sides
// (take_raised_water).
//
// A frontier node is a node with a dry element in its ball whose side
// opposite the node is on the front.  Each decision is taken where the
// whole ball is held, at resident nodes, from the state at the start of the
// pass, so every process that holds a node decides alike whatever the order
// of its loops; ghost nodes take their owner's decision.
bool final_pass(PassState& state, int npass, int it, int iths, int nfinal) {
  LevelsWorkspace& lw = step_workspace().levels;
  const std::vector<int>& slist = lw.slist;
  FArray1<double>& eta_src = lw.eta_src;
  const FArray1<int>& kind = lw.raise_kind;
  const FArray1<double>& level = lw.level;
  if (talvex_msgp::myrank == 0) fio::write_list(16, "doing final extrapolation in levels1...");
  contribs.clear();
  // The listed front sides must be sound (the same checks as a normal pass).
  for (int j : slist) {
    if (isdel(1, j) < 0 || isdel(2, j) < 0) continue;
    const int ie = dry_element_of(j, "LEVELS1: bnd side (2):");
    if (ie != 0) frontier_node(j, ie, npass, it, iths);
  }
  std::copy(eta2.begin(), eta2.end(), eta_src.begin());

  // Trigger search at resident frontier nodes.
  nmark = 0;
  for (int nd = 1; nd <= np; ++nd) {
    bool frontier = false, trigger = false;
    for (int m = 1; m <= nne(nd); ++m) {
      const int e = indel(m, nd);
      if (e <= 0) continue;
      const int p = iself(m, nd);
      if (smark(elside(p, e)) == 0) continue;
      if (idry_e2(e) == 1) frontier = true;
      if (inflow_trigger(e, p)) trigger = true;
    }
    if (frontier && trigger) nmark(nd) = 1;
  }
  talvex_msgp::exchange_p2di(nmark);
  choose_raises(nfinal);

  // Raised nodes, then the elements wetted across the front from them.
  for (int i = 1; i <= npa; ++i) {
    if (kind(i) == 1) eta2(i) = std::max(eta2(i), 2 * h0 - dp(i));
    if (kind(i) == 2) eta2(i) = level(i);
  }
  for (int e = 1; e <= nea; ++e)
    for (int p = 1; p <= 3; ++p) {
      const int nd = elnode(p, e), s = elside(p, e);
      if (kind(nd) == 0 || smark(s) == 0) continue;
      for (int q = 1; q <= 3; ++q)
        if (dry_by_depth(elnode(q, e)))
          abort_with("LEVELS1: Failed to wet element:", ielg(e), iplg(nd));
      idry_e2(e) = 0;
      for (int q = 1; q <= 2; ++q) contribute(elside(nx(p, q), e), s, e, nd);
    }
  take_raised_water();
  talvex_msgp::exchange_e2di(idry_e2);
  talvex_msgp::exchange_p2d(eta2);
  const bool wetted = average_contributions();
  state = PassState::final_done;
  return wetted;
}

// Steps common to both kinds of pass: ghost refresh after wetting, wetting
// of dry elements enclosed by water, and velocities for sides between
// elements that were both dry.
void after_pass(bool wetted) {
  LevelsWorkspace& lw = step_workspace().levels;
  FArray1<int>& nwet = lw.nwet;
  std::vector<double>& col = lw.col;
  if (any_global(wetted)) {
    talvex_msgp::exchange_e2di(idry_e2);
    exchange_side_velocities("Levels1: fail to allocate (9)");
  }

  nwet = 1;
  for (int ie = 1; ie <= nea; ++ie)
    if (idry_e2(ie) == 0)
      for (int m = 1; m <= 3; ++m) nwet(elnode(m, ie)) = 0;
  talvex_msgp::exchange_p2di(nwet);
  for (int ie = 1; ie <= nea; ++ie) {
    int f = 0;
    for (int m = 1; m <= 3; ++m) f = std::max(f, nwet(elnode(m, ie)));
    idry_e3(ie) = f;
  }

  bool set_side = false;
  for (int j = 1; j <= ns; ++j) {
    const int e1 = isdel(1, j), e2 = isdel(2, j);
    if (e1 <= 0 || idry_e2(e1) != 1) continue;
    if (e2 < 0 || (e2 > 0 && idry_e2(e2) != 1)) continue;
    if (idry_e3(e1) != 0 && (e2 == 0 || idry_e3(e2) != 0)) continue;
    // Mean over the sides of the one or two elements that touch water.
    col.assign(2 * static_cast<std::size_t>(nvrt), 0.0);
    int cnt = 0;
    for (int l = 1; l <= 2; ++l) {
      const int e = isdel(l, j);
      if (e <= 0) continue;
      for (int m = 1; m <= 3; ++m) {
        const int s = elside(m, e);
        const int a = isdel(1, s), b = isdel(2, s);
        if (!((a > 0 && idry_e2(a) == 0) || (b > 0 && idry_e2(b) == 0))) continue;
        for (int k = 1; k <= nvrt; ++k) col[2 * (k - 1)] += su2(k, s), col[2 * k - 1] += sv2(k, s);
        ++cnt;
      }
    }
    if (cnt == 0) continue;
    for (int k = 1; k <= nvrt; ++k) su2(k, j) = col[2 * (k - 1)] / cnt, sv2(k, j) = col[2 * k - 1] / cnt;
    set_side = true;
  }

  std::copy(idry_e3.begin(), idry_e3.end(), idry_e2.begin());
  if (any_global(set_side)) exchange_side_velocities("Levels1: fail to allocate (8)");
  talvex_msgp::parallel_barrier();
}

// The last pass after which a final pass may still hand on to more passes.
constexpr int kLastSpillPass = 50;

// Moves the front until it settles: returns the number of passes made.
int move_front(int it, int iths) {
  LevelsWorkspace& lw = step_workspace().levels;
  std::vector<int>& slist = lw.slist;
  FArray2<double>&su_src = lw.su_src, &sv_src = lw.sv_src;
  for (int i = 1; i <= np; ++i)
    if (dry_by_depth(i)) dry_ball(i);
  talvex_msgp::exchange_e2di(idry_e2);

  int npass = 1;
  PassState state = PassState::changed;
  int nfinal = 0;  // final passes made in this step
  for (;;) {
    nmark = 0;
    smark = 0;
    for (int j = 1; j <= ns; ++j) {
      const int e1 = isdel(1, j), e2 = isdel(2, j);
      if (e1 <= 0 || e2 <= 0 || idry_e2(e1) + idry_e2(e2) != 1) continue;
      smark(j) = 1;
      nmark(isidenode(1, j)) = 1;
      nmark(isidenode(2, j)) = 1;
    }
    talvex_msgp::exchange_p2di(nmark);
    talvex_msgp::exchange_s2di(smark);
    slist.clear();
    for (int j = 1; j <= nsa; ++j)
      if (smark(j) != 0) slist.push_back(j);
    if (sum_global(static_cast<int>(slist.size())) == 0) break;

    const bool final = all_global(state == PassState::unchanged);
    // Sources of copied profiles are read as they stood at the start of the
    // pass, so a side that has just received a partial sum is never copied.
    su_src = su2;
    sv_src = sv2;
    const bool wetted = final ? final_pass(state, npass, it, iths, ++nfinal)
                              : normal_pass(state, npass, it, iths);
    after_pass(wetted);
    // A final pass that wetted elements lets the front move on within the
    // step: the wetted nodes' own front sides are examined by further
    // passes, so the front advances as far as the water spills, not one
    // node a step.  The passes stop well before the limit of the iteration.
    if (final) {
      if (!any_global(wetted) || npass >= kLastSpillPass) break;
      state = PassState::changed;
    }
    if (++npass > 100) parallel_abort("LEVELS1: Too many iterations in wet/dry");
  }
  // The pass count is recorded once a step, and only when the front was
  // iterated, so a run without a front writes nothing here.
  if (talvex_msgp::myrank == 0 && npass > 1) {
    fio::write_list(16, "see fort.7 for # of iterations used in LEVELS1...");
    fio::write_list(7, it, npass);
  }
  return npass;
}

}  // namespace

void levels1(int iths, int it) {
  size_scratch();
  const bool first = it == iths;

  // Start: at the first call the depth rule alone decides the elements.
  if (first) {
    for (int ie = 1; ie <= nea; ++ie) {
      int f = 0;
      for (int m = 1; m <= 3; ++m) f = std::max(f, dry_by_depth(elnode(m, ie)) ? 1 : 0);
      idry_e(ie) = f;
    }
  }
  std::copy(idry_e.begin(), idry_e.end(), idry_e2.begin());
  if (!first) move_front(it, iths);

  // 1. No wet element keeps a node that is dry by depth.
  for (int i = 1; i <= np; ++i)
    if (dry_by_depth(i)) dry_ball(i);
  talvex_msgp::exchange_e2di(idry_e2);

  // 2. Nodes and sides are wet when they belong to a wet element.
  idry2 = 1;
  idry_s2 = 1;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e2(ie) != 0) continue;
    for (int m = 1; m <= 3; ++m) {
      idry2(elnode(m, ie)) = 0;
      idry_s2(elside(m, ie)) = 0;
    }
  }
  talvex_msgp::exchange_p2di(idry2);
  talvex_msgp::exchange_s2di(idry_s2);

  // 3, 4. Dry sides hold no flow; dry nodes next to water give theirs to it.
  for (int j = 1; j <= nsa; ++j)
    if (idry_s2(j) == 1)
      for (int k = 1; k <= nvrt; ++k) su2(k, j) = sv2(k, j) = 0;
  drain_dry_nodes(idry2, false);

  // 5. Node levels.  A dry node on the hybrid grid must lie in the S-levels
  //    (only dry nodes are tested: a deep wet node is valid).
  for (int i = 1; i <= npa; ++i) {
    if (idry2(i) == 1) {
      if (ivcor == 2 && eta2(i) <= h0 - h_s) abort_with("Deep depth dry:", iplg(i));
      if (ivcor != 1) kbp(i) = 0;
    } else {
      zcoor(1, i, kbp(i), znl.col(i));
    }
  }

  // 6. Element levels.
  kbe = 0;
  for (int ie = 1; ie <= nea; ++ie) {
    if (idry_e2(ie) != 0) continue;
    for (int m = 1; m <= 3; ++m)
      if (idry2(elnode(m, ie)) != 0) {
        std::vector<int> g, f;
        for (int q = 1; q <= 3; ++q) g.push_back(iplg(elnode(q, ie)));
        for (int q = 1; q <= 3; ++q) f.push_back(idry2(elnode(q, ie)));
        abort_with("level1: Element-node inconsistency (0):", ielg(ie), idry_e(ie), g, f);
      }
    element_levels(ie, 3, "Weird element (1):");
  }

  // 7. Side levels.
  side_levels(it, idry2, idry_s2, idry_e2, "Side-node inconsistency:", "Weird side (0):",
              "Weird side (1):");

  // 8. Newly wet nodes start from rest and take the tracers of their
  //    neighbours that were wet before.
  const bool prwt_xchng = !first && extrapolate_new_wet_nodes(idry2, true);

  // 9. The values of newly wet nodes travel to their ghost copies.
  if (talvex_msgp::nproc > 1) {
    int lp = prwt_xchng ? 1 : 0, gp = 0;
    talvex_msgp::check_mpi(MPI_Allreduce(&lp, &gp, 1, MPI_INT, MPI_LOR, talvex_msgp::comm),
                           "levels1: allreduce prwt_xchng_gb");
    if (gp != 0) {
      FArray3<double>& swild = step_workspace().levels.swild1;
      size_swild(swild, npa);
      exchange_node_values(swild);
    }
  }

  // 10. The new state replaces the old.
  commit_flags(idry2, idry_s2, idry_e2);
}

}  // namespace talvex
