//===-- tests/Hydro/BacktrackTest.cpp - path search and backtracking -*- C++ -*-===//
/// \file
/// \brief quicksearch and btrack on a strip of right triangles (10 m cells):
/// uniform flows traced back land where the analytic path says, walls (grid
/// boundary, dry elements, structure sides) are slid along, trajectories
/// that leave this process's elements are handed over and finish on the
/// owner as on one process, and the fatal messages and warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/grid_views.h"
#include "Hydro/misc_subs.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

const double kOrigin[3] = {0, 0, 0};
const double kFrame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool begins_with(const std::string& m, const std::string& text) {
  const auto p = m.find_first_not_of(' ');
  return m.compare(p == std::string::npos ? 0 : p, text.size(), text) == 0;
}

int count_of(const std::string& s, const std::string& what) {
  int n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Local element (resident or ghost) that contains (x, y), 0 when none.
int element_at(double x, double y) {
  for (int e = 1; e <= g::nea; ++e) {
    double a[4];
    double xx = x, yy = y;
    area_coord(0, e, kOrigin, kFrame, xx, yy, a);
    if (std::min({a[0], a[1], a[2]}) > 1e-12) return e;
  }
  return 0;
}

// A strip of nx x 2 cells of 10 m (depth 5 + x/10, three sigma levels)
// with a uniform flow (u, v, w) everywhere.  Elements whose centre lies
// left of x = xsplit belong to rank 0, the others to rank 1.
struct Strip {
  ScratchDir dir{"backtrack"};
  GlobalTables t;
  std::vector<int> owner;

  explicit Strip(int nx = 6, double xsplit = 1e30) : t(build_tables(rect_grid(nx, 2))) {
    t.write_hgrid();
    owner.resize(t.ne);
    for (int e = 1; e <= t.ne; ++e) {
      double xc = 0;
      for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / 3;
      owner[e - 1] = xc < xsplit ? 0 : 1;
    }
  }

  // This process becomes rank r of nproc (messages are never used).
  void become(int r, int nproc, double u = 2, double v = 0.5, double w = 0.1) {
    build_view(t, owner, r, nproc);
    three_sigma_levels();
    g::ntracers = 2;
    allocate_state();
    for (int j = 1; j <= g::nsa; ++j) {
      g::snx(j) = g::sframe(1, 1, j);
      g::sny(j) = g::sframe(2, 1, j);
    }
    g::isblock_sd.allocate(2, g::nsa);
    g::idry = 0;
    g::idry_e = 0;
    g::eta2 = 0.0;
    node_levels();
    g::uu2 = u;
    g::vv2 = v;
    g::ww2 = w;
    g::su2 = u;
    g::sv2 = v;
    g::indvel = 0;
    g::ihydlg = 0;
    g::ihydraulics = 0;
    hydraulic_structures::nhtblocks = 0;
    g::velmin_btrack = 1e-4;
    g::ibtrack_test = 0;
    g::dt = 10;
    g::ifort12 = 0;
  }
};

// The result of one walk.
struct Walked {
  int nnel, jlev, nfl, kbpl;
  double xt, yt, zt, trm, zrat, u, v, w;
  double arco[4];
};

Walked walk(double x0, double y0, double z0, double xt, double yt, double zt, double dtb = 10,
            int jlev = 2) {
  Walked r{};
  r.nnel = element_at(x0, y0);
  EXPECT_GT(r.nnel, 0) << "start point outside the grid";
  r.jlev = jlev;
  r.xt = xt, r.yt = yt, r.zt = zt;
  double ztmp[8];
  quicksearch(1, 1, 2, 7, kOrigin, kFrame, dtb, x0, y0, z0, r.nnel, r.jlev, r.xt, r.yt, r.zt,
              r.trm, r.nfl, r.kbpl, r.arco, r.zrat, ztmp, 0, 0, 0, 0, r.u, r.v, r.w);
  return r;
}

TEST(Intersect2, CrossingParallelAndMissedSegments) {
  struct Case {
    double x1, x2, x3, x4, y1, y2, y3, y4;
    int iflag;
    double xin, yin, tt1, tt2;
  } cases[] = {
      {0, 4, 2, 2, 0, 0, -1, 3, 1, 2, 0, 0.5, 0.25},          // crossing
      {0, 4, 0, 4, 0, 0, 1, 1, 0, -1e25f, -1e25f, -1000, -1000},  // parallel
      {0, 1, 2, 2, 0, 0, -1, 3, 1, 2, 0, 2, 0.25},            // beyond P2: tt1 not tested
      {0, 4, 2, 2, 0, 0, 1, 3, 0, -1e25f, -1e25f, 0.5, -0.5},  // misses P3P4
  };
  for (const Case& c : cases) {
    int iflag;
    double xin, yin, t1, t2;
    intersect2(c.x1, c.x2, c.x3, c.x4, c.y1, c.y2, c.y3, c.y4, iflag, xin, yin, t1, t2);
    EXPECT_EQ(iflag, c.iflag);
    EXPECT_DOUBLE_EQ(xin, c.xin);
    EXPECT_DOUBLE_EQ(yin, c.yin);
    EXPECT_DOUBLE_EQ(t1, c.tt1);
    EXPECT_DOUBLE_EQ(t2, c.tt2);
  }
}

TEST(Quicksearch, CrossesSeveralElementsToTheTarget) {
  Strip s;
  s.become(0, 1);
  // Level heights at (x, y): -dp, -dp/2, 0 with dp = 5 + x/10.
  const Walked r = walk(47, 13, -1, 12, 4, -3.5);
  EXPECT_EQ(r.nfl, 0);
  EXPECT_EQ(r.trm, 0);
  EXPECT_EQ(r.nnel, element_at(12, 4));
  EXPECT_DOUBLE_EQ(r.xt, 12);
  EXPECT_NEAR(r.yt, 4, 1e-12);
  EXPECT_DOUBLE_EQ(r.zt, -3.5);
  EXPECT_EQ(r.kbpl, 1);
  // dp = 6.2 at x = 12: levels -6.2, -3.1, 0; -3.5 lies in prism 2.
  EXPECT_EQ(r.jlev, 2);
  EXPECT_NEAR(r.zrat, 0.4 / 3.1, 1e-12);
  EXPECT_DOUBLE_EQ(r.u, 2);
  EXPECT_DOUBLE_EQ(r.v, 0.5);
  EXPECT_DOUBLE_EQ(r.w, 0.1);

  // A target inside the start element returns at once; one a hair outside
  // a side (coordinate above -1e-10) is pulled inside.
  const Walked in = walk(13, 15, -1, 12, 16, -1);
  EXPECT_EQ(in.nfl, 0);
  EXPECT_EQ(in.nnel, element_at(13, 15));
  EXPECT_DOUBLE_EQ(in.xt, 12);
  const Walked edge = walk(13, 15, -1, 13, 20 + 1e-10, -1);
  EXPECT_EQ(edge.nnel, element_at(13, 15));
  EXPECT_LT(edge.yt, 20);
}

TEST(Quicksearch, EndHeightIsClippedToTheColumn) {
  Strip s;
  s.become(0, 1);
  struct Case {
    double zt;
    int jlev;
    double zrat, zout;
  } cases[] = {{-50, 2, 1, -6.2}, {3, 3, 0, 0}};
  for (const Case& c : cases) {
    const Walked r = walk(47, 13, -1, 12, 4, c.zt);
    EXPECT_EQ(r.jlev, c.jlev) << c.zt;
    EXPECT_DOUBLE_EQ(r.zrat, c.zrat) << c.zt;
    EXPECT_NEAR(r.zt, c.zout, 1e-12) << c.zt;
  }
}

// Side velocities of a linear field give, at any point of the element, the
// field itself (so at a side midpoint the side's own velocity).
TEST(Quicksearch, SideVelocitiesReproduceALinearField) {
  Strip s;
  s.become(0, 1);
  g::indvel = -1;
  auto f = [](int k, double x, double y) { return 10.0 * k + x - 2 * y; };
  for (int j = 1; j <= g::nsa; ++j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j);
    const double xm = (g::xnd(a) + g::xnd(b)) / 2, ym = (g::ynd(a) + g::ynd(b)) / 2;
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, j) = f(k, xm, ym), g::sv2(k, j) = -f(k, xm, ym);
  }
  for (auto [x, y] : {std::pair{14.0, 17.0}, std::pair{15.0, 19.9}}) {
    const Walked r = walk(47, 13, -1, x, y, -1);
    ASSERT_EQ(r.nfl, 0);
    const double want = f(r.jlev - 1, x, y) * r.zrat + f(r.jlev, x, y) * (1 - r.zrat);
    EXPECT_NEAR(r.u, want, 1e-9);
    EXPECT_NEAR(r.v, -want, 1e-9);
  }
}

