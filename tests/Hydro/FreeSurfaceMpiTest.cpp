//===-- tests/Hydro/FreeSurfaceMpiTest.cpp - the elevation solve across subdomains -*- C++ -*-===//
/// \file
/// \brief One step of the free-surface road (drag, preparations, baroclinic
/// force, assembly and solve) from a non-trivial elevation, with an
/// elevation boundary and a Flather boundary, gives on 1, 2 and 4
/// processes what one process computes for the whole grid.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Hydro/surface_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

struct Result {
  HeldValues exact;                 // compared bit for bit
  std::map<int, std::vector<double>> rows;  // matrix rows of resident nodes, bit for bit
  std::map<int, double> eta, eta1;  // by global node
  double etatot = 0;
};

double eta0(double x, double y) { return 0.12 * std::sin(x / 17) * std::cos(y / 13) + 0.01; }

Result run(const GlobalTables& t, const std::vector<int>& owner, void (*more)() = nullptr) {
  build_surface_grid(t, owner, eta0);
  g::nchi = -1;
  g::hmin_man = 0.5;
  g::ibc = 0;
  g::iettype(1) = 1;  // bottom edge held at 0.05
  g::eth = 0.05;
  g::ifltype(2) = -1;  // right edge radiates around a mean level
  for (int i = 1; i <= g::npa; ++i) {
    const double x = g::xnd(i), y = g::ynd(i);
    g::rmanning(i) = 0.02 + 0.0002 * x;
    g::tau(1, i) = 1e-4 * (1 + y / 40);
    g::tau(2, i) = -5e-5;
    g::pr(i) = 1e5 + 0.3 * x - 0.1 * y;
    if (g::isbnd(1, i) == 2 || g::isbnd(2, i) == 2) g::eta_mean(i) = 0.02;
  }
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k)
      g::erho(k, e) = 1000 + 0.01 * g::xctr(e) + 0.002 * g::yctr(e) * g::yctr(e) / 40 - 0.3 * k;
  for (int j = 1; j <= g::nsa; ++j) {
    const double x = g::xcj(j), y = g::ycj(j);
    g::cori(j) = 1e-4;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = 0.2 + 0.01 * k + 0.002 * y;
      g::sv2(k, j) = 0.05 * std::sin(x / 20);
      g::sdbt(1, k, j) = g::su2(k, j) * 0.9;
      g::sdbt(2, k, j) = g::sv2(k, j) + 0.01;
      g::d2uv(1, k, j) = 1e-6 * x;
      g::d2uv(2, k, j) = -1e-6 * y;
    }
  }
  if (more) more();
  surface_road(1);

  Result r;
  for (int i = 1; i <= g::npa; ++i) {
    r.eta[g::iplg(i)] = g::eta2(i);
    r.eta1[g::iplg(i)] = g::eta1(i);
    auto& v = r.exact.node[g::iplg(i)];
    v = {g::cdp(i), g::etabnd(i), double(g::letabnd(i))};
    if (i <= g::np) {
      // The row by neighbour global number, then its right-hand side.
      std::vector<std::pair<int, double>> row;
      for (int l = 1; l <= g::nnp(i); ++l) row.push_back({g::iplg(g::indnd(l, i)), g::sparsem(l, i)});
      std::sort(row.begin(), row.end());
      auto& w = r.rows[g::iplg(i)];
      w = {g::sparsem(0, i), g::fs_rhs(i)};
      for (const auto& [n, a] : row) w.insert(w.end(), {double(n), a});
    }
  }
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.exact.side[g::islg(j)];
    v = {g::cd(j), g::chi(j), g::hhat(j), g::huv(1, j), g::huv(2, j)};
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::bcc(1, k, j), g::bcc(2, k, j)});
  }
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.exact.elem[g::ielg(e)];
    v = {g::expl_flux(1, e), g::expl_flux(2, e)};
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::dr_dxy(1, k, e), g::dr_dxy(2, k, e)});
  }
  r.etatot = g::etatot;
  return r;
}

