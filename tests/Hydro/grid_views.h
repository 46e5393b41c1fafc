//===-- tests/Hydro/grid_views.h - one rank's local grid, captured -*- C++ -*-===//
/// \file
/// \brief Builds the local grid of any rank in this process (myrank and
/// nproc set by hand) and keeps a copy of it, so tests can check the views
/// of all ranks against each other.
#pragma once

#include <tuple>
#include <utility>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs/local_grid.h"

namespace talvex::test {

using List = std::vector<std::pair<int, int>>;  // (rank, id) from the head

inline List list_of(const talvex_glbl::llist_type& h) {
  List l;
  for (const talvex_glbl::llist_type* p = &h; p; p = p->next) l.emplace_back(p->rank, p->id);
  return l;
}

/// Copy of one rank's local grid.
struct RankView {
  int rank = 0;
  int ne, np, ns, neg, npg, nsg, nea, npa, nsa, neg2, nea2;
  std::vector<List> el, nl, sl;  // lists of every global element, node, side
  FArray1<int> ielg, iplg, islg, ielg2, i34, nne, nnp, isbs, iopelg, nond;
  FArray2<int> elnode, elside, ic3, indel, indnd, isdel, isidenode, isbnd, iond, iegl2;
  FArray1<double> area, xctr, yctr, xcj, ycj, distj, dp;
  FArray2<double> ssign;
  FArray3<double> sframe;
  int nope, neta, nland, nvel;
};

/// Sets myrank and nproc for the lifetime of the object.
struct AsRank {
  int old_rank = talvex_msgp::myrank, old_nproc = talvex_msgp::nproc;
  AsRank(int r, int n) {
    talvex_msgp::myrank = r;
    talvex_msgp::nproc = n;
  }
  ~AsRank() {
    talvex_msgp::myrank = old_rank;
    talvex_msgp::nproc = old_nproc;
  }
};

/// Builds rank r's local grid out of nproc from the tables and owners (the
/// steps without messages; "hgrid.gr3" must be in the current directory).
inline RankView build_view(const GlobalTables& t, const std::vector<int>& owner, int r, int nproc,
                           bool full = true) {
  namespace g = talvex_glbl;
  AsRank as(r, nproc);
  t.install();
  g::iegrpv.allocate(t.ne);
  for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = owner[e - 1];
  hgrid_build_lists();
  if (full) hgrid_second_tier();
  hgrid_read_coordinates();
  if (full) hgrid_build_geometry();
  RankView v;
  v.rank = r;
  v.ne = g::ne, v.np = g::np, v.ns = g::ns, v.neg = g::neg, v.npg = g::npg, v.nsg = g::nsg;
  v.nea = g::nea, v.npa = g::npa, v.nsa = g::nsa, v.neg2 = g::neg2, v.nea2 = g::nea2;
  for (int i = 1; i <= t.ne; ++i) v.el.push_back(list_of(g::iegl(i)));
  for (int i = 1; i <= t.np; ++i) v.nl.push_back(list_of(g::ipgl(i)));
  for (int i = 1; i <= t.ns; ++i) v.sl.push_back(list_of(g::isgl(i)));
  v.ielg = g::ielg, v.iplg = g::iplg, v.islg = g::islg, v.i34 = g::i34;
  v.nne = g::nne, v.nnp = g::nnp, v.elnode = g::elnode, v.elside = g::elside, v.ic3 = g::ic3;
  v.indel = g::indel, v.indnd = g::indnd, v.dp = g::dp, v.iegl2 = g::iegl2;
  if (full) {
    v.ielg2 = g::ielg2;
    v.isbs = g::isbs, v.iopelg = g::iopelg, v.nond = g::nond, v.iond = g::iond;
    v.isdel = g::isdel, v.isidenode = g::isidenode, v.isbnd = g::isbnd;
    v.area = g::area, v.xctr = g::xctr, v.yctr = g::yctr, v.xcj = g::xcj, v.ycj = g::ycj;
    v.distj = g::distj, v.ssign = g::ssign, v.sframe = g::sframe;
    v.nope = g::nope, v.neta = g::neta, v.nland = g::nland, v.nvel = g::nvel;
  }
  return v;
}

/// Owner table with random ranks 0..nproc-1.
inline std::vector<int> random_owners(int ne, int nproc, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, nproc - 1);
  std::vector<int> o(ne);
  for (int& r : o) r = d(rng);
  return o;
}

}  // namespace talvex::test