// A vertical path from (13, 15) toward y = 35 meets the top land boundary at
// (13, 20) with 3/4 of its time left; the same path made to meet a dry
// element or a structure side inside the strip, and the bottom (open)
// boundary seen from below.
TEST(Quicksearch, WallsAreSlidAlong) {
  struct Case {
    const char* what;
    double y0, yt;      // start and target on x = 13
    double ywall;       // height of the wall met
    int kind;           // 0 grid boundary, 1 dry element, 2 structure side
    int ihydlg;
    double slide;       // side velocity along x
  };
  const Case cases[] = {
      {"land boundary, slow", 15, 35, 20, 0, 0, 0},
      {"land boundary, slow, ihydlg 1", 15, 35, 20, 0, 1, 0},
      {"land boundary, sliding", 15, 35, 20, 0, 0, 1},
      {"open boundary, sliding", 5, -15, 0, 0, 0, -1},
      {"dry neighbour, sliding", 5, 25, 10, 1, 0, 1},
      {"structure side, slow", 5, 25, 10, 2, 0, 0},
  };
  Strip s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.become(0, 1, 0, 2, 0);
    g::ihydlg = c.ihydlg;
    const int wall = side_between(10, c.ywall, 20, c.ywall);
    ASSERT_GT(wall, 0);
    // The element before the wall, on the side of the start.
    const int from = element_at(13, c.ywall + (c.y0 > c.ywall ? 1e-3 : -1e-3));
    int across = g::isdel(1, wall) == from ? g::isdel(2, wall) : g::isdel(1, wall);
    if (c.kind == 1) g::idry_e(across) = 1;
    if (c.kind == 2) {
      g::ihydraulics = 1;
      hydraulic_structures::nhtblocks = 1;
      g::isblock_sd(1, wall) = 1;
    }
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, wall) = c.slide, g::sv2(k, wall) = 0;
    const Walked r = walk(13, c.y0, -1, 13, c.yt, -1);
    // The wall point moved toward the centre of the element before the wall.
    const double a = c.ihydlg ? double(0.0403f) : double(0.01f);
    const double px = (1 - a) * 13 + a * g::xctr(from), py = (1 - a) * c.ywall + a * g::yctr(from);
    const double tleft = 10 * 0.75;
    if (c.slide == 0) {
      EXPECT_EQ(r.nfl, 1);
      EXPECT_EQ(r.nnel, from);
      EXPECT_NEAR(r.xt, px, 1e-12);
      EXPECT_NEAR(r.yt, py, 1e-12);
    } else {
      // Backward along the side velocity for the time left.
      EXPECT_EQ(r.nfl, 0);
      EXPECT_NEAR(r.xt, px - c.slide * tleft, 1e-9);
      EXPECT_NEAR(r.yt, py, 1e-9);
      EXPECT_EQ(r.nnel, element_at(r.xt, r.yt));
    }
  }
}

