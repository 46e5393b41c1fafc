//===-- tests/Hydro/SfluxDatasetsMpiTest.cpp - gridded forcing on a partition -*- C++ -*-===//
/// \file
/// \brief The forcing drivers on a grid split among the processes: every
/// process reads the data sets and property files itself, and every node it
/// holds, resident or ghost, gets (to rounding) the same wind, pressure, radiation and
/// uniform heat fluxes as when one process holds the whole grid, and the
/// hand values of the linear fields of the data files.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sflux_9c/sflux_drivers.h"
#include "Hydro/sflux_files.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

constexpr double kDeg = 0.017453292519943295;

/// Model node at x, y (m) lies at longitude 10 + x/20 and latitude
/// 40 + y/20 degrees; the data grid runs from (9.5, 39.5) in steps of 1.
double node_lon(double x) { return 10 + x / 20; }
double node_lat(double y) { return 40 + y / 20; }
double grid_i(double x) { return node_lon(x) - 9.5 + 1; }
double grid_j(double y) { return node_lat(y) - 39.5 + 1; }

/// uwind linear in space and time, a steady northward 1 m/s, dswrf linear.
double value(const std::string& v, int i, int j, int r) {
  if (v == "uwind") return 2.0 * i + 3.0 * j + 10.0 * r;
  if (v == "vwind") return 1.0;
  if (v == "prmsl") return 100000.0 + 100 * i;
  if (v == "stmp") return 290.0;
  if (v == "spfh") return 0.01;
  if (v == "dlwrf") return 300.0;
  return 100.0 * j;  // dswrf
}

void write_inputs(const GlobalTables& t) {
  write_sflux_inputs();
  const SfluxGrid gr{4, 3, 9.5, 39.5, 1, 1};
  write_sflux_file("sflux/sflux_air_1.001.nc", gr, {0, 0.25}, {2000, 1, 1},
                   {"uwind", "vwind", "prmsl", "stmp", "spfh"}, value);
  write_sflux_file("sflux/sflux_rad_1.001.nc", gr, {0, 0.25}, {2000, 1, 1},
                   {"dlwrf", "dswrf"}, value);
  std::string rot = "rotation\n" + std::to_string(t.ne) + " " + std::to_string(t.np) + "\n";
  std::string fl = "flux\n" + std::to_string(t.ne) + " " + std::to_string(t.np) + "\n";
  for (int k = 1; k <= t.np; ++k) {
    rot += fio::list_string(k, t.def.x[k - 1], t.def.y[k - 1], 10.0 * k) + "\n";
    fl += fio::list_string(k, t.def.x[k - 1], t.def.y[k - 1], 0.1 * k) + "\n";
  }
  write_file("windrot_geo2proj.gr3", rot);
  write_file("sflux.gr3", fl);
}

HeldValues run(const GlobalTables& t, const std::vector<int>& owner) {
  fio::reset_units();
  reset_sflux_drivers();
  local_grid(t, owner);
  const int n = g::npa;
  g::nvrt = 2;
  g::xlon.allocate(n), g::ylat.allocate(n), g::albedo.allocate(n), g::idry.allocate(n);
  g::tr_nd.allocate(2, g::nvrt, n), g::uu2.allocate(g::nvrt, n), g::vv2.allocate(g::nvrt, n);
  g::idry = 0, g::uu2 = 0, g::vv2 = 0, g::tr_nd = 15;
  for (int i = 1; i <= n; ++i) {
    g::xlon(i) = node_lon(g::xnd(i)) * kDeg;
    g::ylat(i) = node_lat(g::ynd(i)) * kDeg;
    g::albedo(i) = 0.1;
  }
  std::vector<double> u(n), v(n), p(n), T(n), q(n), sw(n), sen(n), lat(n), lwu(n), lwd(n),
      tx(n), ty(n);
  get_wind(5400, u.data(), v.data(), p.data(), T.data(), q.data());  // 1/4 of the way
  surf_fluxes(5400, u.data(), v.data(), p.data(), T.data(), q.data(), sw.data(), sen.data(),
              lat.data(), lwu.data(), lwd.data(), tx.data(), ty.data(), 3, -50, 200);
  HeldValues r;
  for (int i = 1; i <= n; ++i) {
    const int k = g::iplg(i);
    r.node[k] = {u[i - 1], v[i - 1], p[i - 1], sen[i - 1], sw[i - 1], tx[i - 1], ty[i - 1]};
    // Hand values: the rotation by 10 k degrees of (uwind, 1).
    const double x = g::xnd(i), y = g::ynd(i), a = 10.0 * k * kDeg;
    const double ue = 2 * grid_i(x) + 3 * grid_j(y) + 10 * 1.25;
    EXPECT_NEAR(u[i - 1], ue * std::cos(a) + std::sin(a), 1e-6) << "node " << k;
    EXPECT_NEAR(v[i - 1], std::cos(a) - ue * std::sin(a), 1e-6) << "node " << k;
    EXPECT_NEAR(p[i - 1], 100000 + 100 * grid_i(x), 1e-6) << "node " << k;
    EXPECT_NEAR(sen[i - 1], -50 * 0.1 * k, 1e-9) << "node " << k;
    EXPECT_NEAR(sw[i - 1], 200 * 0.1 * k, 1e-9) << "node " << k;
    EXPECT_EQ(lat[i - 1], 0);
    EXPECT_EQ(lwd[i - 1], 0);
  }
  return r;
}

TEST(SfluxDatasetsMpi, HeldNodesCarryTheOneProcessValues) {
  ScratchDir dir("sflux_mpi");
  const GlobalTables t = build_tables(rect_grid(4, 2, 10, 10, 3));
  t.write_hgrid();
  write_inputs(t);  // every rank writes the same files into its own folder
  const HeldValues one = on_one_process([&] { return run(t, std::vector<int>(t.ne, 0)); });
  ASSERT_EQ(static_cast<int>(one.node.size()), t.np);
  const HeldValues part = run(t, stripes(t, talvex_msgp::nproc));
  if (talvex_msgp::nproc > 1) {
    EXPECT_GT(g::npa, g::np);  // ghosts were interpolated too
  }
  // A node on an edge between two data-grid triangles takes the one its
  // search meets first, which depends on the order of the nodes held, so
  // the values agree to rounding rather than bit for bit.
  for (const auto& [k, v] : part.node) {
    const auto& w = one.node.at(k);
    for (std::size_t m = 0; m < v.size(); ++m)
      EXPECT_NEAR(v[m], w[m], 1e-9 * (1 + std::fabs(w[m]))) << "node " << k << " value " << m;
  }
  reset_sflux_drivers();
}

}  // namespace
}  // namespace talvex::test
