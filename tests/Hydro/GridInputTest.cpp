//===-- tests/Hydro/GridInputTest.cpp - reading hgrid.gr3 and vgrid.in -*- C++ -*-===//
/// \file
/// \brief Whole-grid topology from "hgrid.gr3" (balls, neighbours, side
/// numbers, boundary segments, every refusal) and the vertical grid from
/// "vgrid.in" (both kinds, every refusal, the S-coordinate stretching).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_fixtures.h"
#include "support/test_util.h"

namespace talvex {
namespace {

using namespace talvex_glbl;
using test::Gr3;
using test::squeeze;

std::vector<int> to_vec(const FArray1<int>& a) { return {a.begin(), a.end()}; }
std::vector<int> to_vec(const FArray2<int>& a) { return {a.begin(), a.end()}; }

/// Ball of node ip as read from inegb.
std::vector<int> ball(int ip) {
  std::vector<int> v;
  for (int m = 1; m <= nnegb(ip); ++m) v.push_back(inegb(ip, m));
  return v;
}

/// Replaces line `n` (from 1) of a text.
std::string with_line(const std::string& text, int n, const std::string& line) {
  std::istringstream in(text);
  std::string out, l;
  for (int k = 1; std::getline(in, l); ++k) out += (k == n ? line : l) + "\n";
  return out;
}

std::string first_lines(const std::string& text, int n) {
  std::istringstream in(text);
  std::string out, l;
  for (int k = 1; k <= n && std::getline(in, l); ++k) out += l + "\n";
  return out;
}

class HgridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fill_node_cycling();
    nvrt = 7;
  }
  /// Reads the grid text as hgrid.gr3 with the run log open; returns the log.
  std::string read_grid(const std::string& text, bool full = true) {
    test::write_file("hgrid.gr3", text);
    fio::open(16, "mirror.out", fio::Status::Replace);
    hgrid_global_topology(full);
    fio::close(16);
    return test::read_file("mirror.out");
  }
  std::string abort_reading(const std::string& text) {
    return test::abort_message([&] { read_grid(text); });
  }
  test::ScratchDir dir_{"hgrid"};
};

