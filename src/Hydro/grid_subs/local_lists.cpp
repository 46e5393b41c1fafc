//===-- Hydro/grid_subs/local_lists.cpp - global-to-local lists and connectivity -*- C++ -*-===//
/// \file
/// \brief Phases 2 and 3 of aquire_hgrid: which items every rank holds, their
/// local numbers, the global-to-local lists, the ghost tiers and the local
/// connectivity.
///
/// Every process computes the lists of all ranks from the whole-grid tables
/// and iegrpv, so it knows the local number of every resident item on every
/// other rank; no message is needed to agree on them.  Nothing here assumes
/// that iegrpv came from the partitioner: any owner table with ranks in
/// 0..nproc-1 gives a consistent local grid, including ranks without
/// elements.
#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_subs/local_grid.h"

namespace talvex {

namespace fio = talvex::fio;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

template <class A, class... E>
void alloc(A& a, const char* what, E... ext) {
  talvex_msgp::allocate_or_abort(a, what, ext...);
}

llist_type* new_entry(int rank, int id, llist_type* next) {
  try {
    return new llist_type{rank, id, next};
  } catch (const std::bad_alloc&) {
    parallel_abort("AQUIRE_HGRID: list entry allocation failure");
  }
}

/// Records that the item of list `head` is resident on rank r, numbering it
/// on r when r has not reached it before.
void add_rank(llist_type& head, int r, std::vector<int>& count) {
  if (head.id == 0) {
    head.rank = r;
    head.id = ++count[r];
    return;
  }
  llist_type* p = &head;
  for (;;) {
    if (p->rank == r) return;
    if (!p->next) break;
    p = p->next;
  }
  p->next = new_entry(r, ++count[r], nullptr);
}

/// Puts the entry (rank, id) in front of the list: the old head moves into a
/// new entry behind it.
void push_front(llist_type& head, int rank, int id) {
  llist_type* e = new_entry(head.rank, head.id, head.next);
  head.rank = rank;
  head.id = id;
  head.next = e;
}

void release_if_allocated(talvex_glbl::FArray1<llist_type>& l) {
  if (l.allocated()) release_gl(static_cast<int>(l.size()), l);
}

}  // namespace

// ---------------------------------------------------------------------------
// List routines
// ---------------------------------------------------------------------------

void release_llist(llist_type*& llentry) {
  // Iterative, so that a long chain cannot exhaust the stack.
  llist_type* p = llentry;
  while (p) {
    llist_type* nx = p->next;
    delete p;
    p = nx;
  }
  llentry = nullptr;
}

void release_gl(int n, talvex_glbl::FArray1<llist_type>& gl_ll) {
  if (!gl_ll.allocated()) parallel_abort("RELEASE_GL: list not allocated");
  for (int i = 1; i <= n; ++i) release_llist(gl_ll(i).next);
  gl_ll.deallocate();
}

void swap_llrank(int n, talvex_glbl::FArray1<llist_type>& ll) {
  const int me = talvex_msgp::myrank;
  for (int i = 1; i <= n; ++i) {
    llist_type& h = ll(i);
    if (h.rank == me) continue;
    for (llist_type* p = h.next; p; p = p->next) {
      if (p->rank == me) {
        std::swap(h.rank, p->rank);
        std::swap(h.id, p->id);
        break;
      }
    }
  }
}

