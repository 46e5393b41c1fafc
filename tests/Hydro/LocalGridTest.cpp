//===-- tests/Hydro/LocalGridTest.cpp - local lists, connectivity, geometry -*- C++ -*-===//
/// \file
/// \brief The local grids of all ranks of a partition, built side by side in
/// one process, checked against each other and the whole grid; list order,
/// boundary pieces and flags, second tier, reports and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_fixtures.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_views.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// Two cells of two triangles:  4 - 5 - 6
///                              | / | / |
///                              1 - 2 - 3
/// Elements 1 (1,2,5), 2 (1,5,4), 3 (2,3,6), 4 (2,6,5).
GridDef two_cells() {
  GridDef d;
  d.x = {0, 1, 2, 0, 1, 2};
  d.y = {0, 0, 0, 1, 1, 1};
  d.depth = {1, 2, 3, 4, 5, 6};
  d.elems = {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}};
  d.open = {{1, 2, 3}};
  d.land = {{3, 6, 5, 4, 1}};
  return d;
}

/// Reads a grid file back into a GridDef (node and element lines placed by
/// their numbers, segments in file order).
GridDef read_grid_def(const std::string& path) {
  std::istringstream in(read_file(path));
  auto line = [&] {
    std::string l;
    std::getline(in, l);
    return std::istringstream(l);
  };
  line();  // title
  int ne = 0, np = 0;
  line() >> ne >> np;
  GridDef d;
  d.x.resize(np), d.y.resize(np), d.depth.resize(np), d.elems.resize(ne);
  for (int i = 0; i < np; ++i) {
    int g = 0;
    double x, y, z;
    line() >> g >> x >> y >> z;
    d.x[g - 1] = x, d.y[g - 1] = y, d.depth[g - 1] = z;
  }
  for (int i = 0; i < ne; ++i) {
    int e = 0, n = 0;
    auto l = line();
    l >> e >> n;
    d.elems[e - 1].resize(n);
    for (int& v : d.elems[e - 1]) l >> v;
  }
  for (auto* segs : {&d.open, &d.land}) {
    int nseg = 0;
    line() >> nseg;
    line();  // declared total
    segs->resize(nseg);
    for (auto& s : *segs) {
      int n = 0;
      line() >> n;
      s.resize(n);
      for (int& v : s) line() >> v;
    }
  }
  return d;
}

TEST(LocalGrid, FixtureTablesMatchTheReader) {
  // The fixture builder stands in for the "hgrid.gr3" reader in every other
  // test here: on generated grids (shuffled lines included) and on grids the
  // fixture writes itself, both must give the same whole-grid tables.
  struct Case {
    const char* gridgen;        // generator arguments, or null: fixture grid
    GridDef (*make)();
  };
  const Case cases[] = {
      {"channel --nx 5 --ny 3 --open west,east --shuffle 4", nullptr},
      {"channel --nx 4 --ny 2 --open none", nullptr},
      {"annulus --nr 3 --ntheta 7 --angle 270 --open inner,end --shuffle 2", nullptr},
      {nullptr, [] { return rect_grid(4, 3, 10, 5, /*seed=*/5, /*quads=*/true); }},
      {nullptr, [] { return rect_grid(3, 3, 10, 10, /*seed=*/8); }},
      {nullptr, two_cells},
  };
  auto vec = [](const auto& a) { return std::vector<int>(a.begin(), a.end()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gridgen ? c.gridgen : "fixture grid");
    ScratchDir dir("llreader");
    GridDef d;
    if (c.gridgen) {
      ASSERT_NO_FATAL_FAILURE(run_gridgen(std::string(c.gridgen) + " --vgrid none", "."));
      d = read_grid_def("hgrid.gr3");
    } else {
      d = c.make();
    }
    const GlobalTables t = build_tables(d);
    if (!c.gridgen) t.write_hgrid();
    fill_node_cycling();
    g::nvrt = 5;
    hgrid_global_topology(true);
    ASSERT_EQ(g::ne_global, t.ne);
    ASSERT_EQ(g::np_global, t.np);
    EXPECT_EQ(g::ns_global, t.ns);
    EXPECT_EQ(g::mnei, t.mnei);
    EXPECT_EQ(g::mnei_p, t.mnei_p);
    EXPECT_EQ(g::lhas_quad, t.quad);
    EXPECT_EQ(vec(g::i34gb), vec(t.i34gb));
    EXPECT_EQ(vec(g::nmgb), vec(t.nmgb));
    EXPECT_EQ(vec(g::nnegb), vec(t.nnegb));
    EXPECT_EQ(vec(g::inegb), vec(t.inegb));
    EXPECT_EQ(vec(g::ic3gb), vec(t.ic3gb));
    EXPECT_EQ(vec(g::jsgb), vec(t.jsgb));
    EXPECT_EQ(vec(g::isbnd_global), vec(t.isbnd_global));
    for (auto [segs, n, cnt, nodes] :
         {std::tuple{&d.open, g::nope_global, &g::nond_global, &g::iond_global},
          std::tuple{&d.land, g::nland_global, &g::nlnd_global, &g::ilnd_global}}) {
      ASSERT_EQ(n, static_cast<int>(segs->size()));
      for (int k = 1; k <= n; ++k) {
        std::vector<int> got;
        for (int j = 1; j <= (*cnt)(k); ++j) got.push_back((*nodes)(k, j));
        EXPECT_EQ(got, (*segs)[k - 1]) << "segment " << k;
      }
    }
  }
}

