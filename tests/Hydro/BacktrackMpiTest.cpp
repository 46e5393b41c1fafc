//===-- tests/Hydro/BacktrackMpiTest.cpp - trajectories across subdomains -*- C++ -*-===//
/// \file
/// \brief Every side centre of a strip is traced back through a uniform
/// flow that carries its trajectories over one or two subdomains (and into
/// the open boundary at the far end); the feet found with the records handed
/// between processes are, to the bit, those of one process holding the whole
/// grid, also of the paths that slide along the south wall across subdomains.
/// A flow that speeds up eastward, traced in one long midpoint sub-step,
/// sends half steps over one or two subdomain edges: their feet too are
/// those of one process.
#include <gtest/gtest.h>

#include <mpi.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "Hydro/bktrk_subs.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Strip of 8 x 2 cells of 10 m, cut into equal bands of x per rank.
std::vector<int> owners(const GlobalTables& t, int nranks) {
  std::vector<int> o(t.ne);
  for (int e = 1; e <= t.ne; ++e) {
    double xc = 0;
    for (int n : t.def.elems[e - 1]) xc += t.def.x[n - 1] / 3;
    o[e - 1] = static_cast<int>(xc / (80.0 / nranks));
  }
  return o;
}

using Foot = std::array<double, 8>;  // x, y, z, u, v, global element, start x, y

// A flow u = u0 + dudx x, v, w (linear, so interpolated exactly) traced in
// sub-steps of dt_sub over dt = 10 s.
struct Flow {
  double u0, dudx, v, w, dt_sub;
  double u(double x) const { return u0 + dudx * x; }
};
const Flow kUniform{-2.07, 0, 0.31, 0.05, 2.5};

// Traces every resident side from its centre (nudged into its first
// element) at level 2; returns the feet by global side number.
std::map<int, Foot> run(const GlobalTables& t, const std::vector<int>& owner,
                        double s2_mxnbt = 4, const Flow& f = kUniform) {
  fresh_local_grid(t, owner, [] { three_sigma_levels(); });
  allocate_state();
  for (int j = 1; j <= g::nsa; ++j) g::snx(j) = g::sframe(1, 1, j), g::sny(j) = g::sframe(2, 1, j);
  g::idry = 0;
  g::idry_e = 0;
  g::eta2 = 0.0;
  node_levels();
  // Backward in time the points move east.
  for (int k = 1; k <= g::nvrt; ++k) {
    for (int i = 1; i <= g::npa; ++i) g::uu2(k, i) = f.u(g::xnd(i));
    for (int j = 1; j <= g::nsa; ++j) g::su2(k, j) = f.u(g::xcj(j));
  }
  g::vv2 = f.v, g::sv2 = f.v;
  g::ww2 = f.w;
  g::krvel = 0;
  g::velmin_btrack = 1e-4;
  g::dt = 10;
  g::s1_mxnbt = 0.5;
  g::s2_mxnbt = s2_mxnbt;
  init_inter_btrack();

  const double origin[3] = {0, 0, 0}, frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::map<int, Foot> feet;
  std::map<int, std::array<double, 2>> starts;
  std::vector<g::bt_type> list(g::mxnbt);
  int nbt = 0;
  for (int j = 1; j <= g::ns; ++j) {
    const int a = g::isidenode(1, j), b = g::isidenode(2, j), e = g::isdel(1, j);
    const double xm = (g::xnd(a) + g::xnd(b)) / 2, ym = (g::ynd(a) + g::ynd(b)) / 2;
    g::bt_type r{};
    r.rank = talvex_msgp::myrank;
    r.start_kind = 2;
    r.start_gid = g::islg(j);
    r.start_level = 2;
    r.track_method = r.start_gid % 2 ? 0 : 2;
    r.dt_sub = f.dt_sub;
    r.time_left = g::dt;
    r.time_left_sub = -99;
    r.vel[0] = g::su2(2, j), r.vel[1] = f.v, r.vel[2] = f.w;
    r.pos[0] = 0.99 * xm + 0.01 * g::xctr(e);
    r.pos[1] = 0.99 * ym + 0.01 * g::yctr(e);
    r.pos[2] = -1;
    std::copy(origin, origin + 3, r.origin);
    std::copy(frame, frame + 9, r.frame);
    const double x0 = r.pos[0], y0 = r.pos[1];
    int nnel = e, jlev = 2, exit_flag = 0;
    btrack(r.start_kind, r.start_gid, 0, 2, r.track_method, r.origin, r.frame, r.dt_sub, r.spare,
           r.time_left, r.time_left_sub, r.vel[0], r.vel[1], r.vel[2], nnel, jlev, r.pos[0],
           r.pos[1], r.pos[2], r.foot_bounds, exit_flag, r.walk);
    if (exit_flag) {
      r.elem_gid = g::ielg(nnel);
      r.level = jlev;
      list[nbt++] = r;
    } else {
      feet[r.start_gid] = {r.pos[0], r.pos[1], r.pos[2], r.vel[0], r.vel[1],
                           double(g::ielg(nnel)), x0, y0};
    }
    starts[r.start_gid] = {x0, y0};
  }
  int any = 0, mine = nbt > 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, talvex_msgp::comm);
  if (talvex_msgp::nproc > 1) {
    EXPECT_TRUE(any);  // some trajectories left their subdomain
  }
  if (any) {
    inter_btrack(0, nbt, list.data());
    for (int i = 0; i < nbt; ++i) {
      const g::bt_type& r = list[i];
      EXPECT_EQ(r.rank, talvex_msgp::myrank);
      EXPECT_EQ(r.start_kind, 2);
      EXPECT_EQ(r.dt_sub, f.dt_sub);
      EXPECT_EQ(feet.count(r.start_gid), 0u);
      feet[r.start_gid] = {r.pos[0], r.pos[1], r.pos[2], r.vel[0], r.vel[1],
                           double(r.elem_gid), starts.at(r.start_gid)[0],
                           starts.at(r.start_gid)[1]};
    }
  }
  MPI_Type_free(&g::bt_mpitype);
  return feet;
}