// From node (20, 10) of the element (10,10)-(20,10)-(20,20) toward a target
// beyond that corner no side passes the area test.
TEST(Quicksearch, StartOnANodeIsMovedInsideWithAWarning) {
  Strip s;
  s.become(0, 1);
  const int e = element_at(17, 12);
  Walked r{};
  r.nnel = e;
  r.jlev = 2;
  r.xt = 24, r.yt = 6, r.zt = -1;
  double ztmp[8];
  quicksearch(1, 1, 2, 7, kOrigin, kFrame, 10, 20, 10, -1, r.nnel, r.jlev, r.xt, r.yt, r.zt,
              r.trm, r.nfl, r.kbpl, r.arco, r.zrat, ztmp, 0, 0, 0, 0, r.u, r.v, r.w);
  EXPECT_EQ(r.nfl, 0);
  EXPECT_EQ(r.nnel, element_at(24, 6));
  EXPECT_DOUBLE_EQ(r.xt, 24);
  fio::reset_units();
  const std::string warn = read_file("fort.12");
  EXPECT_TRUE(begins_with(warn, "QUICKSEARCH: no intersecting edge; start ID (node/side/elem)="))
      << warn;
  EXPECT_EQ(count_of(warn, "QUICKSEARCH"), 1);
}

TEST(Quicksearch, PathThroughANodeGoesOnIntoTheNextElements) {
  Strip s;
  s.become(0, 1);
  // From (32, 16) to (8, 4), slope 1/2: the path crosses x = 30 at y = 15
  // into the triangle (20,10) (30,10) (30,20), whose two other sides both
  // end at the node (20, 10) that the path runs through, and from there
  // on through one more cell to the target.  Targets inside the next
  // elements and beyond the node behave alike; the walk warns of nothing.
  const struct {
    double xt, yt;
  } targets[] = {{8, 4}, {14, 7}, {19, 9.5}};
  for (const auto& c : targets) {
    const Walked r = walk(32, 16, -1, c.xt, c.yt, -1);
    EXPECT_EQ(r.nfl, 0) << c.xt;
    EXPECT_EQ(r.trm, 0) << c.xt;
    EXPECT_EQ(r.nnel, element_at(c.xt, c.yt)) << c.xt;
    EXPECT_NEAR(r.xt, c.xt, 1e-12);
    EXPECT_NEAR(r.yt, c.yt, 1e-12);
    EXPECT_DOUBLE_EQ(r.u, 2);
  }
  fio::reset_units();
  EXPECT_EQ(read_file("fort.12").find("QUICKSEARCH"), std::string::npos);
}

TEST(Quicksearch, CrossingLimitStopsTheWalkAndWarnsOnce) {
  Strip s(520);
  s.become(0, 1);
  // Westward at y = 13 the walk crosses a diagonal at x = 10 i + 3 and a
  // cell side at x = 10 i: the 1001st side is the diagonal at x = 193.
  for (int pass = 0; pass < 2; ++pass) {
    const Walked r = walk(5195, 13, -1, 5, 13, -1, 100);
    EXPECT_EQ(r.nfl, 1);
    EXPECT_NEAR(r.xt, 193, 0.2);
    EXPECT_EQ(r.nnel, element_at(193.001, 13));
  }
  fio::reset_units();
  EXPECT_EQ(count_of(read_file("fort.12"), "QUICKSEARCH: Death trap reached"), 1);
}