TEST(LocalGrid, ListOrderFollowsFirstReachThenRank) {
  // Node 5 is reached first from element 1 (rank 2), then 2 (rank 0), then 4
  // (rank 1); rank 3 owns element 3 and holds node 5 as a ghost through
  // element 1.
  ScratchDir dir("llorder");
  GlobalTables t = build_tables(two_cells());
  t.write_hgrid();
  const std::vector<int> owner = {2, 0, 3, 1};
  const List expect[4] = {{{0, 2}, {1, 3}, {2, 3}},
                          {{1, 3}, {0, 2}, {2, 3}},
                          {{2, 3}, {0, 2}, {1, 3}},
                          {{3, 5}, {2, 3}, {0, 2}, {1, 3}}};
  for (int r = 0; r < 4; ++r) {
    RankView v = build_view(t, owner, r, 4);
    EXPECT_EQ(v.nl[5 - 1], expect[r]) << "rank " << r;
  }
  // On rank 3 the ghost elements are 1 and 4 (ascending), element 1's list
  // is (3, ghost number) then (owner, number there).
  RankView v3 = build_view(t, owner, 3, 4);
  EXPECT_EQ(v3.ne, 1);
  EXPECT_EQ(v3.nea, 3);
  EXPECT_EQ(v3.el[0], (List{{3, 2}, {2, 1}}));
  EXPECT_EQ(v3.iegl2(1, 1), 3);
  EXPECT_EQ(v3.iegl2(2, 1), 2);
  EXPECT_EQ(v3.iegl2(1, 2), 0);  // element 2: not held, its owner's entry
  EXPECT_EQ(v3.iegl2(2, 2), 1);
  // Ghost nodes in the order the ghost elements reach them: 1, 5.
  EXPECT_EQ(v3.iplg(4), 1);
  EXPECT_EQ(v3.iplg(5), 5);
  // Node 1's ball (2, 1) on rank 3: element 2 is not held.
  const int n1 = v3.nl[0][0].second;
  EXPECT_EQ(v3.indel(1, n1), 2);
  EXPECT_EQ(v3.indel(2, n1), -2);
  check_views(t, owner, {build_view(t, owner, 0, 4), build_view(t, owner, 1, 4),
                         build_view(t, owner, 2, 4), v3}, 2.0);
}

