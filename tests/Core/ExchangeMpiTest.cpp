//===-- tests/Core/ExchangeMpiTest.cpp - neighbour tables and exchanges -*- C++ -*-===//
/// \file
/// \brief On generated grids and partitions (random, thin cyclic stripes,
/// quads with a second tier, a disconnected island): every exchange kind
/// brings the owner's value into every copy, the send and receive lists of
/// every pair of processes agree, and the fault guards fire only on faults.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "Core/msgp/exchange.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs/local_grid.h"
#include "Hydro/grid_views.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
using m::nbr_set;

constexpr int kNvrt = 3;

/// A whole grid with its element owners, and the owner of every node and
/// side by the ownership rule (lowest rank owning an adjacent element),
/// computed here from the whole grid alone.
struct Partition {
  GlobalTables t;
  std::vector<int> owner, nowner, sowner;
};

Partition partition(const GridDef& d, std::vector<int> owner) {
  Partition p{build_tables(d), std::move(owner), {}, {}};
  p.nowner.assign(p.t.np + 1, 1 << 30);
  p.sowner.assign(p.t.ns + 1, 1 << 30);
  for (int e = 1; e <= p.t.ne; ++e)
    for (int j = 1; j <= p.t.i34gb(e); ++j) {
      int& n = p.nowner[p.t.nmgb(j, e)];
      int& s = p.sowner[p.t.jsgb(j, e)];
      n = std::min(n, p.owner[e - 1]);
      s = std::min(s, p.owner[e - 1]);
    }
  return p;
}

/// Builds this rank's local grid, the tables and the datatypes.
void set_up(const Partition& p, int ntracers) {
  m::msgp_release_types();
  m::msgp_release_tables();
  p.t.install();
  g::iegrpv.allocate(p.t.ne);
  for (int e = 1; e <= p.t.ne; ++e) g::iegrpv(e) = p.owner[e - 1];
  hgrid_build_lists();
  hgrid_second_tier();
  g::nvrt = kNvrt;
  g::ntracers = ntracers;
  m::msgp_tables();
  m::msgp_init();
}

int nitems(nbr_set s) {
  switch (s) {
    case nbr_set::elements: return g::nea;
    case nbr_set::two_tier: return g::nea2;
    case nbr_set::nodes: return g::npa;
    case nbr_set::sides: return g::nsa;
  }
  return 0;
}
int global_of(nbr_set s, int i) {
  switch (s) {
    case nbr_set::elements: return g::ielg(i);
    case nbr_set::two_tier: return g::ielg2(i);
    case nbr_set::nodes: return g::iplg(i);
    case nbr_set::sides: return g::islg(i);
  }
  return 0;
}
int owner_of(const Partition& p, nbr_set s, int gid) {
  if (s == nbr_set::nodes) return p.nowner[gid];
  if (s == nbr_set::sides) return p.sowner[gid];
  return p.owner[gid - 1];
}

/// The owner's value of component c of global item gid.
double f(int gid, long c) { return gid * 1000.0 + static_cast<double>(c) + 0.25; }

/// Owners write f, every other copy is poisoned; after the exchange every
/// copy must hold f.  Returns the number of wrong values (and the first).
template <class T, int R>
long run_kind(const Partition& p, nbr_set s, FArray<T, R>& a, void (*fn)(FArray<T, R>&),
              std::string& first_bad) {
  const long per = static_cast<long>(a.size()) / std::max(1L, a.size(R));
  for (long k = 0; k < static_cast<long>(a.size()); ++k) {
    const int i = static_cast<int>(k / per) + 1;
    const int gid = global_of(s, i);
    const long c = k % per;
    T v;
    if constexpr (std::is_same_v<T, int>) {
      v = owner_of(p, s, gid) == m::myrank ? gid * 10 + static_cast<int>(c) : -1;
    } else {
      v = owner_of(p, s, gid) == m::myrank ? f(gid, c) : std::numeric_limits<double>::quiet_NaN();
    }
    a.data()[k] = v;
  }
  fn(a);
  long bad = 0;
  for (long k = 0; k < static_cast<long>(a.size()); ++k) {
    const int i = static_cast<int>(k / per) + 1;
    const int gid = global_of(s, i);
    const long c = k % per;
    T want;
    if constexpr (std::is_same_v<T, int>) want = gid * 10 + static_cast<int>(c);
    else want = f(gid, c);
    if (!(a.data()[k] == want)) {
      if (bad++ == 0)
        first_bad = "item " + std::to_string(i) + " (global " + std::to_string(gid) +
                    ") component " + std::to_string(c) + " holds " + std::to_string(a.data()[k]);
    }
  }
  return bad;
}

