//===-- tests/Dod2i/SedimentSumOrderMpiTest.cpp - sediment sums in global order -*- C++ -*-===//
/// \file
/// \brief Every sum of the sediment model over a node's ball or an element's
/// sides runs in ascending global number: the control volumes, the
/// mass-matrix diagonal, the node and element branches of the diffusive
/// filter, the node means of the element rates, the element means of the
/// side velocities and both sums of the element-centred bed update equal,
/// to the bit, the sums a reference takes in that order from the whole
/// grid's numbering.  The grid is irregular and its numbers shuffled, with
/// values that differ in every bit, so another order (the counter-clockwise
/// ball, the element's own side order) gives a different last bit at some
/// items; the test checks that it does.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_filter.h"
#include "Dod2i/dod2i_main.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_morpho.h"
#include "Dod2i/sediment_fixture.h"
#include "Dod2i/sediment_grid.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace d = dod2i_mod;

constexpr int kNx = 12, kNy = 4;

/// A rectangle of 12 x 4 cells of 10 m with shuffled numbers, its inner
/// nodes moved off the lattice so that no two triangles have one area.
GridDef irregular_grid() {
  GridDef def = rect_grid(kNx, kNy, 10, 10, 11);
  for (std::size_t n = 0; n < def.x.size(); ++n) {
    const double x = def.x[n], y = def.y[n];
    if (x == 0 || y == 0 || x == kNx * 10 || y == kNy * 10) continue;
    def.x[n] += 2.3 * std::sin(0.7 * x + 1.3 * y + 0.1);
    def.y[n] += 1.9 * std::cos(1.1 * x - 0.4 * y + 0.3);
  }
  return def;
}

/// Values by global number that share no pattern of bits.
double item_value(int gid, double seed) { return std::sin(seed * gid + 0.5) / (1 + 0.013 * gid); }

/// Sum of term(item) over `items` in the order given.
template <class F>
double sum_over(const std::vector<int>& items, F&& term) {
  double s = 0;
  for (int i : items) s += term(i);
  return s;
}

class SedimentSumOrderMpi : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<ScratchDir>("sediment_sum_order");
    t_ = build_tables(irregular_grid());
    t_.write_hgrid();
    SedimentInput{}.set("IMETH", "2").write();
    sediment_setup(t_, stripes(t_, m::nproc));
    // The ball of every global node in ascending element number.
    ball_.assign(t_.np + 1, {});
    for (int e = 1; e <= t_.ne; ++e)
      for (int n : t_.def.elems[e - 1]) ball_[n].push_back(e);
  }

  /// The ball of local node ip as global element numbers: ascending, or in
  /// the node's counter-clockwise order.
  const std::vector<int>& ball(int ip) const { return ball_[g::iplg(ip)]; }
  static std::vector<int> ccw_ball(int ip) {
    std::vector<int> b;
    for (int j = 1; j <= g::nne(ip); ++j) b.push_back(g::ielg(g::indel(j, ip)));
    return b;
  }
  static double area_of(int ge) { return g::area(g::held_elem(ge)); }

  /// Counts the items (over all processes) where the other order gives
  /// another value: the fixture must tell the orders apart.
  static int count_all(int mine) {
    int all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_SUM, m::comm);
    return all;
  }

  std::unique_ptr<ScratchDir> dir_;
  GlobalTables t_;
  std::vector<std::vector<int>> ball_;
};

TEST_F(SedimentSumOrderMpi, ControlVolumesAndMassMatrixDiagonal) {
  int apart = 0;
  const auto third = [](int ge) { return area_of(ge) / 3; };
  const auto diag = [](int ge) { return area_of(ge) * 11 / 54; };
  for (int ip = 1; ip <= g::np; ++ip) {
    EXPECT_EQ(d::vc_area(ip), sum_over(ball(ip), third)) << g::iplg(ip);
    EXPECT_EQ(d::mcoefd(0, ip), sum_over(ball(ip), diag)) << g::iplg(ip);
    apart += sum_over(ccw_ball(ip), third) != sum_over(ball(ip), third) ||
             sum_over(ccw_ball(ip), diag) != sum_over(ball(ip), diag);
  }
  EXPECT_GT(count_all(apart), 0);
}