void sort_llrank(int n, talvex_glbl::FArray1<llist_type>& ll) {
  // One growing buffer, reused for every list: a list may have any length.
  static std::vector<std::pair<int, int>> buf;
  for (int i = 1; i <= n; ++i) {
    llist_type* first = ll(i).next;
    if (!first || !first->next) continue;
    buf.clear();
    for (llist_type* p = first; p; p = p->next) buf.emplace_back(p->rank, p->id);
    std::sort(buf.begin(), buf.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t k = 0;
    for (llist_type* p = first; p; p = p->next, ++k) {
      p->rank = buf[k].first;
      p->id = buf[k].second;
    }
  }
}

// ---------------------------------------------------------------------------
// Steps 1-8: lists, first ghost tier, maps, connectivity
// ---------------------------------------------------------------------------

void hgrid_build_lists() {
  using namespace talvex_glbl;
  const int me = talvex_msgp::myrank;
  const int nproc = talvex_msgp::nproc;

  // 1. Release the lists of an earlier call; allocate empty heads.
  release_if_allocated(iegl);
  release_if_allocated(ipgl);
  release_if_allocated(isgl);
  alloc(iegl, "AQUIRE_HGRID: iegl allocation failure", ne_global);
  alloc(ipgl, "AQUIRE_HGRID: ipgl allocation failure", np_global);
  alloc(isgl, "AQUIRE_HGRID: isgl allocation failure", ns_global);
  alloc(iegl2, "AQUIRE_HGRID: iegl2 allocation failure", 2, ne_global);
  std::vector<int> neproc(nproc, 0), npproc(nproc, 0), nsproc(nproc, 0);

  // The second tier is filled by the full call only.
  neg2 = 0;
  npg2 = nsg2 = 0;

  std::vector<int> ieg, ipg, isg;
  if (nproc == 1) {
    // 2. One process: every item is resident under its global number.
    for (int i = 1; i <= ne_global; ++i) iegl(i) = llist_type{0, i, nullptr};
    for (int i = 1; i <= np_global; ++i) ipgl(i) = llist_type{0, i, nullptr};
    for (int i = 1; i <= ns_global; ++i) isgl(i) = llist_type{0, i, nullptr};
    ne = ne_global;
    np = np_global;
    ns = ns_global;
  } else {
    // 3. Sweep the elements: each owner numbers its elements in ascending
    // global order and its nodes and sides as its elements first reach them.
    if (!iegrpv.allocated() || static_cast<int>(iegrpv.size()) < ne_global)
      parallel_abort("AQUIRE_HGRID: iegrpv not set for every element");
    for (int ie = 1; ie <= ne_global; ++ie) {
      const int r = iegrpv(ie);
      if (r < 0 || r >= nproc)
        abort_with("AQUIRE_HGRID: owner of element " + std::to_string(ie) + " is rank " +
                   std::to_string(r) + ", outside 0.." + std::to_string(nproc - 1));
      iegl(ie) = llist_type{r, ++neproc[r], nullptr};
      const int n = i34gb(ie);
      for (int j = 1; j <= n; ++j) add_rank(ipgl(nmgb(j, ie)), r, npproc);
      for (int j = 1; j <= n; ++j) add_rank(isgl(jsgb(j, ie)), r, nsproc);
    }
    swap_llrank(np_global, ipgl);
    sort_llrank(np_global, ipgl);
    swap_llrank(ns_global, isgl);
    sort_llrank(ns_global, isgl);
    ne = neproc[me];
    np = npproc[me];
    ns = nsproc[me];

    // 4. First ghost tier: the other ranks' elements that touch a node
    // resident here, then their nodes and sides not resident here.
    long m = 0;
    for (int ip = 1; ip <= np_global; ++ip)
      if (held_here(ipgl(ip)) && ipgl(ip).next) ++m;
    const long ieg_max = static_cast<long>(mnei) * m;
    for (int ie = 1; ie <= ne_global; ++ie) {
      if (iegrpv(ie) == me) continue;
      const int n = i34gb(ie);
      bool touches = false;
      for (int j = 1; j <= n && !touches; ++j) touches = held_here(ipgl(nmgb(j, ie)));
      if (!touches) continue;
      ieg.push_back(ie);
      if (static_cast<long>(ieg.size()) > ieg_max) abort_with("Overflow in ieg:", ieg_max);
    }
    neg = static_cast<int>(ieg.size());
    const long ig_max = 4L * neg;
    std::vector<char> seen(static_cast<std::size_t>(std::max(np_global, ns_global)) + 1, 0);
    for (int ie : ieg)
      for (int j = 1; j <= i34gb(ie); ++j) {
        const int ip = nmgb(j, ie);
        if (held_here(ipgl(ip)) || seen[ip]) continue;
        seen[ip] = 1;
        ipg.push_back(ip);
        if (static_cast<long>(ipg.size()) > ig_max) abort_with("Overflow in ipg:", ig_max);
      }
    std::fill(seen.begin(), seen.end(), 0);
    for (int ie : ieg)
      for (int j = 1; j <= i34gb(ie); ++j) {
        const int is = jsgb(j, ie);
        if (held_here(isgl(is)) || seen[is]) continue;
        seen[is] = 1;
        isg.push_back(is);
        if (static_cast<long>(isg.size()) > ig_max) abort_with("Overflow in isg:", ig_max);
      }
  }
  neg = static_cast<int>(ieg.size());
  npg = static_cast<int>(ipg.size());
  nsg = static_cast<int>(isg.size());
  nea = ne + neg;
  npa = np + npg;
  nsa = ns + nsg;
  nea2 = nea;
  npa2 = npa;
  nsa2 = nsa;

  // 5. Local-to-global maps; ghosts get the numbers after the residents and
  // their own entry in front of their lists.
  alloc(ielg, "AQUIRE_HGRID: ielg allocation failure", nea);
  alloc(iplg, "AQUIRE_HGRID: iplg allocation failure", npa);
  alloc(islg, "AQUIRE_HGRID: islg allocation failure", nsa);
  for (int i = 1; i <= ne_global; ++i)
    if (held_here(iegl(i))) ielg(iegl(i).id) = i;
  for (int i = 1; i <= np_global; ++i)
    if (held_here(ipgl(i))) iplg(ipgl(i).id) = i;
  for (int i = 1; i <= ns_global; ++i)
    if (held_here(isgl(i))) islg(isgl(i).id) = i;
  for (int k = 1; k <= neg; ++k) {
    ielg(ne + k) = ieg[k - 1];
    push_front(iegl(ieg[k - 1]), me, ne + k);
  }
  for (int k = 1; k <= npg; ++k) {
    iplg(np + k) = ipg[k - 1];
    push_front(ipgl(ipg[k - 1]), me, np + k);
  }
  for (int k = 1; k <= nsg; ++k) {
    islg(ns + k) = isg[k - 1];
    push_front(isgl(isg[k - 1]), me, ns + k);
  }

  // 6. Element connectivity.
  alloc(i34, "AQUIRE_HGRID: i34 allocation failure", nea);
  alloc(elnode, "AQUIRE_HGRID: elnode allocation failure", 4, nea);
  alloc(elside, "AQUIRE_HGRID: elside (element-side table) allocation failure", 4, nea);
  alloc(ic3, "AQUIRE_HGRID: ic3 allocation failure", 4, nea);
  for (int ie = 1; ie <= nea; ++ie) {
    const int g = ielg(ie);
    const int n = i34gb(g);
    i34(ie) = n;
    for (int j = 1; j <= n; ++j) {
      elnode(j, ie) = ipgl(nmgb(j, g)).id;
      elside(j, ie) = isgl(jsgb(j, g)).id;
      const int ic = ic3gb(j, g);
      ic3(j, ie) = ic == 0 ? 0 : (held_here(iegl(ic)) ? iegl(ic).id : -ic);
    }
  }

  // 7. Node balls in counter-clockwise order.
  alloc(nne, "AQUIRE_HGRID: nne allocation failure", npa);
  alloc(indel, "AQUIRE_HGRID: indel allocation failure", mnei, npa);
  alloc(iself, "AQUIRE_HGRID: iself allocation failure", mnei, npa);
  for (int ip = 1; ip <= npa; ++ip) {
    const int g = iplg(ip);
    nne(ip) = nnegb(g);
    for (int j = 1; j <= nnegb(g); ++j) {
      const int e = inegb(g, j);
      indel(j, ip) = held_here(iegl(e)) ? iegl(e).id : -e;
      int ii = 0;
      for (int k = 1; k <= i34gb(e); ++k)
        if (nmgb(k, e) == g) ii = k;
      if (ii == 0) parallel_abort("AQUIRE_HGRID: bomb (3)");
      iself(j, ip) = ii;
    }
  }

  // 8. Neighbour nodes in counter-clockwise order: in each ball element the
  // nodes after the node, then (boundary nodes) the node before it in the
  // last element; an interior ball must close on its first neighbour.
  alloc(nnp, "AQUIRE_HGRID: nnp allocation failure", npa);
  alloc(indnd, "AQUIRE_HGRID: indnd allocation failure", mnei_p, npa);
  for (int ip = 1; ip <= npa; ++ip) {
    const int g = iplg(ip);
    int cnt = 0;
    for (int j = 1; j <= nnegb(g); ++j) {
      const int e = inegb(g, j);
      const int ii = iself(j, ip);
      const int n = i34gb(e);
      for (int k = 1; k <= n - 2; ++k) {
        ++cnt;
        if (cnt > mnei_p) abort_with("Too many neighbor nodes (0):", ip, j, k, e, mnei_p);
        indnd(cnt, ip) = nmgb(nxq(k, ii, n), e);
      }
    }
    if (nnegb(g) > 0) {
      const int e = inegb(g, nnegb(g));
      const int ii = iself(nnegb(g), ip);
      const int n = i34gb(e);
      const int v = nmgb(nxq(n - 1, ii, n), e);
      if (isbnd_global(g) != 0) {
        ++cnt;
        if (cnt > mnei_p) abort_with("Too many neighbor nodes:", ip, mnei_p);
        indnd(cnt, ip) = v;
      } else if (v != indnd(1, ip)) {
        abort_with("Broken ball:", ip);
      }
    }
    nnp(ip) = cnt;
    for (int k = 1; k <= cnt; ++k) {
      const int gn = indnd(k, ip);
      indnd(k, ip) = held_here(ipgl(gn)) ? ipgl(gn).id : -gn;
    }
  }
}

// ---------------------------------------------------------------------------
// Steps 9-10: second ghost tier
// ---------------------------------------------------------------------------

void hgrid_second_tier() {
  using namespace talvex_glbl;
  const int me = talvex_msgp::myrank;

  // 9. Elements across the sides of the ghost elements that have a resident
  // side and lie outside the augmented set.  Only four-node elements can
  // reach beyond the first tier.
  std::vector<int> ieg2;
  if (talvex_msgp::nproc > 1) {
    const long lim = static_cast<long>(npg) * mnei;
    std::vector<char> seen(static_cast<std::size_t>(ne_global) + 1, 0);
    for (int ie = ne + 1; ie <= nea; ++ie) {
      bool resident_side = false;
      for (int j = 1; j <= i34(ie); ++j) resident_side = resident_side || elside(j, ie) <= ns;
      if (!resident_side) continue;
      for (int j = 1; j <= i34(ie); ++j) {
        if (ic3(j, ie) >= 0) continue;
        const int g = -ic3(j, ie);
        if (seen[g]) continue;
        seen[g] = 1;
        ieg2.push_back(g);
        if (static_cast<long>(ieg2.size()) > lim) parallel_abort("AQUIRE_HGRID: overflow (9.2)");
      }
    }
  }
  neg2 = static_cast<int>(ieg2.size());
  if (!lhas_quad && neg2 != 0) abort_with("Pure tri should not have 2-tier:", neg2, ieg2);

  // 10. Maps over the two tiers.
  nea2 = nea + neg2;
  npa2 = npa + npg2;
  nsa2 = nsa + nsg2;
  alloc(ielg2, "AQUIRE_HGRID: ielg2 allocation failure", nea2);
  for (int ie = 1; ie <= nea; ++ie) ielg2(ie) = ielg(ie);
  for (int k = 1; k <= neg2; ++k) ielg2(nea + k) = ieg2[k - 1];
  for (int ie = 1; ie <= ne_global; ++ie) {
    iegl2(1, ie) = iegl(ie).rank;
    iegl2(2, ie) = iegl(ie).id;
  }
  for (int k = 1; k <= neg2; ++k) {
    iegl2(1, ieg2[k - 1]) = me;
    iegl2(2, ieg2[k - 1]) = nea + k;
  }
}

// ---------------------------------------------------------------------------
// Step 11: size report
// ---------------------------------------------------------------------------

void hgrid_size_report() {
  using namespace talvex_glbl;
  using talvex_msgp::comm;
  using talvex_msgp::itype;
  const int me = talvex_msgp::myrank;
  const int nproc = talvex_msgp::nproc;
  int mine[15] = {nea, ne, neg, nea2, neg2, npa, np, npg, npa2, npg2, nsa, ns, nsg, nsa2, nsg2};
  std::vector<int> all(me == 0 ? 15 * static_cast<std::size_t>(nproc) : 1);
  talvex_msgp::check_mpi(MPI_Gather(mine, 15, itype, all.data(), 15, itype, 0, comm),
                         "AQUIRE_HGRID: gather subdomain size");
  if (me == 0) {
    fio::write(16, "(/a)", "**********Augmented Subdomain Sizes**********");
    fio::write(16, "(16a)", " rank", "     nea", "      ne", "     neg", "     nea2", "     neg2",
               "     npa", "      np", "     npg", "     npa2", "     npg2", "     nsa", "      ns",
               "     nsg", "     nsa2", "     nsg2");
    for (int r = 0; r < nproc; ++r)
      fio::write(16, "(i5,15i8)", r, fio::seq(all.data() + 15 * r, 15));
  }
  talvex_msgp::parallel_barrier();
}

void hgrid_local_lists(bool full) {
  hgrid_build_lists();
  if (!full) return;
  hgrid_second_tier();
  hgrid_size_report();
}

}  // namespace talvex
