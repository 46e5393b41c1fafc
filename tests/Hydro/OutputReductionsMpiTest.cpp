//===-- tests/Hydro/OutputReductionsMpiTest.cpp - station and budget sums -*- C++ -*-===//
/// \file
/// \brief The station values and the budget and flux lines that rank 0
/// writes are those of one process holding the whole grid, on 1, 2 and 4
/// processes: a station on a subdomain interface is reported from one of
/// its holders, the one with the lowest-numbered element, a side on an
/// interface counted once.
#include <gtest/gtest.h>

#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/sigma_levels.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "Hydro/talvex_step/budgets.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// Builds the local grid of the partition with levels and fields linear in
/// x and y (so area coordinates reproduce them in any element holding a
/// station), flux regions 1..4 by bands of 15 m in x, whose borders are
/// the subdomain interfaces of the stripes on 2 and 4 processes, an open
/// boundary on the bottom and right edges.
void build(const GlobalTables& t, const std::vector<int>& owner) {
  local_grid_and_messages(t, owner);
  three_sigma_levels();
  g::ntracers = 2;
  allocate_state();
  for (int i = 1; i <= g::npa; ++i) {
    const double x = g::xnd(i), y = g::ynd(i);
    g::eta2(i) = 0.01 * x + 0.02 * y;
    g::pr(i) = 1e5 + x;
    g::windx(i) = y;
    g::windy(i) = -x;
    g::dav(1, i) = 0.1 + 0.001 * x, g::dav(2, i) = 0.05;
    g::cdp(i) = 0.0025;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::uu2(k, i) = x + 2 * y, g::vv2(k, i) = 1, g::ww2(k, i) = 0;
      g::tr_nd(1, k, i) = 10 + 0.1 * x, g::tr_nd(2, k, i) = 30;
      g::prho(k, i) = 1000 + k;
    }
  }
  levels0(0, 0);
  for (int j = 1; j <= g::nsa; ++j) g::snx(j) = g::sframe(1, 1, j), g::sny(j) = g::sframe(2, 1, j);
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k)
      g::su2(k, j) = 0.2 + 0.001 * g::xcj(j) * k, g::sv2(k, j) = 0.01 * g::ycj(j);
  g::iflux_e.allocate(g::nea);
  for (int e = 1; e <= g::nea; ++e) g::iflux_e(e) = static_cast<int>(g::xctr(e) / 15) + 1;
  g::max_flreg = 4;
  g::iflux = 1;
  g::ihydlg = 0;
  g::dt = 30;
}

std::vector<double> budget_on_one_process(const GlobalTables& t) {
  return on_one_process([&] {
    build(t, std::vector<int>(t.ne, 0));
    const auto e = local_energy_budget();
    local_regional_fluxes();
    std::vector<double> v(e.begin(), e.end());
    for (int j = 1; j <= 4; ++j) v.push_back(g::fluxes_vol(j));
    return v;
  });
}