TEST_F(HgridTest, TwoTrianglesSharingASide) {
  const std::string log = read_grid(test::two_triangles().text());
  EXPECT_EQ(ne_global, 2);
  EXPECT_EQ(np_global, 4);
  EXPECT_EQ(ns_global, 5);
  EXPECT_EQ(mnei, 2);
  EXPECT_EQ(mnei_p, 3);
  EXPECT_FALSE(lhas_quad);
  // Element 1 (1,2,3): side 2 (nodes 3-1) is the diagonal; element 2
  // (1,3,4): side 3 (nodes 1-3).  Sides are numbered from element 1 first.
  EXPECT_EQ(to_vec(ic3gb), (std::vector<int>{0, 2, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(to_vec(jsgb), (std::vector<int>{1, 2, 3, 0, 4, 5, 2, 0}));
  EXPECT_EQ(to_vec(isbnd_global), (std::vector<int>{-1, 1, 1, -1}));
  EXPECT_EQ(nope_global, 1);
  EXPECT_EQ(neta_global, 2);
  EXPECT_EQ(to_vec(iond_global), (std::vector<int>{2, 3}));
  EXPECT_EQ(nland_global, 1);
  EXPECT_EQ(nvel_global, 4);
  EXPECT_EQ(mnlnd_global, 4);
  EXPECT_EQ(to_vec(ilnd_global), (std::vector<int>{3, 4, 1, 2}));
  // Boundary balls start where the side from the node to the next node
  // counter-clockwise lies on the boundary.
  EXPECT_EQ(ball(1), (std::vector<int>{1, 2}));
  EXPECT_EQ(ball(3), (std::vector<int>{2, 1}));
  EXPECT_NE(squeeze(log).find("lhas_quad=F"), std::string::npos) << log;
  EXPECT_NE(log.find("\n\nGlobal Grid Size (ne,np,ns,nvrt):          2         4         5"
                     "         7\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("mnei"), std::string::npos) << "mnei is reported by the provisional call";
}

TEST_F(HgridTest, ProvisionalCallReportsBallBoundsAndQuads) {
  // A square of four nodes and a triangle on its east side: the file's
  // four-node element is accepted here (set-up refuses it later).
  Gr3 g;
  g.nodes = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0.5, 1}};
  g.elems = {{1, 2, 3, 4}, {2, 5, 3}};
  g.land_segs = {{1, 2, 5, 3, 4, 1}};
  const std::string log = read_grid(g.text(), false);
  EXPECT_TRUE(lhas_quad);
  EXPECT_EQ(ns_global, 6);
  EXPECT_EQ(ic3gb(1, 1), 2);  // quad side 1 joins nodes 2-3
  EXPECT_EQ(ic3gb(2, 2), 1);  // triangle side 2 joins nodes 3-2
  EXPECT_EQ(mnei_p, 4);       // node 2: 1 + (4-2) + (3-2)
  // Node 2 starts in the triangle (its side 2-5 is on the boundary), node 3
  // in the square (side 3-4).
  EXPECT_EQ(ball(2), (std::vector<int>{2, 1}));
  EXPECT_EQ(ball(3), (std::vector<int>{1, 2}));
  EXPECT_NE(squeeze(log).find("lhas_quad=T"), std::string::npos) << log;
  EXPECT_NE(log.find(" mnei, mnei_p =  2 4\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Global Grid Size"), std::string::npos) << log;
}

TEST_F(HgridTest, FanBallIsCounterClockwise) {
  read_grid(test::fan().text());
  // The interior node starts from its lowest element and walks to the
  // sector counter-clockwise after it.
  std::vector<int> want;
  const auto& se = test::sector_elem;
  const int s0 = static_cast<int>(std::find(se.begin(), se.end(), 1) - se.begin());
  for (int k = 0; k < 6; ++k) want.push_back(se[(s0 + k) % 6]);
  EXPECT_EQ(ball(1), want);
  EXPECT_EQ(mnei, 6);
  // Ring node 2 lies in sector 0 (its counter-clockwise side 2-3 is on the
  // boundary) and sector 5.
  EXPECT_EQ(ball(2), (std::vector<int>{se[0], se[5]}));
  EXPECT_EQ(isbnd_global(1), 0);
  EXPECT_EQ(nlnd_global(1), 7);  // a land segment closing on itself is accepted
  test::expect_consistent_topology();
}

TEST_F(HgridTest, BoundaryFlagOfANodeOnSeveralSegments) {
  // A node keeps the open segment over a land one, and the later of two
  // open segments.
  struct Case {
    std::vector<std::vector<int>> open, land;
    std::vector<int> isbnd;
  };
  const Case cases[] = {
      {{{2, 3}, {3, 4}}, {{4, 1, 2}}, {-1, 1, 2, 2}},
      {{{3, 4}, {2, 3}}, {{4, 1, 2}}, {-1, 2, 2, 1}},
      {{{4, 1, 2}}, {{1, 2, 3, 4}}, {1, 1, -1, 1}},
  };
  for (const Case& c : cases) {
    Gr3 g = test::two_triangles();
    g.open_segs = c.open;
    g.land_segs = c.land;
    read_grid(g.text());
    EXPECT_EQ(to_vec(isbnd_global), c.isbnd);
  }
}

/// The tables one read leaves behind, for comparing two reads.
struct Tables {
  int ns;
  std::vector<int> i34, nm, nne, ine, ic3, js, isb, iond, ilnd;
  static Tables take() {
    return {ns_global,     to_vec(i34gb),        to_vec(nmgb),  to_vec(nnegb),
            to_vec(inegb), to_vec(ic3gb),        to_vec(jsgb),  to_vec(isbnd_global),
            to_vec(iond_global), to_vec(ilnd_global)};
  }
  bool operator==(const Tables&) const = default;
};

TEST_F(HgridTest, LinesOutOfOrderGiveTheSameTables) {
  Gr3 g = test::fan();
  read_grid(g.text());
  const Tables sorted = Tables::take();
  g.node_order = {5, 1, 7, 3, 2, 6, 4};
  g.elem_order = {6, 2, 4, 1, 5, 3};
  read_grid(g.text());
  EXPECT_TRUE(Tables::take() == sorted);

  // The same for a generated grid written with shuffled lines; the second
  // read also replaces every table of the first.
  test::run_gridgen("channel --nx 7 --ny 4 --open west,east --vgrid none", "a");
  test::run_gridgen("channel --nx 7 --ny 4 --open west,east --vgrid none --shuffle 3", "b");
  read_grid(test::read_file("a/hgrid.gr3"));
  const Tables plain = Tables::take();
  read_grid(test::read_file("b/hgrid.gr3"));
  EXPECT_TRUE(Tables::take() == plain);
}

struct Generated {
  const char* args;
  int ni, nj, nope;
};

TEST_F(HgridTest, GeneratedGridsAreConsistent) {
  const Generated cases[] = {
      {"channel --nx 6 --ny 3 --open west,east", 6, 3, 2},
      {"channel --nx 5 --ny 2 --open none", 5, 2, 0},
      {"channel --nx 4 --ny 4 --open south,east --depth 2+0.01*x", 4, 4, 2},
      {"annulus --nr 3 --ntheta 9 --angle 270 --open outer --depth-power 2", 3, 9, 1},
      {"annulus --nr 4 --ntheta 5 --open inner,end", 4, 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::run_gridgen(std::string(c.args) + " --vgrid none", "g");
    read_grid(test::read_file("g/hgrid.gr3"));
    EXPECT_EQ(ne_global, 2 * c.ni * c.nj);
    EXPECT_EQ(np_global, (c.ni + 1) * (c.nj + 1));
    EXPECT_EQ(ns_global, c.ni * (c.nj + 1) + (c.ni + 1) * c.nj + c.ni * c.nj);
    EXPECT_EQ(nope_global, c.nope);
    int nbnd = 0;
    for (int ip = 1; ip <= np_global; ++ip) nbnd += isbnd_global(ip) != 0;
    EXPECT_EQ(nbnd, 2 * (c.ni + c.nj));
    test::expect_consistent_topology();
  }
}

struct BadGrid {
  const char* name;
  std::function<std::string()> text;
  const char* message;  // compared with blanks removed
  bool partial = false;  // message only has to contain the text
};

TEST_F(HgridTest, BadGridsAreRefused) {
  auto tt = [] { return test::two_triangles(); };
  auto tt_text = [](auto f) {
    return [f] {
      Gr3 g = test::two_triangles();
      f(g);
      return g.text();
    };
  };
  auto tt_line = [](int n, const char* line) {
    return [n, line] { return with_line(test::two_triangles().text(), n, line); };
  };
  const BadGrid cases[] = {
      {"clockwise element", tt_text([](Gr3& g) { g.elems[1] = {1, 4, 3}; }),
       "Elem 1 and 2 have opposite orientation"},
      {"side of three elements",
       [] {
         Gr3 g = test::two_triangles();
         g.nodes.push_back({-1, 2, 5});
         g.elems = {{1, 3, 4}, {1, 3, 5}, {1, 2, 3}};
         g.land_segs = {{3, 4, 1, 2}, {5}};
         return g.text();
       },
       "AQUIRE_HGRID: Wrong ball info     1     3     3"},
      {"looped open segment", tt_text([](Gr3& g) { g.open_segs = {{2, 3, 2}}; }),
       "Looped open bnd: 1"},
      {"one-node open segment", tt_text([](Gr3& g) { g.open_segs = {{3, 4}, {2}}; }),
       "Looped open bnd: 2"},
      {"open segment without nodes", tt_text([](Gr3& g) { g.open_segs = {{2, 3}, {}}; }),
       "AQUIRE_HGRID: open bnd segment without nodes in hgrid.gr3: 2"},
      {"open total", tt_text([](Gr3& g) { g.neta_extra = 1; }),
       "neta_global /= total # of open bnd nodes 3 2"},
      {"land total", tt_text([](Gr3& g) { g.nvel_extra = -1; }),
       "AQUIRE_HGRID: nvel_global /= total # of land bnd nodes 3 4"},
      {"boundary node on no segment",
       tt_text([](Gr3& g) {
         g.open_segs.clear();
         g.land_segs = {{4, 1, 2}};
       }),
       "Incomplete ball 3"},
      {"interior node on a segment",
       [] {
         Gr3 g = test::fan();
         g.land_segs.push_back({1});
         return g.text();
       },
       "Illegal bnd node 1 -1"},
      {"five-node element", tt_line(8, "2 5 1 3 4 2 1"),
       "AQUIRE_HGRID: Unknown type of element 2 5"},
      {"element number too large", tt_line(8, "3 3 1 3 4"),
       "AQUIRE_HGRID: element number outside 1..ne_global in hgrid.gr3, line 8 : 3"},
      {"element number twice", tt_line(8, "1 3 1 3 4"),
       "AQUIRE_HGRID: element number given twice (another is missing) in hgrid.gr3, line 8 : 1"},
      {"node number zero", tt_line(3, "0 0 0 5"),
       "AQUIRE_HGRID: node number outside 1..np_global in hgrid.gr3, line 3 : 0"},
      {"node number twice", tt_line(6, "1 0 1 5"),
       "AQUIRE_HGRID: node number given twice (another is missing) in hgrid.gr3, line 6 : 1"},
      {"element node outside the grid", tt_line(8, "2 3 1 3 9"),
       "AQUIRE_HGRID: element 2 has a node outside 1..np_global in hgrid.gr3: 9"},
      {"element node repeated", tt_line(8, "2 3 1 3 3"),
       "AQUIRE_HGRID: element 2 lists node 3 twice in hgrid.gr3"},
      {"segment node outside the grid", tt_text([](Gr3& g) { g.open_segs = {{2, 9}}; }),
       "AQUIRE_HGRID: open segment 1 has a node outside 1..np_global in hgrid.gr3, line 13 : 9"},
      // The texts of these messages keep their blanks around the names.
      {"segment node outside the grid, words", tt_text([](Gr3& g) { g.land_segs = {{3, 4, 0}}; }),
       "AQUIRE_HGRID: land segment", true},
      {"blank segment node line", tt_line(12, ""),
       "AQUIRE_HGRID: cannot read a node of open segment", true},
      {"negative segment count", tt_line(9, "-1"),
       "AQUIRE_HGRID: negative number of open bnd segments in hgrid.gr3, line", true},
      {"unreadable segment count", tt_line(9, "x"),
       "AQUIRE_HGRID: cannot read the number of open bnd segments from hgrid.gr3, line", true},
      {"unreadable node number", tt_line(4, "x 1 0 5"),
       "AQUIRE_HGRID: cannot read a node number from hgrid.gr3, line", true},
      {"short element line", tt_line(8, "2 3 1 3"),
       "AQUIRE_HGRID: cannot read the nodes of element 2 from hgrid.gr3, line 8"},
      {"file ends early", [=] { return first_lines(tt().text(), 10); },
       "end of file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = abort_reading(c.text());
    if (c.partial) {
      EXPECT_NE(msg.find("hgrid.gr3"), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
    else {
      EXPECT_EQ(squeeze(msg), squeeze(c.message)) << msg;
    }
  }
}

TEST_F(HgridTest, MissingFile) {
  EXPECT_EQ(test::abort_message([] { hgrid_global_topology(true); }),
            "AQUIRE_HGRID: open(14) failure");
}

TEST_F(HgridTest, HangingNodesGoToFort11) {
  fio::open(11, "fatal_errors.11", fio::Status::Replace);
  Gr3 g = test::two_triangles();
  g.nodes.push_back({3, 3, 5});
  g.nodes.push_back({4, 3, 5});
  EXPECT_EQ(abort_reading(g.text()), "AQUIRE_HGRID: check fort.11 for hanging nodes");
  EXPECT_EQ(squeeze(test::read_file("fort.11")), "Hangingnode:5Hangingnode:6");
  const std::string fatal = test::read_file("fatal_errors.11");
  EXPECT_NE(fatal.find("check fort.11 for hanging nodes"), std::string::npos);
  EXPECT_EQ(fatal.find("Hanging node"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Vertical grid
// ---------------------------------------------------------------------------

/// A hybrid vertical grid: z of levels 1..kz-1, sigma of S-levels 2..nsig-1.
struct Sz {
  int nvrt = 6, kz = 3;
  double h_s = 10;
  std::vector<double> z = {-30, -20};
  double h_c = 5, theta_b = 0.5, theta_f = 2;
  std::vector<double> sig = {-0.6, -0.3};
  int label = 0;  // 0: level numbers in order; else this number on every line

  std::string text() const {
    auto num = [&](int k) { return std::to_string(label ? label : k); };
    std::string s = "2 !ivcor\n" + fio::list_string(nvrt, kz, h_s) + "\nZ levels\n";
    for (std::size_t k = 0; k < z.size(); ++k)
      s += num(static_cast<int>(k) + 1) + fio::list_string(z[k]) + "\n";
    s += num(kz) + fio::list_string(-h_s) + "\nS levels\n";
    s += fio::list_string(h_c, theta_b, theta_f) + "\n" + num(1) + " -1.\n";
    for (std::size_t k = 0; k < sig.size(); ++k)
      s += num(static_cast<int>(k) + 2) + fio::list_string(sig[k]) + "\n";
    return s + num(static_cast<int>(sig.size()) + 2) + " 0.\n";
  }
};

class VgridTest : public ::testing::Test {
 protected:
  void read(const std::string& text) {
    test::write_file("vgrid.in", text);
    aquire_vgrid();
  }
  std::string refusal(const std::string& text) {
    return test::abort_message([&] { read(text); });
  }
  test::ScratchDir dir_{"vgrid"};
};

std::vector<double> values(const FArray1<double>& a, int n) {
  return {a.begin(), a.begin() + n};
}

TEST_F(VgridTest, HybridGrid) {
  read(Sz{}.text());
  EXPECT_EQ(ivcor, 2);
  EXPECT_EQ(nvrt, 6);
  EXPECT_EQ(kz, 3);
  EXPECT_EQ(nsig, 4);
  EXPECT_EQ(values(ztot, 3), (std::vector<double>{-30, -20, -10}));
  EXPECT_EQ(values(sigma, 4), (std::vector<double>{-1, -0.6, -0.3, 0}));
  EXPECT_EQ(h_c, 5);
  EXPECT_EQ(theta_b, 0.5);
  EXPECT_EQ(theta_f, 2);
  EXPECT_DOUBLE_EQ(s_con1, std::sinh(2.0));
  EXPECT_DOUBLE_EQ(cs(1), -1);
  EXPECT_NEAR(cs(4), 0, 1e-15);
  EXPECT_FALSE(fio::is_open(19));
}

TEST_F(VgridTest, HybridEdgeCasesAccepted) {
  struct Case {
    const char* name;
    Sz g;
    int nsig;
    std::vector<double> sigma;
  };
  Sz all_s;  // kz = 1: every level is an S-level
  all_s.nvrt = 4, all_s.kz = 1, all_s.z = {}, all_s.sig = {-0.5, -0.25};
  Sz two_s;  // nvrt = kz + 1: no S-level line is read
  two_s.nvrt = 4, two_s.kz = 3, two_s.sig = {};
  Sz limits;  // smallest h_s and h_c; level numbers that mean nothing
  limits.h_s = 6, limits.h_c = 5, limits.z = {-9, -7}, limits.label = 42;
  const Case cases[] = {
      {"kz 1", all_s, 4, {-1, -0.5, -0.25, 0}},
      {"nvrt kz+1", two_s, 2, {-1, 0}},
      {"h_s 6 h_c 5", limits, 4, {-1, -0.6, -0.3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read(c.g.text());
    EXPECT_EQ(nsig, c.nsig);
    EXPECT_EQ(values(sigma, nsig), c.sigma);
    EXPECT_EQ(ztot(c.g.kz), -c.g.h_s);
    for (std::size_t k = 0; k < c.g.z.size(); ++k) EXPECT_EQ(ztot(k + 1), c.g.z[k]);
  }
}

TEST_F(VgridTest, PerNodeSigmaGridReadsTheLevelCountOnly) {
  read(Sz{}.text());  // a hybrid grid first: the per-node one must reset it
  read("1 !ivcor\n1\n1 1 0.\n");
  EXPECT_EQ(ivcor, 1);
  EXPECT_EQ(nvrt, 1);  // one level is accepted for this kind
  EXPECT_EQ(kz, 1);
  EXPECT_EQ(h_s, 0);
  EXPECT_EQ(h_c, 0);
  EXPECT_EQ(theta_b, 0);
  EXPECT_EQ(theta_f, 0);
  EXPECT_EQ(values(ztot, 1), std::vector<double>{0});
  EXPECT_EQ(values(sigma, 1), std::vector<double>{0});
  EXPECT_FALSE(cs.allocated());
  EXPECT_FALSE(dcs.allocated());
}

TEST_F(VgridTest, BadVerticalGridsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Sz&)> change;
    const char* message;  // compared with blanks removed
  };
  const Case cases[] = {
      {"nvrt 1", [](Sz& g) { g.nvrt = 1; }, "nvrt<2"},
      {"kz 0 (checked before h_s)", [](Sz& g) { g.kz = 0, g.h_s = 1; }, "Wrong kz: 0"},
      {"kz nvrt", [](Sz& g) { g.kz = 6; }, "Wrong kz: 6"},
      {"kz above nvrt", [](Sz& g) { g.kz = 9; }, "Wrong kz: 9"},
      {"h_s", [](Sz& g) { g.h_s = 5.5; }, "h_s needs to be larger: 5.5"},
      {"z-level at -h_s", [](Sz& g) { g.z = {-30, -10}; }, "Illegal Z level: 2"},
      {"z-levels inverted", [](Sz& g) { g.z = {-20, -30}; }, "z-level inverted: 2"},
      {"h_c small", [](Sz& g) { g.h_c = 4.5; }, "h_c needs to be larger: 4.5"},
      {"h_c at h_s", [](Sz& g) { g.h_c = 10; }, "h_c needs to be larger: 10."},
      {"theta_b", [](Sz& g) { g.theta_b = 1.5; }, "Wrong theta_b: 1.5"},
      {"theta_f zero", [](Sz& g) { g.theta_f = 0; }, "Wrong theta_f: 0."},
      {"theta_f overflows", [](Sz& g) { g.theta_f = 800; }, "Wrong theta_f: 800."},
      {"sigma decreasing", [](Sz& g) { g.sig = {-0.3, -0.6}; },
       "Check sigma levels at: 5 -0.6 -0.3"},
      {"sigma at the surface", [](Sz& g) { g.sig = {-0.6, 0}; },
       "Check sigma levels at: 5 0. -0.6"},
      {"sigma below -1", [](Sz& g) { g.sig = {-1.2, -0.3}; },
       "Check sigma levels at: 4 -1.2 -1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sz g;
    c.change(g);
    const std::string msg = refusal(g.text());
    EXPECT_EQ(squeeze(msg), squeeze(c.message)) << msg;
  }
  EXPECT_EQ(refusal("3\n"), "VGRID: Unknown ivcor");
  EXPECT_EQ(squeeze(refusal("1\n0\n")), squeeze("AQUIRE_VGIRD: nvrt<1 in vgrid.in: 0"));
  const std::string cut = refusal("2\n6 3 10\nZ levels\n1 -30\n");
  EXPECT_NE(cut.find("\"vgrid.in\""), std::string::npos) << cut;
  EXPECT_NE(cut.find("end of file"), std::string::npos) << cut;
  std::remove("vgrid.in");
  EXPECT_EQ(test::abort_message([] { aquire_vgrid(); }), "AQUIRE_VGIRD: open(19) failure");
}

TEST_F(VgridTest, GeneratedVerticalGridsAreAccepted) {
  test::run_gridgen("channel --nx 3 --ny 2 --depth 30 --vgrid sz --nvrt 12 --kz 4 --h-s 20", "sz");
  read(test::read_file("sz/vgrid.in"));
  EXPECT_EQ(ivcor, 2);
  EXPECT_EQ(nvrt, 12);
  EXPECT_EQ(kz, 4);
  EXPECT_EQ(nsig, 9);
  EXPECT_LT(ztot(1), -30);  // the deepest z-level lies below the deepest node
  test::run_gridgen("channel --nx 3 --ny 2 --vgrid sigma --nvrt 5 --kbp-by-depth", "sg");
  read(test::read_file("sg/vgrid.in"));
  EXPECT_EQ(ivcor, 1);
  EXPECT_EQ(nvrt, 5);

  // Parameters the reader would refuse are refused by the generator, which
  // then writes no vertical grid.
  const std::string tool = std::string("/usr/bin/python3 ") + std::getenv("TALVEX_SOURCE_DIR") +
                           "/tools/gridgen.py channel --nx 2 --ny 1 --vgrid sz ";
  for (const char* bad : {"--h-s 5.5", "--h-s 20 --h-c 20", "--h-c 4", "--theta-b 1.5",
                          "--theta-f 0", "--nvrt 4 --kz 4"}) {
    SCOPED_TRACE(bad);
    const std::string cmd = tool + bad + " --out bad 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fio::file_exists("bad/vgrid.in"));
  }
}

/// A hybrid grid of kz = 1 and nvrt evenly spaced S-levels.
Sz fine_s_levels(int nvrt, double theta_b, double theta_f) {
  Sz g;
  g.nvrt = nvrt, g.kz = 1, g.z = {}, g.h_s = 100;
  g.theta_b = theta_b, g.theta_f = theta_f;
  g.sig.clear();
  for (int k = 2; k <= nvrt - 1; ++k) g.sig.push_back(-1 + (k - 1.0) / (nvrt - 1));
  return g;
}

TEST_F(VgridTest, StretchingFunctionAndDerivative) {
  const double pairs[][2] = {{0, 0.5}, {0, 4}, {1, 0.5}, {1, 4}, {0.3, 10}, {0.7, 1e-3}};
  for (const auto& p : pairs) {
    const double thb = p[0], thf = p[1];
    SCOPED_TRACE("theta_b " + std::to_string(thb) + " theta_f " + std::to_string(thf));
    read(fine_s_levels(401, thb, thf).text());
    EXPECT_NEAR(cs(1), -1, 1e-12);
    EXPECT_NEAR(cs(nsig), 0, 1e-12);
    for (int k = 1; k <= nsig; ++k) {
      const double s = sigma(k);
      if (thb == 0) {
        EXPECT_NEAR(cs(k), std::sinh(thf * s) / std::sinh(thf), 1e-12);
      } else if (thb == 1) {
        const double t = std::tanh(thf * 0.5);
        EXPECT_NEAR(cs(k), (std::tanh(thf * (s + 0.5)) - t) / (2 * t), 1e-12);
      }
      if (k > 1 && k < nsig) {
        const double fd = (cs(k + 1) - cs(k - 1)) / (sigma(k + 1) - sigma(k - 1));
        EXPECT_NEAR(dcs(k), fd, 1e-3 * std::abs(dcs(k)) + 1e-9) << "level " << k;
      }
    }
  }
}

}  // namespace
}  // namespace talvex