TEST(LocalGrid, AnyPartitionGivesConsistentViews) {
  ScratchDir dir("llviews");
  const int nx = 7, ny = 5;
  GlobalTables t = build_tables(rect_grid(nx, ny, 10, 20, /*seed=*/11));
  t.write_hgrid();
  struct Case {
    int nproc;
    unsigned seed;  // 0: every element on the last rank, the others empty
  };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{4, 5}, Case{3, 0}}) {
    SCOPED_TRACE("nproc " + std::to_string(c.nproc) + " seed " + std::to_string(c.seed));
    std::vector<int> owner = c.seed ? random_owners(t.ne, c.nproc, c.seed)
                                    : std::vector<int>(t.ne, c.nproc - 1);
    std::vector<RankView> views;
    for (int r = 0; r < c.nproc; ++r) views.push_back(build_view(t, owner, r, c.nproc));
    check_views(t, owner, views, nx * 10.0 * ny * 20.0);
    for (const RankView& v : views) {
      EXPECT_EQ(v.neg2, 0);  // triangles have no second tier
      EXPECT_EQ(v.nea2, v.nea);
    }
    if (c.nproc == 1) {
      const RankView& v = views[0];
      EXPECT_EQ(v.ne, t.ne);
      EXPECT_EQ(v.np, t.np);
      EXPECT_EQ(v.ns, t.ns);
      EXPECT_EQ(v.nea, v.ne);
      for (int i = 1; i <= t.np; ++i) EXPECT_EQ(v.iplg(i), i);
    }
  }
}

TEST(LocalGrid, CoordinatesAreReadByNodeNumber) {
  ScratchDir dir("llcoord");
  GlobalTables t = build_tables(rect_grid(3, 2, 10, 10, /*seed=*/7));
  t.write_hgrid();  // node lines in reverse order
  RankView v = build_view(t, random_owners(t.ne, 2, 9), 1, 2, /*full=*/false);
  for (int ip = 1; ip <= v.npa; ++ip)
    EXPECT_EQ(v.dp(ip), t.def.depth[v.iplg(ip) - 1]);
  EXPECT_FALSE(g::nmgb.allocated());  // working tables released
  EXPECT_FALSE(g::inegb.allocated());
}

TEST(LocalGrid, BoundaryFlagsWhereSegmentsMeet) {
  // Open 1 bottom, open 2 right (sharing the lower right corner), land on
  // the top and left edges (meeting open 2 at the upper right corner and
  // open 1 at the lower left).
  ScratchDir dir("llbnd");
  const int nx = 3, ny = 2;
  GlobalTables t = build_tables(rect_grid(nx, ny));
  t.write_hgrid();
  RankView v = build_view(t, std::vector<int>(t.ne, 0), 0, 1);
  auto node = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  struct Flag {
    int i, j;
    int m2, m1, p1, p2;  // isbnd(-2..2) without (0)
  };
  for (Flag f : {Flag{nx, 0, 1, nx + 1, 1, 2}, Flag{0, 0, 0, 1, 1, 0}, Flag{nx, ny, 0, ny + 1, 2, 0},
                 Flag{1, 0, 0, 2, 1, 0}, Flag{nx, 1, 0, 2, 2, 0}, Flag{0, 1, 0, 0, -1, 0},
                 Flag{1, 1, 0, 0, 0, 0}}) {
    const int ip = node(f.i, f.j);
    SCOPED_TRACE("node (" + std::to_string(f.i) + "," + std::to_string(f.j) + ")");
    EXPECT_EQ(v.isbnd(-2, ip), f.m2);
    EXPECT_EQ(v.isbnd(-1, ip), f.m1);
    EXPECT_EQ(v.isbnd(0, ip), 0);
    EXPECT_EQ(v.isbnd(1, ip), f.p1);
    EXPECT_EQ(v.isbnd(2, ip), f.p2);
  }
  // Side flags: the segment of a side between two of its nodes, -1 for
  // other boundary sides (also open node to land node), 0 inside.
  auto side = [&](int a, int b) {
    for (int is = 1; is <= v.nsa; ++is)
      if ((v.isidenode(1, is) == a && v.isidenode(2, is) == b) ||
          (v.isidenode(1, is) == b && v.isidenode(2, is) == a))
        return is;
    return 0;
  };
  EXPECT_EQ(v.isbs(side(node(0, 0), node(1, 0))), 1);
  EXPECT_EQ(v.isbs(side(node(nx, 0), node(nx, 1))), 2);
  EXPECT_EQ(v.isbs(side(node(nx, ny), node(nx - 1, ny))), -1);
  EXPECT_EQ(v.isbs(side(node(0, 1), node(0, 0))), -1);
  EXPECT_EQ(v.isbs(side(node(0, 0), node(1, 1))), 0);
  EXPECT_EQ(v.nope, 2);
  EXPECT_EQ(v.neta, nx + 1 + ny + 1);
  EXPECT_EQ(v.nland, 1);
  EXPECT_EQ(v.nvel, nx + 1 + ny);
}

