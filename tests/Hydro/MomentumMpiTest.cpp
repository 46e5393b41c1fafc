//===-- tests/Hydro/MomentumMpiTest.cpp - momentum phases across subdomains -*- C++ -*-===//
/// \file
/// \brief Backtracking with ELAD, the momentum solve, the velocity
/// conditions and the Shapiro filter on a strip cut into stripes give, at
/// every held side, what one process computes for the whole grid.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/bktrk_subs.h"
#include "Hydro/momentum_fixture.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

double uf(double x, double y, int k) { return 0.3 + 0.1 * std::sin(x / 7) + 0.02 * k - 0.001 * y; }
// v vanishes on the land walls y = 0 and y = 20, so no path slides along
// them (where a path reaches a wall depends on where a subdomain cut its
// sub-step, so wall slides are not compared).
double vf(double x, double y, int k) {
  return std::sin(M_PI * y / 20) * (0.04 + 0.012 * std::cos(x / 11) - 0.004 * k);
}


HeldValues run(const GlobalTables& t, const std::vector<int>& owner) {
  momentum_state(t, owner);
  g::dt = 50;
  g::s1_mxnbt = 5;
  g::s2_mxnbt = 4;
  init_inter_btrack();
  for (int i = 1; i <= g::npa; ++i) {
    const double x = g::xnd(i), y = g::ynd(i);
    for (int k = 1; k <= g::nvrt; ++k) g::uu2(k, i) = uf(x, y, k), g::vv2(k, i) = vf(x, y, k);
    g::eta1(i) = 1e-4 * x + 2e-4 * std::sin(y / 9);
    g::eta2(i) = 2e-4 * x - 1e-4 * y;
    g::pr(i) = 2 * y;
    g::tide_pot(i) = 1e-3 * std::cos(x / 13);
    g::tau(1, i) = 1e-4 * y, g::tau(2, i) = -1e-4;
  }
  g::ww2 = 0.0;
  for (int s = 1; s <= g::nsa; ++s) {
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, s) = uf(g::xcj(s), g::ycj(s), k);
      g::sv2(k, s) = vf(g::xcj(s), g::ycj(s), k);
      g::uth(k, s) = 0.2, g::vth(k, s) = 0.0;
    }
    g::cori(s) = 1e-4;
    g::chi(s) = 2e-3;
    g::cd(s) = 2.5e-3;
    g::shapiro(s) = 0.4;
  }
  g::dfv = 0.02;
  g::ifltype = 0;
  g::ifltype(2) = 1;  // prescribed velocity on the east end
  backtracking_settings();
  g::inter_mom = 1;
  g::ishapiro = 1;

  step_momentum_backtracking(1);
  step_momentum(1);
  step_velocity_conditions(1);
  MPI_Type_free(&g::bt_mpitype);

  HeldValues r;
  for (int s = 1; s <= g::nsa; ++s) {
    auto& v = r.side[g::islg(s)];
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::sdbt(1, k, s), g::sdbt(2, k, s), g::su2(k, s), g::sv2(k, s)});
  }
  return r;
}

TEST(MomentumMpi, SideVelocitiesMatchOneProcess) {
  ScratchDir dir("momentum_mpi");
  const GlobalTables t = build_tables(rect_grid(8, 2));
  t.write_hgrid();
  const HeldValues one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  ASSERT_EQ(static_cast<int>(one.side.size()), t.ns);
  const HeldValues part = run(t, stripes(t, talvex_msgp::nproc));
  for (const auto& [gs, v] : part.side) {
    const auto& o = one.side.at(gs);
    ASSERT_EQ(v.size(), o.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], o[i], 1e-11) << "side " << gs << " value " << i;
  }
  // Rank 0's run log of both runs: paths were handed over on several
  // processes, and every ELAD pass was logged.
  if (talvex_msgp::myrank == 0) {
    fio::close(16);
    const std::string log = read_file("fort.16");
    auto count = [&](const std::string& what) {
      int n = 0;
      for (auto p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("starting inter-subdomain btrack"), talvex_msgp::nproc > 1 ? 1 : 0);
    EXPECT_EQ(count("ELAD, max over/undershoot="), 30);
    EXPECT_EQ(count("done solving momentum eq..."), 2);
    EXPECT_EQ(count("done backtracking"), 2);
  }
  // The flow moved: the solve changed the velocities of the interior.
  double change = 0;
  for (const auto& [gs, v] : one.side) change = std::max(change, std::abs(v[10] - v[8]));
  EXPECT_GT(change, 1e-3);
}

}  // namespace
}  // namespace talvex::test