TEST(OutputReductionsMpi, StationsBudgetAndFluxesMatchOneProcess) {
  ScratchDir dir("output_reductions_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 2, 10, 10));
  const int rank = talvex_msgp::myrank;
  t.write_hgrid();
  const std::vector<double> one = budget_on_one_process(t);

  build(t, stripes(t, talvex_msgp::nproc));
  std::filesystem::create_directory("outputs");
  fio::close(16);
  if (rank == 0) {
    fio::open(16, "mirror.out", fio::Status::Replace);
    fio::open(13, "total.dat", fio::Status::Replace);
    fio::open(9, "flux.dat", fio::Status::Replace);
  }
  // Stations: on the interfaces x = 30 (2 and 4 processes) and x = 15 (4),
  // inside, and outside the grid.
  g::iout_sta = 1;
  g::ihot = 0;
  g::nspool_sta = 1;
  write_file("station.in", "1 1 1 1 1 1 1 1 1\n4\n1 30 4 -2\n2 15 13 -1\n3 47 12 0.5\n4 70 5 0\n");
  init_stations();

  g::time_stamp = 60;
  step_station_output(2);
  g::time_stamp = 86400;
  step_budgets(1);

  if (rank != 0) return;
  for (int j = 1; j <= 9; ++j) fio::close(250 + j);
  fio::close(13), fio::close(9), fio::close(16);
  struct Pt {
    double x, y;
  };
  const Pt st[3] = {{30, 4}, {15, 13}, {47, 12}};
  auto line = [&](auto&& f) {
    std::vector<double> v;
    for (const Pt& p : st) v.push_back(f(p.x, p.y));
    return fio::format("(e14.6,6000(1x,e14.6))", 60.0, fio::seq(v.data(), 3), -9999.0) + "\n";
  };
  EXPECT_EQ(read_file("outputs/staout_1"), line([](double x, double y) { return 0.01 * x + 0.02 * y; }));
  EXPECT_EQ(read_file("outputs/staout_2"), line([](double x, double) { return 1e5 + x; }));
  EXPECT_EQ(read_file("outputs/staout_4"), line([](double x, double) { return -x; }));
  EXPECT_EQ(read_file("outputs/staout_5"), line([](double x, double) { return 10 + 0.1 * x; }));
  EXPECT_EQ(read_file("outputs/staout_7"), line([](double x, double y) { return x + 2 * y; }));

  // Budget: the sums of one process, to the last digits of a different
  // order of addition.
  std::istringstream r(read_file("total.dat"));
  std::vector<double> tot(8);
  for (double& v : tot) r >> v;
  EXPECT_DOUBLE_EQ(tot[0], 1.0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(tot[1 + k], one[k], 1e-12 * std::abs(one[k])) << k;
  EXPECT_NEAR(tot[6], one[4], 1e-12 * std::abs(one[4]));
  EXPECT_NEAR(tot[7], one[5], 1e-12 * std::abs(one[5]));
  EXPECT_GT(one[5], 0.0);  // the open boundary leaks energy
  EXPECT_EQ(read_file("flux.dat"),
            fio::format("(f16.6,6000(1x,e14.4))", 1.0, fio::seq(one.data() + 6, 4)) + "\n");
  EXPECT_EQ(one[6], 0.0);  // region 1 borders no region 0
  for (int j = 7; j <= 9; ++j) EXPECT_NE(one[j], 0.0) << j;
}

}  // namespace
}  // namespace talvex::test

namespace talvex::test {
namespace {

/// Station 1 of this test sits on x = 30, the interface of the stripes on 2
/// and 4 processes; the elements west of it are dry.  The station reports
/// the temperature of one element, the lowest-numbered that holds it, as one
/// process does: the value of the linear field (13) or the dry marker, never
/// a mean of the two.
std::string station_series_with_dry_west(const GlobalTables& t, const std::vector<int>& owner) {
  talvex_msgp::msgp_release_types();  // the tables of the test before
  talvex_msgp::msgp_release_tables();
  build(t, owner);
  for (int e = 1; e <= g::nea; ++e) g::idry_e(e) = g::xctr(e) < 30 ? 1 : 0;
  std::filesystem::create_directory("outputs");
  fio::close(16);
  if (talvex_msgp::myrank == 0) fio::open(16, "mirror.out", fio::Status::Replace);
  g::iout_sta = 1;
  g::ihot = 0;
  g::nspool_sta = 1;
  write_file("station.in", "0 0 0 0 1 0 0 0 0\n2\n1 30 4 -2\n2 47 12 0.5\n");
  init_stations();
  g::time_stamp = 60;
  step_station_output(1);
  std::string text;
  if (talvex_msgp::myrank == 0) {
    for (int j = 1; j <= 9; ++j) fio::close(250 + j);
    fio::close(16);
    text = read_file("outputs/staout_5");
  }
  return text;
}

TEST(OutputReductionsMpi, InterfaceStationWithOneDryHolderReportsOneElement) {
  ScratchDir dir("output_reductions_dry_station");
  const GlobalTables t = build_tables(rect_grid(6, 2, 10, 10));
  t.write_hgrid();
  const std::string one =
      on_one_process([&] { return station_series_with_dry_west(t, std::vector<int>(t.ne, 0)); });
  const std::string many = station_series_with_dry_west(t, stripes(t, talvex_msgp::nproc));
  if (talvex_msgp::myrank != 0) return;
  const double east = 10 + 0.1 * 47;
  const std::string wet = fio::format("(e14.6,6000(1x,e14.6))", 60.0, 13.0, east) + "\n";
  const std::string dry = fio::format("(e14.6,6000(1x,e14.6))", 60.0, -999.0, east) + "\n";
  EXPECT_TRUE(one == wet || one == dry) << one;
  EXPECT_EQ(many, one);
}

}  // namespace
}  // namespace talvex::test
