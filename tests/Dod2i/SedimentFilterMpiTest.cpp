//===-- tests/Dod2i/SedimentFilterMpiTest.cpp - bed filters across subdomains -*- C++ -*-===//
/// \file
/// \brief The sediment set-up and filters on a rectangle cut into vertical
/// stripes: control volumes and boundary flags, a smooth bed left alone, a
/// pit merged with its shallowest neighbour, a steep bump brought down to
/// the critical slope with its volume kept, and every filter giving on 2,
/// 3 and 4 processes exactly what one process gives for the whole grid,
/// with the bumps and pits on the interfaces between the processes.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_filter.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/sediment_fixture.h"
#include "Dod2i/sediment_grid.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace d = dod2i_mod;

// 16 x 4 cells of 10 m: stripes of 4 processes meet at x = 40, 80, 120.
constexpr int kNx = 16, kNy = 4;
constexpr double kDx = 10;

void setup(const GlobalTables& t, const std::vector<int>& owner) { sediment_setup(t, owner); }

/// Node field by position: a plane of slope 0.01 along x plus `extra` at
/// the node at (x0, y0).
FArray1<double> bed(double x0 = -1, double y0 = -1, double extra = 0) {
  FArray1<double> v(g::npa);
  for (int ip = 1; ip <= g::npa; ++ip) {
    v(ip) = 5 + 0.01 * g::xnd(ip);
    if (g::xnd(ip) == x0 && g::ynd(ip) == y0) v(ip) += extra;
  }
  return v;
}

int node_at(double x, double y) {
  for (int ip = 1; ip <= g::npa; ++ip)
    if (g::xnd(ip) == x && g::ynd(ip) == y) return ip;
  return 0;
}

/// Owner of a resident node: the lowest rank on which it is resident (the
/// list of a resident node holds exactly those ranks).
bool owned_here(int ip) {
  int low = m::myrank;
  for (const g::llist_type* e = &g::ipgl(g::iplg(ip)); e; e = e->next) low = std::min(low, e->rank);
  return low == m::myrank;
}

/// Control-volume weighted sum of a node field over the whole grid, each
/// node counted once, by its owner.
double global_volume(const FArray1<double>& v) {
  double mine = 0, all = 0;
  for (int ip = 1; ip <= g::np; ++ip)
    if (owned_here(ip)) mine += d::vc_area(ip) * v(ip);
  MPI_Allreduce(&mine, &all, 1, MPI_DOUBLE, MPI_SUM, m::comm);
  return all;
}

/// x of the interface column of the partition nearest to x_near: nodes
/// that elements of two owners share.
double interface_x(const GlobalTables& t, const std::vector<int>& owner, double x_near) {
  std::vector<std::set<int>> owners(t.np);
  for (int e = 0; e < t.ne; ++e)
    for (int n : t.def.elems[e]) owners[n - 1].insert(owner[e]);
  double best = -1;
  for (int n = 0; n < t.np; ++n)
    if (owners[n].size() > 1 && t.def.y[n] == 20 &&
        (best < 0 || std::fabs(t.def.x[n] - x_near) < std::fabs(best - x_near)))
      best = t.def.x[n];
  return best;
}

class SedimentFilterMpi : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<ScratchDir>("sediment_filter");
    t_ = build_tables(rect_grid(kNx, kNy, kDx, kDx));
    t_.write_hgrid();
    SedimentInput{}.write();
  }
  std::unique_ptr<ScratchDir> dir_;
  GlobalTables t_;
};

TEST_F(SedimentFilterMpi, SetUpAreasMassMatrixAndBoundaryFlags) {
  setup(t_, stripes(t_, m::nproc));
  for (int ip = 1; ip <= g::np; ++ip) {
    const double x = g::xnd(ip), y = g::ynd(ip);
    // A third of the ball: 6 triangles of 50 m2 inside, fewer at the edges.
    const bool edge_x = x == 0 || x == kNx * kDx, edge_y = y == 0 || y == kNy * kDx;
    if (!edge_x && !edge_y) {
      EXPECT_DOUBLE_EQ(d::vc_area(ip), 100.0);
      EXPECT_DOUBLE_EQ(d::mcoefd(0, ip), 6 * 50.0 * 11 / 54);
      for (int j = 1; j <= g::nnp(ip); ++j) { EXPECT_DOUBLE_EQ(d::mcoefd(j, ip), 2 * 50.0 * 7 / 108); }
    }
    double row = 0;
    for (int j = 0; j <= g::nnp(ip); ++j) row += d::mcoefd(j, ip);
    EXPECT_NEAR(row, d::vc_area(ip), 1e-12) << x << " " << y;
    // Open boundaries: the bottom edge and the right edge.
    EXPECT_EQ(d::bc_flag(ip), (y == 0 || x == kNx * kDx) ? 1 : 0) << x << " " << y;
    EXPECT_EQ(d::bc_val(ip), (y == 0 || x == kNx * kDx) ? 0.0 : -9999.0);
  }
  for (int ip = g::np + 1; ip <= g::npa; ++ip) { EXPECT_EQ(d::bc_flag(ip), 0); }
  EXPECT_DOUBLE_EQ(d::cdsed(1), 0.0024999999441206455);
  EXPECT_DOUBLE_EQ(d::z0_e(1), 0.0003 / 12);
}