TEST(FreeSurfaceMpi, OneStepGivesTheOneProcessElevation) {
  ScratchDir dir("surface_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 4, 10, 10, /*seed=*/3));
  t.write_hgrid();
  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });

  // The step moved the water: the held boundary, and an interior that
  // changed from its start.
  double moved = 0;
  for (const auto& [gn, e] : one.eta) moved = std::max(moved, std::abs(e - one.eta1.at(gn)));
  EXPECT_GT(moved, 1e-4);

  for (const auto& owner : {stripes(t, size), left_block_owners(t, size)}) {
    const Result part = run(t, owner);
    if (size > 1) {
      EXPECT_GT(g::npa, g::np);
    }
    expect_held_match(part.exact, one.exact);
    for (const auto& [gn, w] : part.rows) EXPECT_EQ(w, one.rows.at(gn)) << "row " << gn;
    for (const auto& [gn, e] : part.eta) {
      EXPECT_NEAR(e, one.eta.at(gn), 1e-12) << "node " << gn;
      EXPECT_EQ(part.eta1.at(gn), one.eta1.at(gn)) << "node " << gn;
    }
    EXPECT_NEAR(part.etatot, one.etatot, 1e-12 * one.etatot);
  }
}

// Rating curve q = 2 + 1.5 eta on boundary 2 (coefficients per boundary).
void rating_of_boundary_2() {
  g::disch_coef.deallocate();
  g::disch_coef.allocate(4, 2);
  g::disch_coef = 0.0f;
  g::disch_coef(1, 2) = 2.0f;
  g::disch_coef(2, 2) = 1.5f;
}

TEST(FreeSurfaceMpi, DeepHoleTideAndRatedBoundaryGiveTheOneProcessStep) {
  // A hole 30 m deep among beds of 5 to 11 m, so that elements around it
  // reach far below their neighbours' beds; the tidal potential counts in
  // water deeper than 8 m; the right edge follows a rating curve.
  ScratchDir dir("surface_mpi_hole");
  GridDef d = rect_grid(6, 4, 10, 10, /*seed=*/3);
  for (std::size_t i = 0; i < d.x.size(); ++i)
    if (d.x[i] == 30 && d.y[i] == 20) d.depth[i] = 30;
  const GlobalTables t = build_tables(d);
  t.write_hgrid();
  auto hole = [] {
    g::hw_depth = 2;
    g::hw_ratio = 0.2;
    g::tip_dp = 8;
    for (int i = 1; i <= g::npa; ++i)
      g::tide_pot(i) = 0.05 * std::sin(g::xnd(i) / 25 + g::ynd(i) / 40);
    g::ifltype(2) = -2;
    rating_of_boundary_2();
    g::clen(2) = 40;
  };
  auto no_rule = [] {
    g::ifltype(2) = -2;
    rating_of_boundary_2();
    g::clen(2) = 40;
    g::tip_dp = 8;
  };
  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), hole); });
  // The hole does set off the deep-neighbour rule.
  const Result off = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), no_rule); });
  int changed = 0;
  for (const auto& [ge, v] : one.exact.elem) changed += v != off.exact.elem.at(ge);
  EXPECT_GT(changed, 0);
  for (const auto& owner : {stripes(t, size), left_block_owners(t, size)}) {
    const Result part = run(t, owner, hole);
    expect_held_match(part.exact, one.exact);
    for (const auto& [gn, w] : part.rows) EXPECT_EQ(w, one.rows.at(gn)) << "row " << gn;
    for (const auto& [gn, e] : part.eta) EXPECT_NEAR(e, one.eta.at(gn), 1e-12) << "node " << gn;
  }
  g::disch_coef = 0.0f;
}

// Every side a single layer, with flow of Froude numbers from 0 to about 1
// in both directions across the interfaces: the surface each side's flux
// carries (centred, upstream or between) and so hhat, the rows and the new
// elevation are the one-process ones, ghost sides included.
TEST(FreeSurfaceMpi, SingleLayerSidesInFastFlowGiveTheOneProcessStep) {
  ScratchDir dir("surface_mpi_single");
  const GlobalTables t = build_tables(rect_grid(6, 4, 10, 10, /*seed=*/3));
  t.write_hgrid();
  auto fast = [] {
    for (int j = 1; j <= g::nsa; ++j) {
      g::kbs(j) = g::nvrt - 1;
      const double x = g::xcj(j), y = g::ycj(j);
      for (int k = 1; k <= g::nvrt; ++k) {
        g::su2(k, j) = 4 * std::sin(x / 9 + y / 13);
        g::sv2(k, j) = 3 * std::cos(x / 11);
      }
    }
  };
  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), fast); });
  for (const auto& owner : {stripes(t, size), left_block_owners(t, size)}) {
    const Result part = run(t, owner, fast);
    expect_held_match(part.exact, one.exact);
    for (const auto& [gn, w] : part.rows) EXPECT_EQ(w, one.rows.at(gn)) << "row " << gn;
    for (const auto& [gn, e] : part.eta) EXPECT_NEAR(e, one.eta.at(gn), 1e-12) << "node " << gn;
  }
}

}  // namespace
}  // namespace talvex::test