TEST(Quicksearch, LeavingTheHeldElements) {
  Strip s(6, 30);
  s.become(0, 2);
  ASSERT_LT(g::nea, s.t.ne);
  // Eastward from x = 25 toward x = 55: the path leaves the ghost tier.
  const Walked r = walk(25, 4, -1, 55, 4, -3, 6);
  EXPECT_EQ(r.nfl, 3);
  EXPECT_NEAR(r.yt, 4, 1e-12);
  EXPECT_GT(r.xt, 30);
  EXPECT_LT(r.xt, 55);
  EXPECT_NEAR(r.trm, 6 * (55 - r.xt) / 30, 1e-12);
  EXPECT_NEAR(r.zt, -3 + 2 * (55 - r.xt) / 30, 1e-12);
  EXPECT_GT(r.nnel, g::ne);  // a ghost element
  // From there on, the first side crossed leads off: nothing moves.
  Walked r2{};
  r2.nnel = r.nnel;
  r2.jlev = 2;
  r2.xt = 55, r2.yt = 4, r2.zt = -3;
  double ztmp[8];
  const double x0 = r.xt - 1e-9;
  quicksearch(1, 1, 2, 7, kOrigin, kFrame, 4, x0, 4, -1.5, r2.nnel, r2.jlev, r2.xt, r2.yt, r2.zt,
              r2.trm, r2.nfl, r2.kbpl, r2.arco, r2.zrat, ztmp, 0, 0, 0, 0, r2.u, r2.v, r2.w);
  EXPECT_EQ(r2.nfl, 2);
  EXPECT_EQ(r2.nnel, r.nnel);
  EXPECT_EQ(r2.xt, x0);
  EXPECT_EQ(r2.zt, -1.5);
  EXPECT_EQ(r2.trm, 4);
}

TEST(Quicksearch, FatalMessages) {
  Strip s;
  s.become(0, 1);
  const int e = element_at(13, 15);
  double ztmp[8], arco[4];
  auto call = [&](double xt, double yt, double dtb) {
    int nnel = e, jlev = 2, nfl, kbpl;
    double x = xt, y = yt, z = -1, trm, zrat, u, v, w;
    quicksearch(1, 1, 2, 7, kOrigin, kFrame, dtb, 13, 15, -1, nnel, jlev, x, y, z, trm, nfl,
                kbpl, arco, zrat, ztmp, 0, 0, 0, 0, u, v, w);
  };
  EXPECT_TRUE(begins_with(abort_message([&] { call(13, 15, 10); }), "QUICKSEARCH: Zero path"));
  EXPECT_TRUE(begins_with(abort_message([&] { call(12, 16, 0); }), "QUICKSEARCH: Zero path"));
  g::idry_e(e) = 1;
  EXPECT_TRUE(begins_with(abort_message([&] { call(12, 16, 10); }),
                          "QUICKSEARCH: Starting element is dry:"));
}

// ---------------------------------------------------------------------------
// btrack
// ---------------------------------------------------------------------------

struct Traj {
  int nnel, jlev, exit_flag;
  double time_left, time_left_sub, u, v, w, xt, yt, zt;
  double fb[4];
  double spare;
  g::bt_walk walk;
};

// The foot and the velocity found there are those of one process, to the bit.
void expect_same_point(const Traj& t, const Traj& one) {
  EXPECT_EQ(t.xt, one.xt);
  EXPECT_EQ(t.yt, one.yt);
  EXPECT_EQ(t.zt, one.zt);
  EXPECT_EQ(t.u, one.u);
  EXPECT_EQ(t.v, one.v);
}

Traj start(double x, double y, double z, double u, double v, double w) {
  Traj t{};
  t.nnel = element_at(x, y);
  t.jlev = 2;
  t.time_left = g::dt;
  t.time_left_sub = -99;
  t.u = u, t.v = v, t.w = w;
  t.xt = x, t.yt = y, t.zt = z;
  return t;
}

void trace(Traj& t, int method, double dt_sub, int bnd_flag = 0, int kind = 2) {
  btrack(kind, 7, bnd_flag, 2, method, kOrigin, kFrame, dt_sub, t.spare, t.time_left,
         t.time_left_sub, t.u, t.v, t.w, t.nnel, t.jlev, t.xt, t.yt, t.zt, t.fb, t.exit_flag,
         t.walk);
}