/// Runs every kind of the family through its own routine; tracer kinds
/// with ntracers = 0 are given their (0, nvrt, n) arrays and must return.
void check_all_kinds(const Partition& p) {
  const int nv = g::nvrt, nt = g::ntracers;
  struct Case {
    const char* name;
    std::function<long(std::string&)> run;
  };
  auto r1 = [&](nbr_set s, void (*fn)(FArray1<double>&)) {
    return [&p, s, fn](std::string& b) {
      FArray1<double> a(nitems(s));
      return run_kind(p, s, a, fn, b);
    };
  };
  auto i1 = [&](nbr_set s, void (*fn)(FArray1<int>&)) {
    return [&p, s, fn](std::string& b) {
      FArray1<int> a(nitems(s));
      return run_kind(p, s, a, fn, b);
    };
  };
  auto r2 = [&](nbr_set s, int l1, void (*fn)(FArray2<double>&)) {
    return [&p, s, l1, fn](std::string& b) {
      FArray2<double> a(l1, nitems(s));
      return run_kind(p, s, a, fn, b);
    };
  };
  auto r3 = [&](nbr_set s, int l1, int l2, void (*fn)(FArray3<double>&)) {
    return [&p, s, l1, l2, fn](std::string& b) {
      FArray3<double> a(l1, l2, nitems(s));
      return run_kind(p, s, a, fn, b);
    };
  };
  using S = nbr_set;
  const std::vector<Case> cases = {
      {"e2d", r1(S::elements, m::exchange_e2d)},
      {"e3dw", r2(S::elements, nv, m::exchange_e3dw)},
      {"e3d_2", r3(S::elements, 2, nv, m::exchange_e3d_2)},
      {"e3d_tr2", r3(S::elements, nt, nv, m::exchange_e3d_tr2)},
      {"e2di", i1(S::elements, m::exchange_e2di)},
      {"e2di_2t", i1(S::two_tier, m::exchange_e2di_2t)},
      {"e3d_2t_tr", r3(S::two_tier, nt, nv, m::exchange_e3d_2t_tr)},
      {"p2d", r1(S::nodes, m::exchange_p2d)},
      {"p3dw", r2(S::nodes, nv, m::exchange_p3dw)},
      {"p2d_9", r3(S::nodes, 3, 3, m::exchange_p2d_9)},
      {"p2di", i1(S::nodes, m::exchange_p2di)},
      {"p3d_2", r3(S::nodes, 2, nv, m::exchange_p3d_2)},
      {"p3d_tr", r3(S::nodes, nt, nv, m::exchange_p3d_tr)},
      {"p3d_3", r3(S::nodes, 3, nv, m::exchange_p3d_3)},
      {"p3d_4", r3(S::nodes, 4, nv, m::exchange_p3d_4)},
      {"s2d", r1(S::sides, m::exchange_s2d)},
      {"s3dw", r2(S::sides, nv, m::exchange_s3dw)},
      {"s3d_4", r3(S::sides, 4, nv, m::exchange_s3d_4)},
      {"s3d_2", r3(S::sides, 2, nv, m::exchange_s3d_2)},
      {"s3d_tr2", r3(S::sides, nt, nv, m::exchange_s3d_tr2)},
      {"s2di", i1(S::sides, m::exchange_s2di)},
      {"s2d_9", r2(S::sides, 9, m::exchange_s2d_9)},
      {"s3d_5", r3(S::sides, 5, nv, m::exchange_s3d_5)},
  };
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(m::nxkind));
  for (const Case& c : cases) {
    std::string first;
    EXPECT_EQ(c.run(first), 0) << "exchange_" << c.name << " on rank " << m::myrank << ": "
                               << first;
  }
}