TEST_F(SedimentFilterMpi, SmoothBedUnchanged) {
  setup(t_, stripes(t_, m::nproc));
  const FArray1<double> in = bed();
  FArray1<double> out(g::npa);
  dod2i_filter_slope(in, out);
  for (int ip = 1; ip <= g::npa; ++ip) { EXPECT_EQ(out(ip), in(ip)); }
  dod2i_filter_extrema(in, out);
  for (int ip = 1; ip <= g::npa; ++ip) { EXPECT_EQ(out(ip), in(ip)); }
  // A constant field of any kind comes back from the diffusive filter.
  for (auto kind : {dod2i_item::node, dod2i_item::element, dod2i_item::side}) {
    const int n = kind == dod2i_item::node ? g::npa : kind == dod2i_item::element ? g::nea : g::nsa;
    FArray1<double> c(n), o(n);
    c = 3.25;
    dod2i_filter_diffu(c, o, kind);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(o(i), 3.25, 1e-14) << n;
  }
  // A field whose length is not that of its kind is refused, also when it
  // happens to have the length of another kind.
  FArray1<double> c(7), o(7), ce(g::nea), oe(g::nea);
  EXPECT_EQ(abort_message([&] { dod2i_filter_diffu(c, o, dod2i_item::node); }),
            "Wrong dimension in dod2i_filter_diffu");
  if (g::nea != g::npa) {
    EXPECT_EQ(abort_message([&] { dod2i_filter_diffu(ce, oe, dod2i_item::node); }),
              "Wrong dimension in dod2i_filter_diffu");
  }
}

TEST_F(SedimentFilterMpi, PitMergedWithShallowestNeighbour) {
  setup(t_, stripes(t_, m::nproc));
  const double x0 = 60, y0 = 20;
  FArray1<double> in = bed(x0, y0, 0.5), out(g::npa);
  dod2i_filter_extrema(in, out);
  const int ip = node_at(x0, y0);
  if (ip > 0) {
    // A shallowest neighbour is at x = 50 (the first met of the two there);
    // both take the area-weighted mean, equal areas here.
    const double mean = (in(ip) + 5 + 0.01 * 50) / 2;
    EXPECT_DOUBLE_EQ(out(ip), mean);
    if (ip <= g::np) {
      // Only a resident node holds all its neighbours; a ghost node's list
      // names those held elsewhere by minus their global number.
      int merged = 0;
      for (int j = 1; j <= g::nnp(ip); ++j) {
        const int jp = g::indnd(j, ip);
        ASSERT_GT(jp, 0);
        merged += std::fabs(out(jp) - mean) < 1e-12;
      }
      EXPECT_EQ(merged, 1);
    }
  }
  EXPECT_NEAR(global_volume(out), global_volume(in), 1e-9);
  // 0.05 m is no pit.
  in = bed(x0, y0, 0.05);
  dod2i_filter_extrema(in, out);
  for (int i = 1; i <= g::npa; ++i) { EXPECT_EQ(out(i), in(i)); }
}

TEST_F(SedimentFilterMpi, SteepBumpBroughtToCriticalSlope) {
  setup(t_, stripes(t_, m::nproc));
  const FArray1<double> in = bed(60, 20, -3);  // 3 m shallower: slopes near 0.3
  FArray1<double> out(g::npa);
  dod2i_filter_slope(in, out);
  for (int e = 1; e <= g::ne; ++e) {
    double gx = 0, gy = 0;
    for (int j = 1; j <= 3; ++j) {
      gx += out(g::elnode(j, e)) * g::dldxy(j, 1, e);
      gy += out(g::elnode(j, e)) * g::dldxy(j, 2, e);
    }
    EXPECT_LE(std::hypot(gx, gy), 0.21 + 1e-9) << "element " << g::ielg(e);
  }
  if (const int ip = node_at(60, 20)) {
    EXPECT_GT(out(ip), in(ip) + 0.5);  // the top came down
  }
  EXPECT_NEAR(global_volume(out), global_volume(in), 1e-9);
}