TEST(LocalGrid, OpenSegmentReenteringGivesTwoPieces) {
  // A strip of 8 cells, open boundary along the bottom; rank 0 owns the two
  // end columns, rank 1 the middle: on rank 0 the segment leaves the
  // augmented set after x=2 and comes back at x=6.
  ScratchDir dir("llpieces");
  const int nx = 8;
  GlobalTables t = build_tables(rect_grid(nx, 1));
  t.write_hgrid();
  std::vector<int> owner(t.ne, 1);
  for (int c : {0, nx - 1}) owner[2 * c] = owner[2 * c + 1] = 0;
  RankView v0 = build_view(t, owner, 0, 2);
  ASSERT_EQ(v0.nope, 3);  // bottom twice, right edge once
  EXPECT_EQ(v0.iopelg(1), 1);
  EXPECT_EQ(v0.iopelg(2), 1);
  EXPECT_EQ(v0.iopelg(3), 2);
  ASSERT_EQ(v0.nond(1), 3);
  ASSERT_EQ(v0.nond(2), 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(v0.iplg(v0.iond(1, k)), k);           // nodes x = 0, 1, 2
    EXPECT_EQ(v0.iplg(v0.iond(2, k)), nx - 2 + k);  // nodes x = 6, 7, 8
  }
  EXPECT_EQ(v0.neta, 8);
  RankView v1 = build_view(t, owner, 1, 2);
  EXPECT_EQ(v1.nope, 2);  // bottom, and the right edge's foot through a ghost
  check_views(t, owner, {v0, v1}, nx * 100.0);
}

TEST(LocalGrid, QuadsReachASecondTier) {
  // A strip of 4 quads: rank 0 owns the first; quad 2 is its ghost, and quad
  // 3, across quad 2's far side, is the second tier.
  ScratchDir dir("ll2tier");
  GlobalTables t = build_tables(rect_grid(4, 1, 10, 10, 0, /*quads=*/true));
  t.write_hgrid();
  RankView v = build_view(t, {0, 1, 1, 1}, 0, 2);
  EXPECT_EQ(v.nea, 2);
  EXPECT_EQ(v.neg2, 1);
  EXPECT_EQ(v.nea2, 3);
  EXPECT_EQ(v.ielg2(3), 3);
  EXPECT_EQ(v.iegl2(1, 3), 0);
  EXPECT_EQ(v.iegl2(2, 3), 3);
  EXPECT_EQ(v.iegl2(1, 4), 1);  // beyond both tiers: the owner's entry
  EXPECT_EQ(v.iegl2(2, 4), 3);
  EXPECT_NEAR(v.area(1), 100, 1e-12);
  check_views(t, {0, 1, 1, 1}, {v, build_view(t, {0, 1, 1, 1}, 1, 2)}, 400.0);
}