/// Batched exchanges of every set: `ncols` arrays of one value per item,
/// the first ones columns of item-first (n, 2) arrays and the last a plain
/// one, owners writing f(gid, column) and every other copy poisoned; after
/// one exchange_columns every copy holds f.  Run twice per width, so the
/// second call reuses the datatypes of the first.  Returns the wrong values.
long check_columns(const Partition& p, int ncols, std::string& first_bad) {
  long bad = 0;
  for (nbr_set s : {nbr_set::elements, nbr_set::two_tier, nbr_set::nodes, nbr_set::sides})
    for (int round = 0; round < 2; ++round) {
      const int n = nitems(s);
      FArray2<double> pairs(n, 2 * ((ncols - 1) / 2));
      FArray1<double> last(n);
      std::vector<m::xcolumn> cols;
      for (long k = 1; k <= pairs.size(2); ++k) cols.emplace_back(pairs, k);
      cols.emplace_back(last);
      for (int i = 1; i <= n; ++i) {
        const int gid = global_of(s, i);
        const bool mine = owner_of(p, s, gid) == m::myrank;
        for (std::size_t c = 0; c < cols.size(); ++c)
          cols[c].data[i - 1] = mine ? f(gid, static_cast<long>(c) + round)
                                : std::numeric_limits<double>::quiet_NaN();
      }
      m::exchange_columns(s, cols);
      for (int i = 1; i <= n; ++i)
        for (std::size_t c = 0; c < cols.size(); ++c) {
          const int gid = global_of(s, i);
          if (cols[c].data[i - 1] == f(gid, static_cast<long>(c) + round)) continue;
          if (bad++ == 0)
            first_bad = "set " + std::to_string(static_cast<int>(s)) + " item " +
                        std::to_string(i) + " (global " + std::to_string(gid) + ") column " +
                        std::to_string(c) + " holds " + std::to_string(cols[c].data[i - 1]);
        }
    }
  return bad;
}

/// All ranks' lists of one kind of item, by global number: (set, a, b, dir)
/// -> list, gathered on every rank.  Checks that what A sends to B is what B
/// receives from A, in the same order, and that the sets are symmetric.
void check_lists_agree() {
  if (m::nproc == 1) return;
  // Serialise: [set, peer, dir, count, globals...] per neighbour and set.
  std::vector<int> mine;
  auto add = [&](int set, int n, const FArray1<int>& rank, const FArray1<int>& sc,
                 const FArray2<int>& sl, const FArray1<int>& rc, const FArray2<int>& rl,
                 const FArray1<int>& lg) {
    for (int i = 1; i <= n; ++i) {
      mine.insert(mine.end(), {set, rank(i), 0, sc(i)});
      for (int j = 1; j <= sc(i); ++j) mine.push_back(lg(sl(j, i)));
      mine.insert(mine.end(), {set, rank(i), 1, rc(i)});
      for (int j = 1; j <= rc(i); ++j) mine.push_back(lg(rl(j, i)));
    }
  };
  add(0, m::nnbr, m::nbrrank, m::nesend, m::iesend, m::nerecv, m::ierecv, g::ielg);
  add(1, m::nnbr_p, m::nbrrank_p, m::npsend, m::ipsend, m::nprecv, m::iprecv, g::iplg);
  add(2, m::nnbr_p, m::nbrrank_p, m::nssend, m::issend, m::nsrecv, m::isrecv, g::islg);
  add(3, m::nnbr_2t, m::nbrrank_2t, m::nesend_2t, m::iesend_2t, m::nerecv_2t, m::ierecv_2t,
      g::ielg2);
  int len = static_cast<int>(mine.size());
  std::vector<int> lens(m::nproc), offs(m::nproc, 0);
  MPI_Allgather(&len, 1, MPI_INT, lens.data(), 1, MPI_INT, m::comm);
  for (int r = 1; r < m::nproc; ++r) offs[r] = offs[r - 1] + lens[r - 1];
  std::vector<int> all(offs.back() + lens.back());
  MPI_Allgatherv(mine.data(), len, MPI_INT, all.data(), lens.data(), offs.data(), MPI_INT,
                 m::comm);
  // (set, from, to, dir) -> globals
  std::map<std::array<int, 4>, std::vector<int>> lists;
  for (int r = 0; r < m::nproc; ++r) {
    for (int k = offs[r]; k < offs[r] + lens[r];) {
      const int set = all[k], peer = all[k + 1], dir = all[k + 2], cnt = all[k + 3];
      lists[{set, r, peer, dir}] = std::vector<int>(all.begin() + k + 4, all.begin() + k + 4 + cnt);
      k += 4 + cnt;
    }
  }
  for (const auto& [key, send] : lists) {
    const auto [set, a, b, dir] = key;
    if (dir != 0) continue;
    auto it = lists.find({set, b, a, 1});
    ASSERT_NE(it, lists.end()) << "set " << set << ": rank " << b << " does not list rank " << a;
    EXPECT_EQ(send, it->second) << "set " << set << ": send " << a << "->" << b;
  }
  for (const auto& [key, recv] : lists)
    if (key[3] == 1) {
      EXPECT_TRUE(lists.count({key[0], key[2], key[1], 0})) << "one-sided set";
    }
}

