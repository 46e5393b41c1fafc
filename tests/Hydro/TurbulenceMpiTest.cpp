//===-- tests/Hydro/TurbulenceMpiTest.cpp - mixing and viscosity across subdomains -*- C++ -*-===//
/// \file
/// \brief A few steps of the two turbulence closures and the bi-Laplacian
/// viscosity on a sheared, stratified flow give on 1, 2 and 4 processes,
/// at every node and side held (ghosts included), exactly what one process
/// computes for the whole grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Hydro/surface_fixture.h"
#include "Hydro/talvex_init/property_fields.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Sets the global model state from node and side coordinates, takes three steps, and returns the
// closure and viscosity results keyed by global number. Since the initial fields depend on
// position and not on local numbering, each partition starts from the same flow. The test calls
// this first with one owner for the whole grid and keeps the result by value, because later calls
// overwrite the same globals; the partitioned runs are then compared with it.
HeldValues run(const GlobalTables& t, const std::vector<int>& owner, int itur) {
  build_surface_grid(t, owner, [](double x, double y) { return 0.05 * std::sin(x / 15 + y / 25); });
  g::itur = itur;
  // Depth limits of the Richardson-number law: mixing bounds are interpolated between them, so at
  // 7 m the maximum viscosity is (1e-2 + 5e-2) / 2 = 3e-2.
  g::h1_pp = 5, g::h2_pp = 9;
  g::vdmax_pp1 = 1e-2, g::vdmax_pp2 = 5e-2;
  g::vdmin_pp1 = 1e-5, g::vdmin_pp2 = 3e-5;
  g::tdmin_pp1 = 2e-6, g::tdmin_pp2 = 6e-6;
  g::mid = "KE";
  g::stab = "KC";
  g::xlsc0 = 0.1;
  set_closure_constants(g::mid, g::stab);
  // The bi-Laplacian takes the Laplacian of a Laplacian, so a side's result depends on sides
  // beyond its direct neighbours, which makes correct ghost values matter.
  g::ihorcon = 2;
  g::hvis_coef0 = 0.02;
  for (int i = 1; i <= g::npa; ++i) {
    const double x = g::xnd(i), y = g::ynd(i);
    g::diffmin(i) = 1e-6;
    g::diffmax(i) = 0.5;
    g::xlmin2(i) = 2 * g::q2min * 0.1 * g::dp(i);
    g::cdp(i) = 0.002 + 1e-5 * x;
    g::tau(1, i) = 1e-4 * (1 + y / 40), g::tau(2, i) = -2e-5;
    for (int k = 1; k <= g::nvrt; ++k) {
      const double z = g::znl(k, i);
      g::uu2(k, i) = (0.3 + 0.004 * y) * (1 + z / 10);
      g::vv2(k, i) = 0.1 * std::sin(x / 20) * (1 + z / 12);
      // Density falls with height, so the column is stably stratified: at x = 0 it is 1005.2 at z
      // = -10 and 1005 at z = 0.
      g::prho(k, i) = 1005 - 0.02 * z + 0.001 * x;
      g::q2(k, i) = g::q2min, g::xl(k, i) = g::xlmin2(i);
      g::dfv(k, i) = g::dfh(k, i) = g::dfq1(k, i) = g::dfq2(k, i) = 0;
    }
  }
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) {
      const double x = g::xcj(j), y = g::ycj(j);
      g::su2(k, j) = 0.01 * x * x / 60 - 0.002 * y + 0.01 * k;
      g::sv2(k, j) = std::cos(x / 13) * std::sin(y / 11);
    }
  for (int it = 1; it <= 3; ++it) {
    step_turbulence(it);
    step_horizontal_viscosity(it);
  }
  HeldValues r;
  for (int i = 1; i <= g::npa; ++i) {
    // Local numbers differ between partitions, so the global number is the key.
    auto& v = r.node[g::iplg(i)];
    for (int k = 1; k <= g::nvrt; ++k)
      v.insert(v.end(), {g::dfv(k, i), g::dfh(k, i), g::q2(k, i), g::xl(k, i), g::dfq1(k, i),
                         g::dfq2(k, i)});
  }
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.side[g::islg(j)];
    for (int k = 1; k <= g::nvrt; ++k) v.insert(v.end(), {g::d2uv(1, k, j), g::d2uv(2, k, j)});
  }
  return r;
}

TEST(TurbulenceMpi, ClosuresAndViscosityMatchOneProcess) {
  ScratchDir dir("turbulence_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 4, 10, 10, /*seed=*/5));
  t.write_hgrid();
  const int size = talvex_msgp::nproc;
  for (int itur : {2, 3}) {
    SCOPED_TRACE(itur);
    const HeldValues one =
        on_one_process([&] { return run(t, std::vector<int>(t.ne, 0), itur); });
    // The fields are not trivial: mixing above its floor, a viscosity term.
    double vmax = 0, dmax = 0;
    // Entry 0 is the viscosity at level 1, the first value appended for a node.
    for (const auto& [gn, v] : one.node) vmax = std::max(vmax, v[0]);
    for (const auto& [gs, v] : one.side)
      for (double d : v) dmax = std::max(dmax, std::abs(d));
    EXPECT_GT(vmax, 1e-5);
    EXPECT_GT(dmax, 1e-6);
    for (const auto& owner : {stripes(t, size), left_block_owners(t, size)}) {
      const HeldValues part = run(t, owner, itur);
      // A single process need not hold ghost sides; with more, this shows that the comparison
      // covers some.
      if (size > 1) {
        EXPECT_GT(g::nsa, g::ns);
      }
      expect_held_match(part, one);
    }
  }
}

}  // namespace
}  // namespace talvex::test