TEST(LocalGrid, ListRoutinesSortAnyLength) {
  // 150 entries behind one head, in descending rank; a second list where
  // this rank's entry sits behind the head.
  AsRank as(7, 200);
  g::FArray1<g::llist_type> l(2);
  l(1) = {5, 1, nullptr};
  for (int r = 150; r >= 1; --r) {
    g::llist_type* p = &l(1);
    while (p->next) p = p->next;
    p->next = new g::llist_type{r + 10, r, nullptr};
  }
  l(2) = {3, 30, new g::llist_type{9, 90, new g::llist_type{7, 70, new g::llist_type{4, 40}}}};
  swap_llrank(2, l);
  sort_llrank(2, l);
  List a = list_of(l(1));
  ASSERT_EQ(a.size(), 151u);
  EXPECT_EQ(a[0], std::pair(5, 1));
  for (int k = 1; k <= 150; ++k) EXPECT_EQ(a[k], std::pair(k + 10, k));
  EXPECT_EQ(list_of(l(2)), (List{{7, 70}, {3, 30}, {4, 40}, {9, 90}}));
  release_gl(2, l);
  EXPECT_FALSE(l.allocated());
  EXPECT_EQ(abort_message([&] { release_gl(2, l); }), "RELEASE_GL: list not allocated");
}

TEST(LocalGrid, SignedArea) {
  struct Case {
    double x1, x2, x3, y1, y2, y3, a;
  };
  for (Case c : {Case{0, 1, 0, 0, 0, 1, 0.5}, Case{0, 0, 1, 0, 1, 0, -0.5},
                 Case{1, 3, 1, 1, 1, 4, 3}, Case{0, 1, 2, 0, 1, 2, 0}})
    EXPECT_DOUBLE_EQ(signa(c.x1, c.x2, c.x3, c.y1, c.y2, c.y3), c.a);
}

TEST(LocalGrid, OneProcessFullCallReportsAndWritesPoints) {
  ScratchDir dir("llreport");
  GlobalTables t = build_tables(rect_grid(3, 2));
  t.write_hgrid();
  t.install();
  g::ipre = 1;
  hgrid_local_lists(true);
  hgrid_local_geometry(true);
  g::ipre = 0;
  fio::reset_units();
  const std::string log = read_file("fort.16");
  // The two reports, column for column (the 9-character headings drift
  // against their 8-column values), then one empty line.
  const std::string want =
      "\n**********Augmented Subdomain Sizes**********\n"
      " rank     nea      ne     neg     nea2     neg2     npa      np     npg     npa2     npg2"
      "     nsa      ns     nsg     nsa2     nsg2\n"
      "    0      12      12       0      12       0      12      12       0      12       0"
      "      23      23       0      23       0\n"
      "\n**********Global Boundary Sizes**********\n"
      "    nope    neta   nland    nvel\n"
      "       2       7       1       6\n"
      "\n**********Augmented Subdomain Boundary Sizes**********\n"
      "    rank    nope    neta   nland    nvel\n"
      "       0       2       7       1       6\n";
  ASSERT_EQ(log.substr(0, want.size()), want);
  EXPECT_EQ(squeeze(log.substr(want.size())), "");
  EXPECT_EQ(std::count(log.begin() + want.size(), log.end(), '\n'), 1);
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  const std::string sides = read_file("sidecenters.bp"), centres = read_file("centers.bp");
  EXPECT_EQ(lines(sides), t.ns + 2);
  EXPECT_EQ(lines(centres), t.ne + 2);
  EXPECT_EQ(sides.rfind(" Sidegrid\n", 0), 0u);
  EXPECT_EQ(centres.rfind(" centers pts\n", 0), 0u);
}