// ---------------------------------------------------------------------------
// Grids and partitions
// ---------------------------------------------------------------------------

/// Owners by the cell column c of every element of a rect_grid: c modulo
/// nproc (cyclic), or min(c, nproc - 1) (one column per rank, the last
/// rank takes the rest).
std::vector<int> stripes(const GridDef& d, double dx, int nproc, bool cyclic = true) {
  std::vector<int> o;
  for (const auto& e : d.elems) {
    double xmin = 1e30;
    for (int n : e) xmin = std::min(xmin, d.x[n - 1]);
    const int c = static_cast<int>(std::lround(xmin / dx));
    o.push_back(cyclic ? c % nproc : std::min(c, nproc - 1));
  }
  return o;
}

/// A rectangle and, away from it, a small island rectangle (own boundary,
/// numbers after the rectangle's).
GridDef with_island(int& ne_main) {
  GridDef d = rect_grid(6, 4, 10, 10, 3);
  ne_main = static_cast<int>(d.elems.size());
  const GridDef b = rect_grid(2, 2, 10, 10, 0);
  const int off = static_cast<int>(d.x.size());
  for (std::size_t i = 0; i < b.x.size(); ++i) {
    d.x.push_back(b.x[i] + 500);
    d.y.push_back(b.y[i]);
    d.depth.push_back(b.depth[i]);
  }
  for (auto e : b.elems) {
    for (int& n : e) n += off;
    d.elems.push_back(e);
  }
  for (auto seg : {b.open[0], b.open[1], b.land[0]}) {
    for (int& n : seg) n += off;
    d.land.push_back(seg);
  }
  return d;
}

TEST(Exchange, EveryKindOnRandomStripeAndQuadPartitions) {
  struct P {
    const char* what;
    GridDef d;
    std::vector<int> owner;
  };
  const int n = m::nproc;
  GridDef tri = rect_grid(8, 6, 10, 10, 11);
  GridDef quad = rect_grid(7, 5, 10, 10, 5, true);
  GridDef strip = rect_grid(2 * n + 2, 3, 10, 10, 7);
  std::vector<P> parts = {
      {"random triangles", tri, random_owners(static_cast<int>(tri.elems.size()), n, 42)},
      {"thin stripes", strip, stripes(strip, 10, n)},
      {"random quads", quad, random_owners(static_cast<int>(quad.elems.size()), n, 9)},
  };
  for (const P& q : parts) {
    SCOPED_TRACE(q.what);
    const Partition p = partition(q.d, q.owner);
    set_up(p, 2);
    check_lists_agree();
    check_all_kinds(p);
    for (int ncols : {1, 3, 12}) {
      std::string first;
      EXPECT_EQ(check_columns(p, ncols, first), 0)
          << ncols << " columns on rank " << m::myrank << ": " << first;
    }
    int neg2 = 0;  // the quads must give the two-tier kinds a second tier
    MPI_Allreduce(&g::neg2, &neg2, 1, MPI_INT, MPI_SUM, m::comm);
    if (n > 1) {
      EXPECT_EQ(neg2 > 0, q.d.elems[0].size() == 4);
    }
  }
}