TEST_F(SedimentSumOrderMpi, DiffusiveFilterNodeAndElementBranches) {
  // The reference from the whole grid: node values f, element values fe.
  const auto f = [](int gn) { return item_value(gn, 0.77); };
  const auto fe = [](int ge) { return item_value(ge, 1.31); };
  const auto& elems = t_.def.elems;
  // Element mean of the node values (in the element's node order), then
  // the node mean of those over the ball in ascending element number.
  const auto elem_mean = [&](int ge) {
    const double nn = static_cast<double>(elems[ge - 1].size());
    double s = 0;
    for (int gn : elems[ge - 1]) s += f(gn) / nn;
    return s;
  };
  const auto node_mean = [&](const std::vector<int>& b, auto&& v) {
    const double nn = static_cast<double>(b.size());
    return sum_over(b, [&](int ge) { return v(ge) / nn; });
  };

  FArray1<double> in(g::npa), out(g::npa);
  for (int ip = 1; ip <= g::npa; ++ip) in(ip) = f(g::iplg(ip));
  dod2i_filter_diffu(in, out, dod2i_item::node);
  int apart = 0;
  for (int ip = 1; ip <= g::npa; ++ip) {
    EXPECT_EQ(out(ip), node_mean(ball(ip), elem_mean)) << g::iplg(ip);
    if (ip <= g::np) apart += node_mean(ccw_ball(ip), elem_mean) != node_mean(ball(ip), elem_mean);
  }
  EXPECT_GT(count_all(apart), 0);

  FArray1<double> ein(g::nea), eout(g::nea);
  for (int ie = 1; ie <= g::nea; ++ie) ein(ie) = fe(g::ielg(ie));
  dod2i_filter_diffu(ein, eout, dod2i_item::element);
  apart = 0;
  for (int ie = 1; ie <= g::nea; ++ie) {
    const auto& nodes = elems[g::ielg(ie) - 1];
    const double nn = static_cast<double>(nodes.size());
    double expect = 0;
    for (int gn : nodes) expect += node_mean(ball_[gn], fe) / nn;
    EXPECT_EQ(eout(ie), expect) << g::ielg(ie);
  }
  for (int ip = 1; ip <= g::np; ++ip) apart += node_mean(ccw_ball(ip), fe) != node_mean(ball(ip), fe);
  EXPECT_GT(count_all(apart), 0);
}

TEST_F(SedimentSumOrderMpi, NodeMeansOfElementRates) {
  g::eta2.allocate(g::npa);
  g::eta2 = 0;
  g::dt = 100;
  d::dtdod2i = 1;
  FArray1<double> cd(g::nea), dp_before(g::npa);
  FArray2<double> rate(g::nea, 2), qdt(g::nea, 2);
  const auto cd_of = [](int ge) { return item_value(ge, 0.91) * 1e-3; };
  const auto q_of = [](int ge) { return item_value(ge, 2.17) * 1e-5; };
  for (int ie = 1; ie <= g::nea; ++ie) {
    const int ge = g::ielg(ie);
    cd(ie) = cd_of(ge);
    rate(ie, 1) = q_of(ge), rate(ie, 2) = -q_of(ge);
    qdt(ie, 1) = qdt(ie, 2) = 0;
  }
  for (int ip = 1; ip <= g::npa; ++ip) dp_before(ip) = g::dp(ip);
  dod2i_node_means(cd, rate, rate, rate, qdt, dp_before, "node means");
  int apart = 0;
  for (int ip = 1; ip <= g::npa; ++ip) {
    const double n = static_cast<double>(ball(ip).size());
    EXPECT_EQ(d::cdsed(ip), sum_over(ball(ip), cd_of) / n) << g::iplg(ip);
    EXPECT_EQ(d::qtot(ip, 1), sum_over(ball(ip), q_of) * 2650 / n) << g::iplg(ip);
    if (ip <= g::np) apart += sum_over(ccw_ball(ip), cd_of) != sum_over(ball(ip), cd_of);
  }
  EXPECT_GT(count_all(apart), 0);
}

