//===-- tests/Hydro/VerticalVelocityMpiTest.cpp - w and tracers across subdomains -*- C++ -*-===//
/// \file
/// \brief The vertical velocity, the tracer step and the bed and level
/// renewal on a grid cut into vertical stripes give, at every held item of
/// every rank (the depth means at every resident node), what one process
/// computes for the whole grid; the tracer
/// totals of rank 0 are the whole grid's.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/step.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/vertical_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

struct Result {
  HeldValues held;
  std::map<int, std::vector<double>> dav;  // depth means of the resident nodes
  std::vector<double> totals;  // the "total_TR.dat" record of this rank, if any
};

// The state from global numbers and coordinates only, so that every
// process holds the same values for the same item.
void set_state() {
  g::ibc = 0;
  g::itr_met = 2;
  g::if_source = 0;
  g::inu_tr = 0;
  g::ihconsv = 1;
  g::iflux = 1;
  g::ibcc_mean = 0;
  g::ihot = 1;
  g::wsett(2) = 2e-4;
  for (int i = 1; i <= g::npa; ++i) {
    const int gn = g::iplg(i);
    g::bdef2(i) = 0.002 * std::sin(0.7 * gn);
    g::sflux(i) = 200 + 10 * (gn % 3);
    g::srad(i) = 400 + 5 * (gn % 4);
    g::iwater_type(i) = 1 + gn % 7;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::dfh(k, i) = 1e-3 * (1 + gn % 5);
      g::tr_nd(1, k, i) = 12 + 0.1 * gn;
      g::tr_nd(2, k, i) = 30 - 0.2 * k;
    }
  }
  side_velocity([](double x, double y, int k, double& u, double& v) {
    u = 0.02 * std::cos(0.5 * y + 0.3 * k) + 0.01;
    v = 0.02 * std::sin(0.7 * x - 0.2 * k);
  });
  for (int e = 1; e <= g::nea2; ++e) {
    const int ge = g::ielg2(e);
    for (int k = 1; k <= g::nvrt; ++k) {
      g::tr_el(1, k, e) = 15 + std::sin(0.9 * ge + 0.4 * k);
      g::tr_el(2, k, e) = 30 + std::cos(1.1 * ge - 0.3 * k);
    }
  }
}

Result run(const GlobalTables& t, const std::vector<int>& owner) {
  vertical_grid(t, owner, 0, 20);
  set_state();
  step_vertical_velocity(1);
  Result r;
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.held.elem[g::ielg(e)];
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::we(k, e), g::flux_adv_vface(k, 1, e), g::flux_adv_vface(k, 2, e)});
  }
  step_tracers(1);
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = 0.05 * std::sin(g::xnd(i) + 0.3 * g::ynd(i));
  step_bed_levels(1);
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.held.elem[g::ielg(e)];
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::tr_el(1, k, e), g::tr_el(2, k, e), g::ze(k, e), g::erho(k, e)});
  }
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.held.node[g::iplg(i)];
    v = {g::dp(i)};
    // Only resident nodes' depth means are read (budgets, outputs).
    if (i <= g::np) r.dav[g::iplg(i)] = {g::dav(1, i), g::dav(2, i)};
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::tr_nd(1, k, i), g::tr_nd(2, k, i), g::znl(k, i), g::ww2(k, i)});
  }
  fio::close(25);
  std::ifstream in("fort.25");
  double x = 0;
  while (in >> x) r.totals.push_back(x);
  std::remove("fort.25");
  return r;
}

void expect_near(const std::map<int, std::vector<double>>& part,
                 const std::map<int, std::vector<double>>& one, const char* what) {
  for (const auto& [gid, v] : part) {
    const auto& w = one.at(gid);
    ASSERT_EQ(v.size(), w.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], w[i], 1e-12 * (1 + std::fabs(w[i]))) << what << " " << gid << " value " << i;
  }
}

TEST(VerticalVelocityMpi, StripesGiveTheOneProcessResult) {
  ScratchDir dir("vertical_mpi");
  GridDef d = closed_box(8, 3);
  const GlobalTables t = build_tables(d);
  t.write_hgrid();

  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  ASSERT_EQ(one.totals.size(), 3u);

  const Result part = run(t, stripes(t, m::nproc));
  if (m::nproc > 1) {
    EXPECT_LT(g::ne, t.ne);
  }
  expect_near(part.held.elem, one.held.elem, "element");
  expect_near(part.held.node, one.held.node, "node");
  expect_near(part.dav, one.dav, "depth mean");
  if (m::myrank == 0) {
    ASSERT_EQ(part.totals.size(), 3u);
    EXPECT_FLOAT_EQ(part.totals[0], one.totals[0]);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(part.totals[k], one.totals[k], 1e-12 * one.totals[k]);
  } else {
    EXPECT_TRUE(part.totals.empty());
  }
}

// The backtracking test mode rebuilds tracer 1 at the nodes from side
// values of a linear field: every node gets the field's value there, and a
// node on an interface the same bits as on one process, whichever of its
// ball elements are ghosts.
std::map<int, std::vector<double>> rebuilt_test_field(const GlobalTables& t,
                                                      const std::vector<int>& owner) {
  vertical_grid(t, owner, 0, 20);
  set_state();
  g::ibtrack_test = 1;
  g::tsd.allocate(g::nvrt, g::nsa);
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= g::nvrt; ++k)
      g::tsd(k, s) = 1.7 + 0.1234567 * k + 0.3183099 * g::xcj(s) - 0.2718281 * g::ycj(s);
  step_vertical_velocity(1);
  std::map<int, std::vector<double>> r;
  for (int i = 1; i <= g::npa; ++i)
    for (int k = 1; k <= g::nvrt; ++k) {
      const double expect = 1.7 + 0.1234567 * k + 0.3183099 * g::xnd(i) - 0.2718281 * g::ynd(i);
      EXPECT_NEAR(g::tr_nd(1, k, i), expect, 1e-12) << g::iplg(i) << " " << k;
      r[g::iplg(i)].push_back(g::tr_nd(1, k, i));
    }
  g::ibtrack_test = 0;
  return r;
}

TEST(VerticalVelocityMpi, BacktrackingTestFieldSameOnEveryPartition) {
  ScratchDir dir("vertical_mpi_btrack");
  const GlobalTables t = build_tables(closed_box(8, 3));
  t.write_hgrid();
  const auto one = on_one_process([&] { return rebuilt_test_field(t, std::vector<int>(t.ne, 0)); });
  const auto part = rebuilt_test_field(t, stripes(t, m::nproc));
  for (const auto& [gid, v] : part) { EXPECT_EQ(v, one.at(gid)) << gid; }
}

}  // namespace
}  // namespace talvex::test