TEST(Btrack, UniformFlowLandsOnTheAnalyticFoot) {
  Strip s;
  for (int method : {0, 1, 2})
    for (double dt_sub : {10.0, 2.5, 4.0}) {
      SCOPED_TRACE("method " + std::to_string(method) + " dt_sub " + std::to_string(dt_sub));
      s.become(0, 1, 2, 0.5, 0.1);
      Traj t = start(47, 13, -1, 2, 0.5, 0.1);
      trace(t, method, dt_sub);
      EXPECT_EQ(t.exit_flag, 0);
      EXPECT_NEAR(t.xt, 27, 1e-9);
      EXPECT_NEAR(t.yt, 8, 1e-9);
      EXPECT_NEAR(t.zt, -2, 1e-9);
      EXPECT_EQ(t.nnel, element_at(27, 8));
      EXPECT_NEAR(t.u, 2, 1e-12);
      EXPECT_NEAR(t.v, 0.5, 1e-12);
      EXPECT_LE(t.time_left, 1e-6 * g::dt);
      EXPECT_DOUBLE_EQ(t.fb[0], 2);
      EXPECT_DOUBLE_EQ(t.fb[1], 2);
      EXPECT_DOUBLE_EQ(t.fb[2], 0.5);
      EXPECT_DOUBLE_EQ(t.fb[3], 0.5);
    }
  // An element start returns the foot without bounds.
  s.become(0, 1, 2, 0.5, 0.1);
  Traj t = start(47, 13, -1, 2, 0.5, 0.1);
  trace(t, 0, 2.5, 0, 3);
  EXPECT_NEAR(t.xt, 27, 1e-9);
  for (double b : t.fb) EXPECT_EQ(b, 0);
}

TEST(Btrack, TestModeCarriesTracerOne) {
  Strip s;
  s.become(0, 1, 2, 0.5, 0);
  g::ibtrack_test = 1;
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) g::tr_nd(1, k, i) = g::xnd(i) + 100 * k;
  Traj t = start(47, 13, -1, 2, 0.5, 0);
  trace(t, 0, 10);
  ASSERT_EQ(t.exit_flag, 0);
  // Foot (27, 8) at z = -1: levels -7.7, -3.85, 0, so prism 3 with
  // zrat = 1/3.85; nodes of the foot element at x = 20 and 30.
  EXPECT_EQ(t.jlev, 3);
  const double zrat = 1 / 3.85;
  EXPECT_NEAR(t.fb[0], 27 + 200 * zrat + 300 * (1 - zrat), 1e-9);
  EXPECT_EQ(t.fb[1], 330);
  EXPECT_EQ(t.fb[2], 220);
  EXPECT_EQ(t.fb[3], 0);
}

// Hands a trajectory that left its rank's elements between the two ranks of
// the strip until it is complete: to the owner of its element, or, its
// half step done, back to the keeper of its midpoint sub-step with the
// sub-step's start element.  Each view is built with the uniform flow
// (u, v, w), then `flow` may change it.  Returns the number of hand-overs.
template <class Flow>
int finish_on_two(Strip& s, Traj& t, int method, double dt_sub, double u, double v, double w,
                  Flow&& flow) {
  int handovers = 0;
  while (t.exit_flag == 1) {
    if (++handovers > 10) {
      ADD_FAILURE() << "trajectory handed over without end";
      break;
    }
    const bool back = t.walk.half == 2;
    const int gel = g::ielg(t.nnel);
    const int r = back ? t.walk.keeper_rank : s.owner[gel - 1];
    s.become(r, 2, u, v, w);
    flow();
    t.nnel = back ? t.walk.keeper_elem : g::iegl(gel).id;
    if (!back) {
      EXPECT_LE(t.nnel, g::ne);
    }
    AsRank as(r, 2);
    trace(t, method, dt_sub);
  }
  return handovers;
}