TEST(LocalGrid, BadInputsAbortWithTheirMessages) {
  GlobalTables t = build_tables(two_cells());
  std::string good_nodes = "1 0 0 1\n2 1 0 2\n3 2 0 3\n4 0 1 4\n5 1 1 5\n6 2 1 6\n";
  std::string elems = "1 3 1 2 5\n2 3 1 5 4\n3 3 2 3 6\n4 3 2 6 5\n";
  struct Case {
    const char* name;
    std::string nodes;
    std::vector<int> owner;
    const char* message;  // the expected message, or its start
  };
  const Case cases[] = {
      {"out of range", "1 0 0 1\n2 1 0 2\n3 2 0 3\n4 0 1 4\n7 1 1 5\n6 2 1 6\n", {0, 0, 0, 0},
       "AQUIRE_HGRID: hgrid.gr3 line 7: node number 7 outside 1..6"},
      {"twice", "1 0 0 1\n2 1 0 2\n3 2 0 3\n4 0 1 4\n4 1 1 5\n6 2 1 6\n", {0, 0, 0, 0},
       "AQUIRE_HGRID: hgrid.gr3 line 7: node 4 given twice"},
      {"missing line", "1 0 0 1\n2 1 0 2\n3 2 0 3\n4 0 1 4\n6 2 1 6\n", {0, 0, 0, 0},
       "AQUIRE_HGRID: hgrid.gr3 line 8: node 1 given twice"},
      {"clockwise elements", "1 0 0 1\n2 1 0 2\n3 2 0 3\n4 0 1 4\n5 1 -1 5\n6 2 1 6\n",
       {0, 0, 0, 0}, "Negative elem. areas; check nonfatal_*"},
      {"owner out of range", good_nodes, {0, 1, 2, 1}, "AQUIRE_HGRID: owner of element 3 is rank 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("llbad");
    write_file("hgrid.gr3", "bad\n4 6\n" + c.nodes + elems);
    AsRank as(0, 2);
    t.install();
    g::iegrpv.allocate(t.ne);
    for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = c.owner[e - 1];
    const std::string m = abort_message([&] {
      hgrid_build_lists();
      hgrid_read_coordinates();
      hgrid_build_geometry();
    });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
    if (std::string(c.name) == "clockwise elements") {
      // Every bad element is listed before the run ends.
      fio::reset_units();
      EXPECT_EQ(read_file("fort.12"),
                "AQUIRE_HGRID: negative area at       1\n"
                "AQUIRE_HGRID: negative area at       4\n");
    }
  }
  {
    ScratchDir dir("llnofile");
    t.install();
    AsRank as(0, 1);
    hgrid_build_lists();
    EXPECT_EQ(abort_message([] { hgrid_read_coordinates(); }), "AQUIRE_HGRID: open(14) failure");
  }
  {
    // A quad with a positive area but a re-entrant corner at node 4.
    ScratchDir dir("llconcave");
    GridDef d = rect_grid(1, 1, 10, 10, 0, /*quads=*/true);
    d.x[3] = d.y[3] = 2;
    GlobalTables tq = build_tables(d);
    tq.write_hgrid();
    EXPECT_EQ(abort_message([&] { build_view(tq, {0}, 0, 1); }),
              "Negative elem. areas; check nonfatal_*");
    fio::reset_units();
    EXPECT_EQ(read_file("fort.12"), "AQUIRE_HGRID: concave quad at       1\n");
  }
  struct SegCase {
    const char* name;
    std::vector<std::vector<int>> open, land;
    const char* message;  // compared with blanks removed
  };
  const SegCase seg_cases[] = {
      // Two consecutive open-segment nodes joined by a side inside the grid.
      {"open side inside", {{1, 2, 3}, {1, 5}}, {{3, 6, 5, 4, 1}},
       "aquire_hgrid:impossible(1)151251"},
      {"three open segments", {{1, 2}, {2, 3}, {4, 1, 2}}, {{3, 6, 5, 4}},
       "agquire_hgrid:nodeonmorethan2openbnds:2"},
      // Node 3, a corner, on no segment: read as interior, its ball of one
      // element cannot close.
      {"boundary node on no segment", {{1, 2}}, {{6, 5, 4, 1}}, "Brokenball:3"},
  };
  for (const SegCase& c : seg_cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("llsegs");
    GridDef d = two_cells();
    d.open = c.open;
    d.land = c.land;
    GlobalTables ti = build_tables(d);
    ti.write_hgrid();
    const std::string m = abort_message([&] { build_view(ti, {0, 0, 0, 0}, 0, 1); });
    EXPECT_EQ(squeeze(m).rfind(c.message, 0), 0u) << m;
  }
}

}  // namespace
}  // namespace talvex::test
