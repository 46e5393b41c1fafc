//===-- tests/Hydro/CfReaderMpiTest.cpp - CF reader across subdomains -*- C++ -*-===//
/// \file
/// \brief The CF reader on a rectangle split in stripes: per-node records
/// scattered from rank 0 and gridded records interpolated on every process
/// give every held node, resident and ghost, the same value by global number
/// on 1, 2 and 4 processes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <string>

#include "Core/talvex_glbl.h"
#include "Hydro/cf_files.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/simpler_wind/cf_variables.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using namespace cf_variables;

/// A 6 x 4 rectangle of 10 m cells with shuffled numbers, in stripes.
struct CfReaderMpi : ::testing::Test {
  ScratchDir dir{"cf_reader_mpi"};
  GlobalTables t = build_tables(rect_grid(6, 4, 10, 10, 11));
  void SetUp() override {
    t.write_hgrid();  // the local geometry reads the node coordinates from it
    local_grid(t, stripes(t, talvex_msgp::nproc));  // the reader makes no exchange
    g::ntip = 0;
  }
  void TearDown() override { release_cf_variables(); }
};

TEST_F(CfReaderMpi, PerNodeRecordsReachEveryHeldNode) {
  // u = 100 rec + node, v = -node / 2, Pair = 1000 + rec + node / 100.
  CfFile w;
  w.units = "hours since 2000-01-01 00:00:00";
  w.times = {0, 6, 12};
  w.nx = g::np_global;
  w.vars = {CfVar{"Uwind", [](int r, int i, int) { return 100.0 * r + i; }},
            CfVar{"Vwind", [](int, int i, int) { return -0.5 * i; }}};
  w.write("Wind.nc");
  w.vars = {CfVar{"Pair", [](int r, int i, int) { return 1000.0 + r + i / 100.0; }}};
  w.write("Bulk.nc");
  init_netcdf_cf_allvar(0, 2000, 1, 1, 0, 0, 0);
  if (talvex_msgp::nproc > 1) {
    int total = 0;
    MPI_Allreduce(&g::npa, &total, 1, MPI_INT, MPI_SUM, talvex_msgp::comm);
    EXPECT_EQ(static_cast<int>(listiplg.size()), total);
  }

  FArray1<double> u(g::npa), v(g::npa), p(g::npa);
  for (double hours : {3.0, 9.0, 12.0}) {
    read_netcdf_cf_allvar(hours * 3600, u, v, p);
    const double rec = 1 + hours / 6;  // the record number, fractional in between
    for (int i = 1; i <= g::npa; ++i) {
      const int gn = g::iplg(i);
      EXPECT_NEAR(u(i), 100 * rec + gn, 1e-9) << "node " << gn << " at " << hours;
      EXPECT_NEAR(v(i), -0.5 * gn, 1e-12) << "node " << gn;
      EXPECT_NEAR(p(i), 100 * (1000 + rec + gn / 100.0), 1e-8) << "node " << gn;
    }
  }
}

TEST_F(CfReaderMpi, GriddedRecordsInterpolateOnEveryProcess) {
  // A data grid from -5 to 65 by 7 in x and -5 to 45 by 10 in y; fields
  // linear in x and y, which the bilinear interpolation keeps exactly.
  CfFile f;
  f.units = "days since 2000-01-01";
  f.times = {0, 1};
  f.nx = 11;
  f.ny = 6;
  f.lon = [](int i, int) { return -5.0 + 7 * (i - 1); };
  f.lat = [](int, int j) { return -5.0 + 10 * (j - 1); };
  auto x = [&](int i) { return f.lon(i, 1); };
  auto y = [&](int j) { return f.lat(1, j); };
  f.vars = {CfVar{"Uwind", [=](int r, int i, int j) { return r * (3 + 0.5 * x(i) - 0.25 * y(j)); }},
            CfVar{"Vwind", [=](int, int i, int j) { return x(i) * 0.1 + y(j); }}};
  f.write("Wind.nc");
  f.vars = {CfVar{"Pair", [=](int, int i, int j) { return 1000 + 0.01 * x(i) - 0.02 * y(j); }}};
  f.write("Bulk.nc");
  init_netcdf_cf_allvar(5, 2000, 1, 1, 0, 0, 0);

  FArray1<double> u(g::npa), v(g::npa), p(g::npa);
  read_netcdf_cf_allvar(0.25 * 86400, u, v, p);  // records 1 and 2 weighted 3:1
  for (int i = 1; i <= g::npa; ++i) {
    const double xn = g::xnd(i), yn = g::ynd(i);
    const double lin = 3 + 0.5 * xn - 0.25 * yn;
    EXPECT_NEAR(u(i), 1.25 * lin, 1e-9) << "node " << g::iplg(i);
    EXPECT_NEAR(v(i), 0.1 * xn + yn, 1e-9) << "node " << g::iplg(i);
    EXPECT_NEAR(p(i), 100 * (1000 + 0.01 * xn - 0.02 * yn), 1e-8) << "node " << g::iplg(i);
  }
}

}  // namespace
}  // namespace talvex::test