// Rank 0 of two traces until the path leaves its elements; rank 1 takes the
// record's state and finishes (with the midpoint method the keeper of a
// sub-step whose half step left makes its full step).  The foot is the
// analytic one and, to the bit, the one of a single process: the owner goes
// on with the walk that was cut, also along a wall.  Each case: start,
// flow, method, sub-step, analytic foot (x, y, z).
TEST(Btrack, HandedOverTrajectoryFinishesOnTheOwner) {
  struct Case {
    const char* what;
    double x, y, u, v, w;
    int method;
    double dt_sub;
    double xf, yf, zf;  // analytic foot
    double tol;         // of its x
  } cases[] = {
      {"free, Euler", 26.3, 13.7, -2.9, 0.43, 0.1, 0, 10, 55.3, 9.4, -2, 1e-9},
      {"free, Euler sub-steps", 26.3, 13.7, -2.9, 0.43, 0.1, 0, 2.5, 55.3, 9.4, -2, 1e-9},
      // The half step (14.5 m) leaves rank 0's elements at x = 40.
      {"free, midpoint", 26.3, 13.7, -2.9, 0.43, 0.1, 2, 10, 55.3, 9.4, -2, 1e-9},
      {"free, midpoint sub-steps", 26.3, 13.7, -2.9, 0.43, 0.1, 2, 2.5, 55.3, 9.4, -2, 1e-9},
      // Meets the land boundary y = 20 after 3 s at x = 21 and slides east
      // along it (1 % of the way toward the element centre) across the
      // subdomain edge x = 30 and off rank 0's elements at x = 40 (each
      // sub-step meets the wall anew, moved off it a little).
      {"wall slide, Euler", 12.3, 18.2, -2.9, -0.6, 0.1, 0, 10, 41.3, -1, -2, 0.1},
      {"wall slide, Euler sub-steps", 12.3, 18.2, -2.9, -0.6, 0.1, 0, 2.5, 41.3, -1, -2, 0.1},
      {"wall slide, midpoint sub-steps", 12.3, 18.2, -2.9, -0.6, 0.1, 2, 2.5, 41.3, -1, -2, 0.1},
  };
  Strip s(6, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.become(0, 1, c.u, c.v, c.w);
    Traj one = start(c.x, c.y, -1, c.u, c.v, c.w);
    trace(one, c.method, c.dt_sub);
    ASSERT_EQ(one.exit_flag, 0);
    EXPECT_NEAR(one.xt, c.xf, c.tol);
    if (c.yf >= 0) {
      EXPECT_NEAR(one.yt, c.yf, 1e-9);
    } else {
      EXPECT_GT(one.yt, 19.9);
      EXPECT_LT(one.yt, 20);
    }
    EXPECT_NEAR(one.zt, c.zf, 1e-9);
    const int foot = g::ielg(one.nnel);

    s.become(0, 2, c.u, c.v, c.w);
    Traj t = start(c.x, c.y, -1, c.u, c.v, c.w);
    trace(t, c.method, c.dt_sub);
    ASSERT_EQ(t.exit_flag, 1);
    EXPECT_EQ(s.owner[g::ielg(t.nnel) - 1], 1);
    EXPECT_GE(finish_on_two(s, t, c.method, c.dt_sub, c.u, c.v, c.w, [] {}), 1);
    ASSERT_EQ(t.exit_flag, 0);
    EXPECT_EQ(g::ielg(t.nnel), foot);
    expect_same_point(t, one);
    EXPECT_EQ(t.w, one.w);
    EXPECT_EQ(t.jlev, one.jlev);
    EXPECT_EQ(t.time_left, one.time_left);
  }
}

// A midpoint sub-step whose half step stays in its (ghost) element but
// whose full step, with the mid velocity, leaves through a side off the
// held elements at once: the owner makes that very full step, not a new
// midpoint sub-step from the mid velocity.  The flow speeds up eastward,
// so the mid velocity differs from the start's.
TEST(Btrack, FullStepThatLeavesAtOnceIsMadeByTheOwner) {
  auto flow = [] {
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= g::nvrt; ++k)
        g::uu2(k, i) = -0.2 - 0.01 * (g::xnd(i) - 30), g::vv2(k, i) = 0.002 * g::xnd(i);
  };
  const double x0 = 38.7, y0 = 12.1, u0 = -0.2, v0 = 0.05;
  Strip s(6, 30);
  s.become(0, 1, u0, v0, 0);
  flow();
  Traj one = start(x0, y0, -1, u0, v0, 0);
  trace(one, 2, 10);
  ASSERT_EQ(one.exit_flag, 0);
  EXPECT_GT(one.xt, 40);  // the full step crossed x = 40

  s.become(0, 2, u0, v0, 0);
  flow();
  Traj t = start(x0, y0, -1, u0, v0, 0);
  ASSERT_GT(t.nnel, g::ne);
  trace(t, 2, 10);
  ASSERT_EQ(t.exit_flag, 1);
  EXPECT_EQ(t.xt, x0);
  EXPECT_EQ(t.yt, y0);
  EXPECT_EQ(t.time_left, 10);
  EXPECT_EQ(t.time_left_sub, 10);  // the whole full step is left
  EXPECT_EQ(t.walk.side, 0);
  EXPECT_NE(t.u, u0);  // the mid velocity
  const int gel = g::ielg(t.nnel);
  s.become(1, 2, u0, v0, 0);
  flow();
  t.nnel = g::iegl(gel).id;
  ASSERT_LE(t.nnel, g::ne);
  trace(t, 2, 10);
  ASSERT_EQ(t.exit_flag, 0);
  expect_same_point(t, one);
}

// Kriging with hand-set tables: the constant-drift row averages the three
// node values of the foot element; a dry node contributes 0.
// Kriging tables of element e alone: its three nodes and a constant-drift
// row that averages the node values.
void one_element_kriging(int e) {
  g::ie_kr(e) = 1;
  g::mnei_kr = 3;
  g::kr_co = 1;
  g::itier_nd.allocate(Range{0, 3}, 1);
  g::itier_nd(0, 1) = 3;
  for (int j = 1; j <= 3; ++j) g::itier_nd(j, 1) = g::elnode(j, e);
  g::akrmat_nd.allocate(6, 6, 1);
  for (int i = 1; i <= 3; ++i) g::akrmat_nd(4, i, 1) = 1.0 / 3;
}

