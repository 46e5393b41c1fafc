//===-- tests/Dod2i/SedimentFilterMpiTest.cpp - bed filters across subdomains -*- C++ -*-===//
/// \file
/// \brief The sediment set-up and filters on a rectangle cut into vertical
/// stripes: control volumes and boundary flags, a smooth bed left alone, a
/// pit merged with its shallowest neighbour, a steep bump brought down to
/// the critical slope with its volume kept, and every filter giving on 2
/// and 4 processes what one process gives for the whole grid.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <functional>
#include <map>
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

double global_volume(const FArray1<double>& v) {
  double mine = 0, all = 0;
  for (int ip = 1; ip <= g::np; ++ip) {
    // Interface nodes are resident on several ranks: count each once, at
    // the rank its list starts with.
    if (g::ipgl(g::iplg(ip)).rank != m::myrank) continue;
    mine += d::vc_area(ip) * v(ip);
  }
  MPI_Allreduce(&mine, &all, 1, MPI_DOUBLE, MPI_SUM, m::comm);
  return all;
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
  for (int n : {g::npa, g::nea, g::nsa}) {
    FArray1<double> c(n), o(n);
    c = 3.25;
    dod2i_filter_diffu(c, o, n);
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(o(i), 3.25, 1e-14) << n;
  }
  FArray1<double> c(7), o(7);
  EXPECT_EQ(abort_message([&] { dod2i_filter_diffu(c, o, 7); }),
            "Wrong dimension in dod2i_filter_diffu");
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
    int merged = 0;
    for (int j = 1; j <= g::nnp(ip); ++j) merged += std::fabs(out(g::indnd(j, ip)) - mean) < 1e-12;
    EXPECT_EQ(merged, 1);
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

/// All filters on fields made from positions; results by global number.
std::vector<std::map<int, double>> run_filters(const GlobalTables& t, const std::vector<int>& o) {
  setup(t, o);
  std::vector<std::map<int, double>> r;
  FArray1<double> out(g::npa);
  dod2i_filter_slope(bed(60, 20, -3), out);
  r.push_back(by_global(out, 0));
  dod2i_filter_extrema(bed(100, 20, 0.5), out);
  r.push_back(by_global(out, 0));
  FArray1<double> nv(g::npa), ev(g::nea), sv(g::nsa), eo(g::nea), so(g::nsa);
  for (int i = 1; i <= g::npa; ++i) nv(i) = std::sin(0.07 * g::xnd(i)) + 0.02 * g::ynd(i);
  for (int i = 1; i <= g::nea; ++i) ev(i) = std::cos(0.05 * g::xctr(i)) * g::yctr(i);
  for (int i = 1; i <= g::nsa; ++i) sv(i) = std::sin(0.03 * g::xcj(i) + 0.1 * g::ycj(i));
  dod2i_filter_diffu(nv, out, g::npa);
  r.push_back(by_global(out, 0));
  dod2i_filter_diffu(ev, eo, g::nea);
  r.push_back(by_global(eo, 1));
  dod2i_filter_diffu(sv, so, g::nsa);
  r.push_back(by_global(so, 2));
  return r;
}

TEST_F(SedimentFilterMpi, StripesGiveTheOneProcessResult) {
  std::vector<std::map<int, double>> one;
  {
    OneProcess solo;
    one = run_filters(t_, std::vector<int>(t_.ne, 0));
  }
  const auto part = run_filters(t_, stripes(t_, m::nproc));
  const char* what[] = {"slope", "extrema", "diffu nodes", "diffu elements", "diffu sides"};
  for (std::size_t f = 0; f < part.size(); ++f)
    for (const auto& [gid, v] : part[f])
      EXPECT_NEAR(v, one[f].at(gid), 1e-12) << what[f] << " item " << gid;
}

}  // namespace
}  // namespace talvex::test