/// The ghost-node refresh on arrays of `per` x nvrt values per node: the
/// owners write f, a resident copy that is not the owner writes its own
/// mark, ghosts are poisoned; afterwards every ghost holds f and every
/// resident node what it held.  Returns the wrong values (and the first).
long check_ghost_nodes(const Partition& p, int per, std::string& first_bad) {
  FArray3<double> a(per, g::nvrt, g::npa);
  const long nper = static_cast<long>(per) * g::nvrt;
  auto want = [&](int i, long c) {
    const int gid = g::iplg(i);
    if (i > g::np || p.nowner[gid] == m::myrank) return f(gid, c);
    return -1.0 - m::myrank - static_cast<double>(c);
  };
  for (int i = 1; i <= g::npa; ++i)
    for (long c = 0; c < nper; ++c)
      a.data()[(i - 1) * nper + c] =
          i > g::np ? std::numeric_limits<double>::quiet_NaN() : want(i, c);
  m::exchange_ghost_nodes(a);
  long bad = 0;
  for (int i = 1; i <= g::npa; ++i)
    for (long c = 0; c < nper; ++c) {
      const double v = a.data()[(i - 1) * nper + c];
      if (v == want(i, c)) continue;
      if (bad++ == 0)
        first_bad = (i > g::np ? "ghost " : "resident ") + std::to_string(i) + " (global " +
                    std::to_string(g::iplg(i)) + ") value " + std::to_string(c) + " holds " +
                    std::to_string(v);
    }
  return bad;
}

TEST(Exchange, GhostNodeRefreshLeavesResidentCopies) {
  // Each partition sets its tables afresh, so the counts agreed at the first
  // call on the grid before must not be reused; two widths per grid, each
  // called twice, reuse the datatypes of their first call.
  const int n = m::nproc;
  GridDef tri = rect_grid(8, 6, 10, 10, 11);
  GridDef quad = rect_grid(7, 5, 10, 10, 5, true);
  GridDef strip = rect_grid(2 * n + 2, 3, 10, 10, 7);
  const std::vector<std::pair<GridDef, std::vector<int>>> parts = {
      {tri, random_owners(static_cast<int>(tri.elems.size()), n, 42)},
      {strip, stripes(strip, 10, n, false)},
      {quad, random_owners(static_cast<int>(quad.elems.size()), n, 9)},
  };
  for (const auto& [d, owner] : parts) {
    const Partition p = partition(d, owner);
    set_up(p, 2);
    for (int per : {3, 6, 3, 6}) {
      std::string first;
      EXPECT_EQ(check_ghost_nodes(p, per, first), 0)
          << per << " values per level on rank " << m::myrank << ": " << first;
    }
  }
  if (n == 1) return;
  FArray3<double> short_nodes(2, g::nvrt, g::npa - 1);
  const std::string a = abort_message([&] { m::exchange_ghost_nodes(short_nodes); });
  EXPECT_NE(a.find("exchange_ghost_nodes: array does not fit"), std::string::npos) << a;
}

TEST(Exchange, OneProcessBuildsNothing) {
  if (m::nproc != 1) GTEST_SKIP() << "one process only";
  GridDef d = rect_grid(3, 2);
  set_up(partition(d, std::vector<int>(d.elems.size(), 0)), 2);
  EXPECT_EQ(m::nnbr + m::nnbr_p + m::nnbr_2t, 0);
  EXPECT_FALSE(m::nbrrank.allocated());
  EXPECT_EQ(m::exchange_block(m::xkind::p3d_4), 0);
}

TEST(Exchange, NoTracersAndNeighboursWithoutSharedNodes) {
  // One column per rank: the node and side set of rank 0 reaches rank 2,
  // two columns away, which shares no node with it; rank 0 receives nothing
  // from it (null requests, zero counts) but sends it the values of the
  // nodes rank 2 holds as ghosts.
  const int n = m::nproc;
  GridDef strip = rect_grid(2 * n + 2, 3, 10, 10, 7);
  const Partition p = partition(strip, stripes(strip, 10, n, false));
  set_up(p, 0);
  check_all_kinds(p);  // tracer kinds return at once; e3d_2t_tr moves 0 values
  std::string first;
  EXPECT_EQ(check_columns(p, 3, first), 0) << "rank " << m::myrank << ": " << first;
  int one_way = 0, all = 0;
  for (int i = 1; i <= m::nnbr_p; ++i)
    one_way += m::nprecv(i) == 0 && m::nsrecv(i) == 0 && m::npsend(i) > 0;
  MPI_Allreduce(&one_way, &all, 1, MPI_INT, MPI_SUM, m::comm);
  if (n >= 3) {
    EXPECT_GT(all, 0);
  }
}