TEST(Btrack, KrigingReplacesTheFootVelocity) {
  Strip s;
  s.become(0, 1, 2, 0.5, 0);
  const int e = element_at(27, 8);
  for (int j = 1; j <= 3; ++j) {
    const int nd = g::elnode(j, e);
    for (int k = 1; k <= g::nvrt; ++k) g::uu2(k, nd) = 2 + 0.3 * j, g::vv2(k, nd) = 0.5;
  }
  g::krvel = 0;
  g::krvel(e) = 1;
  g::ie_kr = 0;
  one_element_kriging(e);
  g::idry(g::elnode(3, e)) = 1;

  struct Case {
    int bnd_flag;
    double u, v;
  } cases[] = {{0, (2.3 + 2.6) / 3, 1.0 / 3}, {1, 0, 0}};
  for (const Case& c : cases) {
    Traj t = start(47, 13, -1, 2, 0.5, 0);
    trace(t, 0, 10, c.bnd_flag);
    ASSERT_EQ(t.nnel, e);
    if (c.bnd_flag == 0) {
      EXPECT_NEAR(t.u, c.u, 1e-12);
      EXPECT_NEAR(t.v, c.v, 1e-12);
    } else {
      EXPECT_GT(t.u, 2.3 - 1e-12);  // the interpolated value is kept
      EXPECT_NEAR(t.v, 0.5, 1e-12);
    }
  }
  g::ie_kr(e) = 0;
  Traj t = start(47, 13, -1, 2, 0.5, 0);
  EXPECT_TRUE(begins_with(abort_message([&] { trace(t, 0, 10); }), "Out of Kriging zone:"));
}

// A foot in a ghost element that asks for Kriging goes to the owner
// complete, fast or slow: its point, prism, relative height and bounds as
// found, and the owner's call only krigs there.  The foot (35, 8, -1) lies
// in the top prism of a 8.5 m column of three sigma levels, zrat = 1/4.25.
TEST(Btrack, FootInAGhostKrigingElementIsKrigedByItsOwnerAtTheSamePoint) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow foot" : "fast foot");
    Strip s(6, 30);
    s.become(0, 2, -1, 0.5, 0);
    const int e = element_at(35, 8);
    ASSERT_GT(e, g::ne);
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= g::nvrt; ++k) {
        const int nd = g::elnode(j, e);
        g::uu2(k, nd) = slow ? 0 : -1 - 0.1 * j * k;
        g::vv2(k, nd) = slow ? 0 : 0.5;
      }
    g::krvel = 0;
    g::krvel(e) = 1;
    g::ie_kr = 0;
    Traj t = start(25, 13, -1, -1, 0.5, 0);
    trace(t, 0, 10);
    ASSERT_EQ(t.exit_flag, 1);
    EXPECT_EQ(t.nnel, e);
    EXPECT_EQ(t.time_left, 0);
    EXPECT_NEAR(t.spare, 1 / 4.25, 1e-12);
    EXPECT_NEAR(t.xt, 35, 1e-9);
    EXPECT_NEAR(t.yt, 8, 1e-9);
    EXPECT_NEAR(t.zt, -1, 1e-9);
    EXPECT_EQ(t.jlev, 3);
    const double umax = slow ? 0 : -1 - 0.1 * 2, umin = slow ? 0 : -1 - 0.1 * 9;
    EXPECT_DOUBLE_EQ(t.fb[0], umax);
    EXPECT_DOUBLE_EQ(t.fb[1], umin);

    // The owner's tables: the constant-drift row averages the node values
    // at the foot's height.
    one_element_kriging(e);
    const Traj before = t;
    trace(t, 0, 10);
    EXPECT_EQ(t.exit_flag, 0);
    EXPECT_EQ(t.nnel, e);
    EXPECT_EQ(t.jlev, 3);
    EXPECT_EQ(t.xt, before.xt);
    EXPECT_EQ(t.yt, before.yt);
    EXPECT_EQ(t.zt, before.zt);
    EXPECT_EQ(t.w, before.w);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(t.fb[m], before.fb[m]);
    // Level 2 below (weight zrat), level 3 above.
    const double z = 1 / 4.25;
    double u = 0;
    for (int j = 1; j <= 3; ++j)
      u += slow ? 0 : (z * (-1 - 0.2 * j) + (1 - z) * (-1 - 0.3 * j)) / 3;
    EXPECT_NEAR(t.u, u, 1e-12);
    EXPECT_NEAR(t.v, slow ? 0 : 0.5, 1e-12);
  }
}