/// Values of every held node (or element, side) by global number.
std::map<int, double> by_global(const FArray1<double>& v, int kind) {
  std::map<int, double> r;
  const int n = kind == 0 ? g::npa : kind == 1 ? g::nea : g::nsa;
  for (int i = 1; i <= n; ++i)
    r[kind == 0 ? g::iplg(i) : kind == 1 ? g::ielg(i) : g::islg(i)] = v(i);
  return r;
}

/// Node field: the plane of bed() with a 3 m bump at (xb, 20) and, 10 m
/// above and below it, a node 0.5 m shallower and one 0.5 m deeper.
FArray1<double> features(double xb) {
  FArray1<double> v = bed(xb, 20, -3);
  for (int ip = 1; ip <= g::npa; ++ip) {
    if (g::xnd(ip) == xb && g::ynd(ip) == 10) v(ip) -= 0.5;
    if (g::xnd(ip) == xb && g::ynd(ip) == 30) v(ip) += 0.5;
  }
  return v;
}

/// All filters on fields made from positions, with the features at x = xb;
/// results by global number, and the volumes before and after the bed
/// filters.
struct FilterResults {
  std::vector<std::map<int, double>> fields;
  std::vector<double> volumes;
};

FilterResults run_filters(const GlobalTables& t, const std::vector<int>& o, double xb) {
  setup(t, o);
  FilterResults r;
  FArray1<double> out(g::npa), out2(g::npa);
  const FArray1<double> in = features(xb);
  dod2i_filter_slope(in, out);
  r.fields.push_back(by_global(out, 0));
  dod2i_filter_extrema(in, out2);
  r.fields.push_back(by_global(out2, 0));
  r.volumes = {global_volume(in), global_volume(out), global_volume(out2)};
  FArray1<double> nv(g::npa), ev(g::nea), sv(g::nsa), eo(g::nea), so(g::nsa);
  for (int i = 1; i <= g::npa; ++i) nv(i) = std::sin(0.07 * g::xnd(i)) + 0.02 * g::ynd(i);
  for (int i = 1; i <= g::nea; ++i) ev(i) = std::cos(0.05 * g::xctr(i)) * g::yctr(i);
  for (int i = 1; i <= g::nsa; ++i) sv(i) = std::sin(0.03 * g::xcj(i) + 0.1 * g::ycj(i));
  dod2i_filter_diffu(nv, out, dod2i_item::node);
  r.fields.push_back(by_global(out, 0));
  dod2i_filter_diffu(ev, eo, dod2i_item::element);
  r.fields.push_back(by_global(eo, 1));
  dod2i_filter_diffu(sv, so, dod2i_item::side);
  r.fields.push_back(by_global(so, 2));
  return r;
}

TEST_F(SedimentFilterMpi, FeaturesOnInterfacesGiveTheOneProcessResult) {
  // 2, 3 and 4 stripes (as many as the run has processes); the bump, pit
  // and steep bump sit on an interface column of the stripes.
  for (int k = 2; k <= m::nproc; ++k) {
    SCOPED_TRACE(testing::Message() << k << " processes");
    const std::vector<int> owner = stripes(t_, k);
    const double xb = interface_x(t_, owner, 80);
    ASSERT_GT(xb, 0);
    FilterResults one;
    {
      OneProcess solo;
      one = run_filters(t_, std::vector<int>(t_.ne, 0), xb);
    }
    FirstRanks ranks(k);
    if (!ranks.in) continue;
    const FilterResults part = run_filters(t_, owner, xb);
    // The filters did something, and the bed filters kept the volume.
    EXPECT_NE(one.fields[0], by_global(features(xb), 0));
    EXPECT_NE(one.fields[1], by_global(features(xb), 0));
    for (int f = 1; f <= 2; ++f) {
      EXPECT_NEAR(one.volumes[f], one.volumes[0], 1e-9 * one.volumes[0]) << f;
      EXPECT_NEAR(part.volumes[f], one.volumes[0], 1e-9 * one.volumes[0]) << f;
    }
    const char* what[] = {"slope", "extrema", "diffu nodes", "diffu elements", "diffu sides"};
    for (std::size_t f = 0; f < part.fields.size(); ++f)
      for (const auto& [gid, v] : part.fields[f]) {
        EXPECT_EQ(v, one.fields[f].at(gid)) << what[f] << " item " << gid;
      }
  }
}

}  // namespace
}  // namespace talvex::test