TEST(Exchange, DisconnectedBlockIsValid) {
  // The last rank owns a whole island of the grid: no ghost, no neighbour,
  // no abort and no wait; the other ranks share the main rectangle.
  const int n = m::nproc;
  int ne_main = 0;
  GridDef d = with_island(ne_main);
  std::vector<int> owner = stripes(d, 10, std::max(1, n - 1));
  for (std::size_t e = ne_main; e < owner.size(); ++e) owner[e] = n - 1;
  const Partition p = partition(d, owner);
  set_up(p, 2);
  if (n > 1 && m::myrank == n - 1) {
    EXPECT_EQ(g::nea2, g::ne);
    EXPECT_EQ(m::nnbr + m::nnbr_p + m::nnbr_2t, 0);
  }
  check_lists_agree();
  check_all_kinds(p);
}

TEST(Exchange, NoGhostButSharedNodeIsAFault) {
  // Rank 0's view of a two-rank split with its ghosts taken away: the lists
  // still say rank 1 shares its interface nodes, so rank 1 would wait for
  // messages no table here posts.  Built on every rank alone (no message).
  GridDef d = rect_grid(4, 2);
  const Partition p = partition(d, stripes(d, 10, 2));
  m::msgp_release_types();
  m::msgp_release_tables();
  {
    AsRank as(0, 2);
    p.t.install();
    g::iegrpv.allocate(p.t.ne);
    for (int e = 1; e <= p.t.ne; ++e) g::iegrpv(e) = p.owner[e - 1];
    hgrid_build_lists();
    hgrid_second_tier();
    g::nea = g::nea2 = g::ne;
    g::npa = g::np;
    g::nsa = g::ns;
    EXPECT_EQ(abort_message([] { m::msgp_tables(); }), "msgp_tables: nnbr_2t=0");
    m::msgp_release_tables();
  }
}

TEST(Exchange, ArrayOfTheWrongShapeIsRefused) {
  if (m::nproc == 1) GTEST_SKIP() << "exchanges return at once on one process";
  GridDef d = rect_grid(4, 3, 10, 10, 2);
  set_up(partition(d, stripes(d, 10, m::nproc)), 2);
  FArray2<double> levels(g::nvrt + 1, g::npa);
  FArray1<double> short_sides(g::nsa - 1);
  const std::string a = abort_message([&] { m::exchange_p3dw(levels); });
  const std::string b = abort_message([&] { m::exchange_s2d(short_sides); });
  EXPECT_NE(a.find("exchange_p3dw: array does not fit"), std::string::npos) << a;
  EXPECT_NE(b.find("exchange_s2d: array does not fit"), std::string::npos) << b;
  // A batch is refused for any one short array in it, whatever its place:
  // a short plain array, a column of a short item-first array, an array
  // from item 0.
  FArray1<double> sides(g::nsa), from0(Range{0, g::nsa - 1});
  FArray2<double> short_pairs(g::nsa - 1, 2);
  const std::vector<std::pair<std::vector<m::xcolumn>, std::string>> cases = {
      {{sides, short_sides}, "array 2 items " + std::to_string(g::nsa - 1)},
      {{m::xcolumn(short_pairs, 2), sides}, "array 1 items " + std::to_string(g::nsa - 1)},
      {{sides, sides, from0}, "array 3 items -1"},
  };
  for (const auto& [cols, what] : cases) {
    std::string c;  // the message with its runs of blanks made one
    for (char ch : abort_message([&] { m::exchange_columns(nbr_set::sides, cols); }))
      if (ch != ' ' || (!c.empty() && c.back() != ' ')) c += ch;
    EXPECT_NE(c.find("exchange_columns: arrays do not fit; " + what + " needed " +
                     std::to_string(g::nsa)),
              std::string::npos)
        << c;
  }
}

}  // namespace
}  // namespace talvex::test