// A midpoint half step that leaves the held elements is finished by the
// owner of the element it was cut in, and the full step, with the velocity
// found there, is made by the keeper of the sub-step's start: the foot is
// the one of one process.  In the flow u = -0.2 - 0.01 (x - 30),
// v = 0.002 x (linear, so interpolated exactly) the half step (5 s at
// (-3, 0)) from (27, 13) ends at (42, 13), where the velocity is
// (-0.32, 0.084); the full step (10 s) ends at (30.2, 12.16).
TEST(Btrack, MidpointHalfStepThatLeavesIsFinishedByTheOwner) {
  auto flow = [] {
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= g::nvrt; ++k)
        g::uu2(k, i) = -0.2 - 0.01 * (g::xnd(i) - 30), g::vv2(k, i) = 0.002 * g::xnd(i);
  };
  Strip s(6, 30);
  s.become(0, 1, -3, 0, 0);
  flow();
  Traj one = start(27, 13, -1, -3, 0, 0);
  trace(one, 2, 10);
  ASSERT_EQ(one.exit_flag, 0);
  EXPECT_NEAR(one.xt, 30.2, 1e-9);
  EXPECT_NEAR(one.yt, 12.16, 1e-9);
  EXPECT_NEAR(one.u, -0.202, 1e-12);
  EXPECT_NEAR(one.v, 0.0604, 1e-12);

  s.become(0, 2, -3, 0, 0);
  flow();
  Traj t = start(27, 13, -1, -3, 0, 0);
  const int e0 = t.nnel;
  trace(t, 2, 10);
  // Cut at x = 40 with 2/3 s of the half step left; nothing of the
  // sub-step is counted yet.
  ASSERT_EQ(t.exit_flag, 1);
  EXPECT_EQ(t.walk.half, 1);
  EXPECT_GT(t.walk.side, 0);
  EXPECT_EQ(t.walk.keeper_rank, 0);
  EXPECT_EQ(t.walk.keeper_elem, e0);
  EXPECT_EQ(t.walk.sub_dtb, 10);
  EXPECT_EQ(t.walk.start[0], 27);
  EXPECT_EQ(t.walk.start[1], 13);
  EXPECT_NEAR(t.walk.trm, 2.0 / 3, 1e-12);
  EXPECT_NEAR(t.xt, 40, 1e-9);
  EXPECT_EQ(t.time_left, 10);
  EXPECT_EQ(t.time_left_sub, -99);
  EXPECT_EQ(s.owner[g::ielg(t.nnel) - 1], 1);

  // Rank 1 ends the half step and sends the mid velocity back.
  const int gel = g::ielg(t.nnel);
  s.become(1, 2, -3, 0, 0);
  flow();
  t.nnel = g::iegl(gel).id;
  {
    AsRank as(1, 2);
    trace(t, 2, 10);
  }
  ASSERT_EQ(t.exit_flag, 1);
  EXPECT_EQ(t.walk.half, 2);
  EXPECT_EQ(t.xt, 27);
  EXPECT_EQ(t.yt, 13);
  EXPECT_NEAR(t.u, -0.32, 1e-12);
  EXPECT_NEAR(t.v, 0.084, 1e-12);
  EXPECT_EQ(t.time_left, 10);

  // The keeper makes the full step; the foot lies in one of its ghosts.
  EXPECT_EQ(finish_on_two(s, t, 2, 10, -3, 0, 0, flow), 1);
  ASSERT_EQ(t.exit_flag, 0);
  EXPECT_EQ(t.walk.half, 0);
  expect_same_point(t, one);
  EXPECT_EQ(t.jlev, one.jlev);
}

// Rank 0 owns the strip west of x = 20 and east of x = 50, rank 1 between.
// In u = -10 + 0.08 x the half step (5 s at (-10, 0)) from (15, 13.7) runs
// through rank 1's elements back into rank 0's and ends at x = 65, where
// the velocity is -4.8: rank 0, the keeper, goes on at once with the full
// step, which ends at x = 63 after crossing rank 1's elements in turn.
TEST(Btrack, HalfStepBackInTheKeepersElementsGoesOnThere) {
  auto flow = [] {
    for (int i = 1; i <= g::npa; ++i)
      for (int k = 1; k <= g::nvrt; ++k) g::uu2(k, i) = -10 + 0.08 * g::xnd(i), g::vv2(k, i) = 0;
  };
  Strip s(8);
  for (int e = 1; e <= s.t.ne; ++e) {
    double xc = 0;
    for (int n : s.t.def.elems[e - 1]) xc += s.t.def.x[n - 1] / 3;
    s.owner[e - 1] = xc < 20 || xc > 50 ? 0 : 1;
  }
  s.become(0, 1, -10, 0, 0);
  flow();
  Traj one = start(15, 13.7, -1, -10, 0, 0);
  trace(one, 2, 10);
  ASSERT_EQ(one.exit_flag, 0);
  EXPECT_NEAR(one.xt, 63, 1e-9);
  EXPECT_NEAR(one.yt, 13.7, 1e-9);
  EXPECT_NEAR(one.u, -10 + 0.08 * 63, 1e-12);

  s.become(0, 2, -10, 0, 0);
  flow();
  Traj t = start(15, 13.7, -1, -10, 0, 0);
  trace(t, 2, 10);
  ASSERT_EQ(t.exit_flag, 1);
  EXPECT_EQ(t.walk.half, 1);
  // Half step 1 -> 0 (cut again at x = 60), then at the keeper the full
  // step 0 -> 1 -> 0.
  EXPECT_EQ(finish_on_two(s, t, 2, 10, -10, 0, 0, flow), 4);
  ASSERT_EQ(t.exit_flag, 0);
  expect_same_point(t, one);
  EXPECT_EQ(t.jlev, one.jlev);
}

}  // namespace
}  // namespace talvex::test