TEST(BacktrackMpi, HandedOverTrajectoriesMatchOneProcess) {
  ScratchDir dir("backtrack_mpi");
  const GlobalTables t = build_tables(rect_grid(8, 2, 10, 10));
  t.write_hgrid();

  const MPI_Comm world = talvex_msgp::comm;
  const int size = talvex_msgp::nproc;
  const std::map<int, Foot> one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  ASSERT_EQ(static_cast<int>(one.size()), t.ns);
  // Away from the east end and the south edge the foot lies 20.7 m east,
  // 3.1 m south and 0.5 m lower; nearer they slide along or stop at the wall.
  int free_paths = 0;
  for (const auto& [gs, f] : one) {
    if (f[6] > 55 || f[7] < 3.5) continue;
    ++free_paths;
    EXPECT_NEAR(f[0], f[6] + 20.7, 1e-9) << "side " << gs;
    EXPECT_NEAR(f[1], f[7] - 3.1, 1e-9) << "side " << gs;
    EXPECT_NEAR(f[2], -1.5, 1e-9) << "side " << gs;
  }
  EXPECT_GT(free_paths, 10);
  // The paths from the south edge slide east along it; on several
  // processes some of them slide out of the band where they start.
  int slides_over = 0;
  for (const auto& [gs, f] : one)
    if (f[7] < 1 && f[1] < 1 &&
        static_cast<int>(f[6] / (80.0 / size)) != static_cast<int>(f[0] / (80.0 / size)))
      ++slides_over;
  if (size > 1) {
    EXPECT_GT(slides_over, 0);
  }

  // The record lists of the hand-over grow as they need, so even a scale of
  // their first reservation far below one record per trajectory gives the
  // feet of one process.
  const std::map<int, Foot> part = run(t, owners(t, size), 0.01);
  EXPECT_EQ(static_cast<int>(part.size()), g::ns);
  for (const auto& [gs, f] : part) {
    const Foot& o = one.at(gs);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(f[c], o[c]) << "side " << gs << " value " << c;
    EXPECT_EQ(f[5], o[5]) << "side " << gs;
  }
  // Every side was traced (interface sides on both of their ranks).
  int n = static_cast<int>(part.size()), total = 0;
  MPI_Allreduce(&n, &total, 1, MPI_INT, MPI_SUM, world);
  EXPECT_GE(total, t.ns);
}

// One midpoint sub-step of the whole 10 s in u = -10 + 0.12 x: the half
// step from x = 20 (38 m) crosses the edges x = 30 and 50 of the elements held by
// the first two of 4 processes, so it is walked on by two processes before
// the one that cut it makes the full step.  Away from the walls the foot of a path from
// (x0, y0) with start velocity u(xs) (xs the side centre) is analytic: the
// half step ends at xh = x0 - 5 u(xs), the full step at x0 - 10 u(xh),
// y0 - 10 v.
TEST(BacktrackMpi, MidpointHalfStepsOverSubdomainEdgesMatchOneProcess) {
  ScratchDir dir("backtrack_mpi_half");
  const GlobalTables t = build_tables(rect_grid(8, 2, 10, 10));
  t.write_hgrid();
  const Flow f{-10, 0.12, 0.05, 0.01, 10};
  const int size = talvex_msgp::nproc;
  const std::map<int, Foot> one =
      on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), 4, f); });
  ASSERT_EQ(static_cast<int>(one.size()), t.ns);
  int free_paths = 0;
  for (const auto& [gs, foot] : one) {
    if (gs % 2) continue;  // the odd sides are traced by Euler
    const double x0 = foot[6], y0 = foot[7];
    // Side centre: the start lies 1 % of the way from it to an element centre.
    const double xs = std::round(x0 / 5) * 5;
    const double xh = x0 - 5 * f.u(xs), xf = x0 - 10 * f.u(xh), yf = y0 - 10 * f.v;
    if (xf > 79 || yf < 0.5 || std::abs(xs - x0) > 0.2) continue;
    ++free_paths;
    EXPECT_NEAR(foot[0], xf, 1e-9) << "side " << gs;
    EXPECT_NEAR(foot[1], yf, 1e-9) << "side " << gs;
    EXPECT_NEAR(foot[3], f.u(xf), 1e-12) << "side " << gs;
  }
  EXPECT_GT(free_paths, 3);

  const std::map<int, Foot> part = run(t, owners(t, size), 4, f);
  EXPECT_EQ(static_cast<int>(part.size()), g::ns);
  for (const auto& [gs, foot] : part) {
    const Foot& o = one.at(gs);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(foot[c], o[c]) << "side " << gs << " value " << c;
  }
}

}  // namespace
}  // namespace talvex::test