namespace talvex::test {

/// Checks the views of all ranks 0..nproc-1 of one partition against each
/// other and against the whole-grid tables.
inline void check_views(const GlobalTables& t, const std::vector<int>& owner,
                        const std::vector<RankView>& views, double grid_area) {
  const int nproc = static_cast<int>(views.size());
  // Ranks on which every node and side is resident (owners of adjacent
  // elements) and the rank that reaches it first in the element sweep.
  std::vector<std::vector<int>> nranks(t.np + 1), sranks(t.ns + 1);
  std::vector<int> nfirst(t.np + 1, -1), sfirst(t.ns + 1, -1);
  for (int e = 1; e <= t.ne; ++e)
    for (int j = 1; j <= t.i34gb(e); ++j) {
      const int r = owner[e - 1];
      for (auto [g, ranks, first] : {std::tuple{t.nmgb(j, e), &nranks, &nfirst},
                                     std::tuple{t.jsgb(j, e), &sranks, &sfirst}}) {
        auto& rs = (*ranks)[g];
        if (std::find(rs.begin(), rs.end(), r) == rs.end()) rs.push_back(r);
        if ((*first)[g] < 0) (*first)[g] = r;
      }
    }
  double resident_area = 0;
  int resident_elems = 0;
  for (const RankView& v : views) {
    const int r = v.rank;
    SCOPED_TRACE("rank " + std::to_string(r) + " of " + std::to_string(nproc));
    resident_elems += v.ne;
    // Element lists: the owner's entry, a ghost's own entry in front.
    for (int e = 1; e <= t.ne; ++e) {
      const List& l = v.el[e - 1];
      const int o = owner[e - 1];
      const bool resident = o == r;
      const bool ghost = l[0].first == r && !resident;
      ASSERT_EQ(l.size(), ghost ? 2u : 1u) << "element " << e;
      EXPECT_EQ(l.back().first, nproc == 1 ? 0 : o);
      EXPECT_EQ(views[o].ielg(l.back().second), e);
      EXPECT_LE(l.back().second, views[o].ne);
      if (ghost) {
        EXPECT_GT(l[0].second, v.ne);
      }
    }
    // Node and side lists: own entry first, then ascending; an item not
    // resident here starts with the first rank that reached it.
    auto check_lists = [&](const std::vector<List>& lists, const std::vector<std::vector<int>>& rs,
                           const std::vector<int>& first, auto loc_to_glob, auto resident_count,
                           const char* what) {
      for (std::size_t g = 1; g < lists.size() + 1; ++g) {
        const List& l = lists[g - 1];
        std::vector<int> expect = rs[g];
        std::sort(expect.begin(), expect.end());
        const bool resident = std::find(expect.begin(), expect.end(), r) != expect.end();
        const bool ghost = !resident && l[0].first == r;
        std::size_t k0 = ghost ? 1 : 0;
        ASSERT_EQ(l.size() - k0, expect.size()) << what << " " << g;
        std::vector<int> got;
        for (std::size_t k = k0; k < l.size(); ++k) {
          const auto [s, id] = l[k];
          got.push_back(s);
          // Every entry names the item's local number on that rank, where
          // it is resident.
          EXPECT_EQ(loc_to_glob(views[s], id), static_cast<int>(g)) << what << " " << g;
          EXPECT_LE(id, resident_count(views[s])) << what << " " << g;
        }
        std::vector<int> want;
        if (resident) {
          want.push_back(r);
          for (int s : expect)
            if (s != r) want.push_back(s);
        } else {
          want.push_back(first[g]);
          for (int s : expect)
            if (s != first[g]) want.push_back(s);
        }
        EXPECT_EQ(got, want) << what << " " << g;
        if (ghost) {
          EXPECT_GT(l[0].second, resident_count(v));
        }
      }
    };
    check_lists(v.nl, nranks, nfirst, [](const RankView& w, int id) { return w.iplg(id); },
                [](const RankView& w) { return w.np; }, "node");
    check_lists(v.sl, sranks, sfirst, [](const RankView& w, int id) { return w.islg(id); },
                [](const RankView& w) { return w.ns; }, "side");
    // Local-to-global maps invert the heads on held items.
    for (int ie = 1; ie <= v.nea; ++ie) EXPECT_EQ(v.el[v.ielg(ie) - 1][0], std::pair(r, ie));
    for (int ip = 1; ip <= v.npa; ++ip) EXPECT_EQ(v.nl[v.iplg(ip) - 1][0], std::pair(r, ip));
    for (int is = 1; is <= v.nsa; ++is) EXPECT_EQ(v.sl[v.islg(is) - 1][0], std::pair(r, is));
    // Ghost elements touch a resident node; every element touching one is held.
    for (int e = 1; e <= t.ne; ++e) {
      bool touches = false;
      for (int j = 1; j <= t.i34gb(e); ++j) {
        const List& l = v.nl[t.nmgb(j, e) - 1];
        touches = touches || (l[0].first == r && l[0].second <= v.np);
      }
      EXPECT_EQ(v.el[e - 1][0].first == r, touches || owner[e - 1] == r) << "element " << e;
    }
    // Connectivity in local numbers; negative entries are items not held.
    auto elem_glob = [&](int e) { return e > 0 ? v.ielg(e) : -e; };
    auto node_glob = [&](int p) { return p > 0 ? v.iplg(p) : -p; };
    for (int ie = 1; ie <= v.nea; ++ie) {
      const int g = v.ielg(ie);
      ASSERT_EQ(v.i34(ie), t.i34gb(g));
      for (int j = 1; j <= v.i34(ie); ++j) {
        EXPECT_EQ(v.iplg(v.elnode(j, ie)), t.nmgb(j, g));
        EXPECT_EQ(v.islg(v.elside(j, ie)), t.jsgb(j, g));
        const int ic = v.ic3(j, ie);
        EXPECT_EQ(ic == 0 ? 0 : elem_glob(ic), t.ic3gb(j, g));
        if (ic < 0) {
          EXPECT_NE(v.el[-ic - 1][0].first, r);
        }
      }
    }
    for (int ip = 1; ip <= v.npa; ++ip) {
      const int g = v.iplg(ip);
      ASSERT_EQ(v.nne(ip), t.nnegb(g));
      for (int j = 1; j <= v.nne(ip); ++j) {
        EXPECT_EQ(elem_glob(v.indel(j, ip)), t.inegb(g, j));
        if (ip <= v.np) {
          EXPECT_GT(v.indel(j, ip), 0) << "resident node " << g;
        }
      }
      // Neighbours: the other nodes of the ball, each once.
      std::vector<int> nb, want;
      for (int k = 1; k <= v.nnp(ip); ++k) {
        nb.push_back(node_glob(v.indnd(k, ip)));
        if (ip <= v.np) {
          EXPECT_GT(v.indnd(k, ip), 0) << "resident node " << g;
        }
      }
      for (int j = 1; j <= t.nnegb(g); ++j) {
        const int e = t.inegb(g, j);
        for (int k = 1; k <= t.i34gb(e); ++k)
          if (t.nmgb(k, e) != g && t.i34gb(e) == 3) want.push_back(t.nmgb(k, e));
      }
      std::sort(nb.begin(), nb.end());
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      if (!t.quad) {
        EXPECT_EQ(nb, want) << "neighbours of node " << g;
      }
    }
    // Geometry and side tables.
    for (int ie = 1; ie <= v.ne; ++ie) resident_area += v.area(ie);
    for (int is = 1; is <= v.nsa; ++is) {
      const int e1 = v.isdel(1, is), e2 = v.isdel(2, is);
      ASSERT_NE(e1, 0) << "side " << v.islg(is);
      if (e2 != 0) {
        EXPECT_LT(elem_glob(e1), elem_glob(e2));
      }
      EXPECT_EQ(v.isbs(is) != 0, e2 == 0);
      // The unit normal points out of isdel(1) (into isdel(2)), the tangent
      // along the side.
      const double nx = v.sframe(1, 1, is), ny = v.sframe(2, 1, is);
      EXPECT_NEAR(nx * nx + ny * ny, 1, 1e-12);
      if (e1 > 0) {
        EXPECT_LT((v.xctr(e1) - v.xcj(is)) * nx + (v.yctr(e1) - v.ycj(is)) * ny, 0);
      }
      if (e2 > 0) {
        EXPECT_GT((v.xctr(e2) - v.xcj(is)) * nx + (v.yctr(e2) - v.ycj(is)) * ny, 0);
      }
      EXPECT_TRUE(e1 > 0 || e2 > 0) << "side " << v.islg(is);
      EXPECT_NEAR(v.sframe(1, 2, is), -ny, 1e-15);
      EXPECT_NEAR(v.sframe(2, 2, is), nx, 1e-15);
    }
    for (int ie = 1; ie <= v.nea; ++ie)
      for (int j = 1; j <= v.i34(ie); ++j)
        EXPECT_EQ(v.ssign(j, ie), v.isdel(1, v.elside(j, ie)) == ie ? 1.0 : -1.0);
  }
  EXPECT_EQ(resident_elems, t.ne);
  EXPECT_NEAR(resident_area, grid_area, 1e-9 * grid_area);
}

}  // namespace talvex::test