/// The sides of element ie in ascending global number, or in its own order.
std::vector<int> sides_of(int ie, bool ascending) {
  std::vector<int> s;
  for (int j = 1; j <= g::i34(ie); ++j) s.push_back(g::elside(j, ie));
  if (ascending) std::sort(s.begin(), s.end(), [](int a, int b) { return g::islg(a) < g::islg(b); });
  return s;
}

TEST_F(SedimentSumOrderMpi, ElementMeansOfSideVelocities) {
  g::eta2.allocate(g::npa);
  g::eta2 = 0;
  FArray1<double> us(g::nsa), vs(g::nsa);
  for (int is = 1; is <= g::nsa; ++is)
    us(is) = item_value(g::islg(is), 0.53), vs(is) = item_value(g::islg(is), 1.87);
  int apart = 0;
  for (int ie = 1; ie <= g::nea; ++ie) {
    double htot = 0, u = 0, v = 0, cd = 0;
    dod2i_element_means(ie, us, vs, htot, u, v, cd, [](int, double) {});
    const double w = 1.0 / g::i34(ie);
    const auto su = [&](int is) { return us(is) * w; };
    const auto sv = [&](int is) { return vs(is) * w; };
    EXPECT_EQ(u, sum_over(sides_of(ie, true), su)) << g::ielg(ie);
    EXPECT_EQ(v, sum_over(sides_of(ie, true), sv)) << g::ielg(ie);
    apart += sum_over(sides_of(ie, false), su) != sum_over(sides_of(ie, true), su) ||
             sum_over(sides_of(ie, false), sv) != sum_over(sides_of(ie, true), sv);
  }
  EXPECT_GT(count_all(apart), 0);
}

TEST_F(SedimentSumOrderMpi, ElementCentredBedUpdate) {
  // Still water over the fixture's depths, a transport that differs at
  // every side; no element is dry.
  g::dt = 100;
  g::eta2.allocate(g::npa);
  g::eta2 = 0;
  g::idry_e.allocate(g::nea);
  g::idry_e = 0;
  for (int is = 1; is <= g::nsa; ++is)
    d::qtot_s(is, 1) = item_value(g::islg(is), 0.61) * 1e-5,
    d::qtot_s(is, 2) = item_value(g::islg(is), 1.49) * 1e-5;
  std::vector<double> dp0(g::npa + 1);
  for (int ip = 1; ip <= g::npa; ++ip) dp0[ip] = g::dp(ip);
  dod2i_morpho(1);

  // Each element's outflow through its sides in ascending global side
  // number, each side's outward normal times its length.
  int apart = 0;
  for (int ie = 1; ie <= g::nea; ++ie) {
    const auto flux = [&](int is) {
      int a = g::isidenode(1, is), b = g::isidenode(2, is);
      if (g::isdel(1, is) == ie) std::swap(a, b);
      return (g::ynd(a) - g::ynd(b)) * (g::dt * d::qtot_s(is, 1)) -
             (g::xnd(a) - g::xnd(b)) * (g::dt * d::qtot_s(is, 2));
    };
    const double scale = (1 - 0.4) * g::area(ie);
    EXPECT_EQ(d::bed_del_e(ie), sum_over(sides_of(ie, true), flux) / scale) << g::ielg(ie);
    apart += sum_over(sides_of(ie, false), flux) != sum_over(sides_of(ie, true), flux);
  }
  EXPECT_GT(count_all(apart), 0);

  // Each resident node: the area-weighted sum over its ball and the ball's
  // area, both in ascending element number; a node off the open
  // boundaries moves by their ratio.
  apart = 0;
  for (int ip = 1; ip <= g::np; ++ip) {
    const auto weighted = [](int ge) {
      const int ie = g::held_elem(ge);
      return d::bed_del_e(ie) * g::area(ie);
    };
    const double sum = sum_over(ball(ip), weighted), a = sum_over(ball(ip), area_of);
    EXPECT_EQ(d::bed_delta(ip), sum) << g::iplg(ip);
    EXPECT_EQ(g::dp(ip), d::bc_flag(ip) ? dp0[ip] : dp0[ip] + sum / a) << g::iplg(ip);
    apart += sum_over(ccw_ball(ip), weighted) != sum ||
             sum_over(ccw_ball(ip), area_of) != a;
  }
  EXPECT_GT(count_all(apart), 0);
}

}  // namespace
}  // namespace talvex::test
