//===-- tests/Hydro/NonHydroMpiTest.cpp - pressure correction across subdomains -*- C++ -*-===//
/// \file
/// \brief The upwind momentum advection and the non-hydrostatic correction
/// of a sheared, divergent flow over a sloping bed under a tilted surface
/// give on 1, 2 and 4 processes what one process computes for the whole
/// grid: the advected velocities and node terms and the pressure system bit
/// for bit, the solved pressure and corrected velocities to the solver's
/// tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Hydro/nonhydro_fixture.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

struct Result {
  HeldValues exact;  // compared bit for bit
  HeldValues solved;  // compared to the solver's tolerance
  std::map<int, std::vector<double>> rows;  // pressure rows of resident nodes
};

double eta0(double x, double y) { return 0.08 * std::sin(x / 17) * std::cos(y / 13) + 0.01; }

Result run(const GlobalTables& t, const std::vector<int>& owner) {
  build_nonhydro_grid(t, owner, 5, eta0);
  g::dfv = 1e-3;
  for (int i = 1; i <= g::npa; ++i) {
    g::eta1(i) = g::eta2(i) - 0.004 * std::cos(g::xnd(i) / 15);
    for (int k = 1; k <= g::nvrt; ++k) g::qnon(k, i) = 1e-3 * k * std::cos(g::xnd(i) / 30);
  }
  for (int j = 1; j <= g::nsa; ++j) {
    const double x = g::xcj(j), y = g::ycj(j);
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = 0.2 + 0.01 * k + 0.002 * y + 0.001 * x;
      g::sv2(k, j) = 0.05 * std::sin(x / 20) * (1 + 0.1 * k);
    }
  }
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::we(k, e) = 1e-4 * std::sin(g::xctr(e) / 13) * k;

  Result r;
  step_upwind_momentum(1);
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.exact.side[g::islg(j)];
    for (int k = 1; k <= g::nvrt; ++k)
      for (int l = 1; l <= 2; ++l) v.push_back(g::sdbt(l, k, j));
  }
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.exact.node[g::iplg(i)];
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::bcc(1, k, i), g::bcc(2, k, i)});
  }

  step_nonhydro(1);
  for (int i = 1; i <= g::np; ++i) {
    // The row by neighbour global number, then its right-hand side.
    auto& w = r.rows[g::iplg(i)];
    w = {double(g::kbp_e(i))};
    std::vector<std::pair<int, int>> slots{{g::iplg(i), 0}};
    for (int s = 1; s <= g::nnp(i); ++s) slots.push_back({g::iplg(g::indnd(s, i)), s});
    std::sort(slots.begin(), slots.end());
    for (int k = 1; k <= g::nvrt; ++k) {
      w.push_back(g::qir(k, i));
      for (const auto& [gn, s] : slots)
        for (int rr = -1; rr <= 1; ++rr) w.push_back(g::qmatr(k, rr, s, i));
    }
  }
  for (int i = 1; i <= g::npa; ++i) {
    auto& v = r.solved.node[g::iplg(i)];
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::qnon(k, i), g::qhat(k, i)});
  }
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.solved.side[g::islg(j)];
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::su2(k, j), g::sv2(k, j)});
  }
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.solved.elem[g::ielg(e)];
    for (int k = 1; k <= g::nvrt; ++k) v.push_back(g::we(k, e));
  }
  return r;
}

void expect_near(const std::map<int, std::vector<double>>& part,
                 const std::map<int, std::vector<double>>& one, double tol, const char* what) {
  for (const auto& [gn, v] : part) {
    const auto& o = one.at(gn);
    ASSERT_EQ(v.size(), o.size());
    for (std::size_t l = 0; l < v.size(); ++l) EXPECT_NEAR(v[l], o[l], tol) << what << " " << gn;
  }
}

TEST(NonHydroMpi, AdvectionAndCorrectionGiveTheOneProcessState) {
  ScratchDir dir("nonhydro_mpi");
  const GlobalTables t = build_tables(with_depth(
      rect_grid(6, 4, 10, 10, /*seed=*/3), [](double x, double y) { return 6 + x / 10 + y / 30; }));
  t.write_hgrid();
  const int size = talvex_msgp::nproc;
  const Result one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });

  // The correction is not trivial: a pressure of some size was solved for.
  double qmax = 0;
  for (const auto& [gn, v] : one.solved.node)
    for (std::size_t l = 1; l < v.size(); l += 2) qmax = std::max(qmax, std::abs(v[l]));
  EXPECT_GT(qmax, 1e-4);

  for (const auto& owner : {stripes(t, size), left_block_owners(t, size)}) {
    const Result part = run(t, owner);
    if (size > 1) {
      EXPECT_GT(g::npa, g::np);
    }
    expect_held_match(part.exact, one.exact);
    for (const auto& [gn, w] : part.rows) EXPECT_EQ(w, one.rows.at(gn)) << "row " << gn;
    expect_near(part.solved.node, one.solved.node, 1e-11, "node");
    expect_near(part.solved.side, one.solved.side, 1e-11, "side");
    expect_near(part.solved.elem, one.solved.elem, 1e-11, "element");
  }
}

}  // namespace
}  // namespace talvex::test
