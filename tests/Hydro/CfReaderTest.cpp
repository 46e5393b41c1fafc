//===-- tests/Hydro/CfReaderTest.cpp - CF wind and pressure reader -*- C++ -*-===//
/// \file
/// \brief The CF reader on one process: file lists and merged time axes,
/// time units, packing attributes, interpolation in time with its record
/// cache, bilinear interpolation at nodes, and the inputs that end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Hydro/cf_files.h"
#include "Hydro/simpler_wind/cf_variables.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using namespace cf_variables;

constexpr double kMjd2000 = 51544.0;  // 2000-01-01 00:00:00

/// Local nodes at (x[k], y[k]) with global numbers gl[k]; the whole grid
/// has ng nodes.
void set_nodes(const std::vector<double>& x, const std::vector<double>& y,
               const std::vector<int>& gl, int ng) {
  // n counts the nodes held here and ng those of the whole grid. The vectors count from 0, the
  // model arrays from 1.
  const int n = static_cast<int>(x.size());
  g::np = g::npa = n;
  g::np_global = ng;
  g::ntip = 0;
  g::ics = 1;
  g::xnd.allocate(n), g::ynd.allocate(n), g::iplg.allocate(n);
  for (int i = 1; i <= n; ++i) g::xnd(i) = x[i - 1], g::ynd(i) = y[i - 1], g::iplg(i) = gl[i - 1];
}

/// Per-node files of the wind and the pressure with `ng` nodes.
CfFile node_file(const std::string& units, std::vector<double> times, int ng,
                 std::vector<CfVar> vars) {
  CfFile f;
  f.units = units;
  f.times = std::move(times);
  f.nx = ng;
  f.vars = std::move(vars);
  return f;
}

// Leaves storage type and packing at CfVar's defaults; tests of packing build a CfVar directly.
CfVar var(const std::string& name, std::function<double(int, int, int)> v) {
  return CfVar{name, std::move(v)};
}

/// Wind and pressure per node: u = 10 rec + node, v = -node, Pair = 1000 + rec.
void plain_pair(int ng, const std::string& units, std::vector<double> times,
                const std::string& wind = "Wind.nc", const std::string& bulk = "Bulk.nc") {
  // Records and nodes count from 1, so node 3 holds u = 13 in the first record. Both files share
  // one time axis, so wind and pressure always bracket a time with the same records.
  node_file(units, times, ng,
            {var("Uwind", [](int r, int i, int) { return 10.0 * r + i; }),
             var("Vwind", [](int, int i, int) { return -double(i); })})
      .write(wind);
  node_file(units, times, ng, {var("Pair", [](int r, int, int) { return 1000.0 + r; })})
      .write(bulk);
}

struct CfReader : ::testing::Test {
  ScratchDir dir{"cf_reader"};
  // The global numbers are shuffled on purpose: local node 1 is global node 3, so a reader that
  // picked values by local index would fail.
  void SetUp() override { set_nodes({0, 1, 2}, {0, 0, 0}, {3, 1, 2}, 3); }
  // The reader keeps its state in namespace variables, which would otherwise carry over into the
  // next test.
  void TearDown() override { release_cf_variables(); }
};

TEST_F(CfReader, NumberedFilesMergeTheirAxesAndTheMiddleFilesRepeatTheSecond) {
  const int ng = 3;
  // The fields are all zero because only the time axes matter here; each file uses another unit
  // and reference date.
  auto wind = [&](const std::string& units, std::vector<double> t, const std::string& path) {
    node_file(units, t, ng,
              {var("Uwind", [](int, int, int) { return 0.0; }),
               var("Vwind", [](int, int, int) { return 0.0; })})
        .write(path);
  };
  wind("days since 2000-01-01", {0, 0.25}, "Wind.nc0001.nc");
  wind("hours since 2000-01-01 12:00:00", {0, 6}, "Wind.nc0002.nc");
  wind("seconds since 2000-1-2 0:0:0", {0, 21600, 43200}, "Wind.nc0003.nc");
  // This is plain text, so opening it as netCDF would end the run. The reader has to derive its
  // records from the neighbouring files.
  write_file("Wind.nc0004.nc", "not opened: its times follow file 3's\n");
  wind("days since 2000-01-03 00:00:00 UTC", {0, 0.5, 1}, "Wind.nc0005.nc");
  write_file("Wind.nc0007.nc", "after a gap: not part of the list\n");
  // A file named exactly Bulk.nc is used alone.
  node_file("days since 2000-01-01", {0, 1}, ng,
            {var("Pair", [](int, int, int) { return 0.0; })}).write("Bulk.nc");
  write_file("Bulk.nc0001.nc", "ignored\n");

  init_netcdf_cf_allvar(1, 2000, 1, 1, 0, 0, 0);
  EXPECT_EQ(estartsim, kMjd2000);
  ASSERT_EQ(var_wind.files.nbFile, 5);
  EXPECT_EQ(var_wind.files.ListFile[4], "Wind.nc0005.nc");
  // File 2 counts from noon, so 0 and 6 hours become 0.5 and 0.75; in file 3, 21600 s is a quarter
  // day after 2 January, 1.25. File 4 gets two records a quarter day apart, like file 2. Day 1.5
  // appears twice, as the end of file 3 and the start of file 4, and both entries are kept.
  const std::vector<double> days{0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.5, 1.75, 2, 2.5, 3};
  const std::vector<int> file{1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5};
  const std::vector<int> rec{1, 2, 1, 2, 1, 2, 3, 1, 2, 1, 2, 3};
  const auto& s = var_wind.series;
  ASSERT_EQ(s.nbTime, 12);
  for (int k = 1; k <= 12; ++k) {
    // The series counts from 1, the expected vectors from 0. The tolerance of 1e-9 days is below a
    // tenth of a millisecond.
    EXPECT_NEAR(s.ListTime(k), kMjd2000 + days[k - 1], 1e-9) << k;
    EXPECT_EQ(s.ListIFile(k), file[k - 1]) << k;
    EXPECT_EQ(s.ListIRec(k), rec[k - 1]) << k;
  }
  EXPECT_EQ(var_wind.ncomp, 2);
  EXPECT_EQ(var_pres.ncomp, 1);
  ASSERT_EQ(var_pres.files.nbFile, 1);
  EXPECT_EQ(var_pres.files.ListFile[0], "Bulk.nc");
  EXPECT_EQ(var_pres.series.nbTime, 2);
}

TEST(CfTimeUnits, FactorAndReferenceDate) {
  // The factor turns a count in the file's unit into days, and the reference is a modified Julian
  // date, so a record's time is reference + factor * count.
  struct Case {
    const char* units;
    double factor, reference;
  } ok[] = {
      {"days since 2000-01-01", 1.0, kMjd2000},  // no time of day: midnight
      {"hours since 2000-1-1 6:0:0", 1.0 / 24, kMjd2000 + 0.25},
      {"seconds since 1858-11-17 00:00:00 GMT", 1.0 / 86400, 0.0},
      {"days  since  2000-01-02  12:00:00", 1.0, kMjd2000 + 1.5},
  };
  for (const Case& c : ok) {
    double f = 0, r = 0;
    cf_extract_time(c.units, f, r);
    EXPECT_EQ(f, c.factor) << c.units;
    EXPECT_NEAR(r, c.reference, 1e-9) << c.units;
  }
  // Apart from the unsupported unit, each case has a date or time field longer than two
  // characters. With a T in place of the blank, the time of day runs on into the day field.
  struct Bad {
    const char* units;
    const char* message;
  } bad[] = {
      {"minutes since 2000-01-01", "Error in reading the unit of time"},
      {"days since 2000-Jan-01", "Error in lenMonth"},
      {"days since 2000-01-001", "DIE in trying to get the day"},
      {"days since 2000-01-01T00:00:00", "DIE in trying to get the day"},
      {"hours since 2000-01-01 123:00:00", "DIE in trying to get the hour"},
      {"hours since 2000-01-01 00:000:00", "DIE in trying to get the min"},
      {"hours since 2000-01-01 00:00:00.5", "DIE in trying to get the sec"},
  };
  for (const Bad& b : bad) {
    double f = 0, r = 0;
    // The optional last argument only adds the file name to the message, which the good cases
    // above leave out.
    const std::string m = abort_message([&] { cf_extract_time(b.units, f, r, "Wind.nc"); });
    EXPECT_EQ(m, std::string(b.message) + " in Wind.nc") << b.units;
  }
}

TEST_F(CfReader, PackingOfTheFirstComponentAppliesToBothAndPressureIsInPascal) {
  // Stored shorts: u = 5 + 0.01 * packed, the same scale and offset for v.
  auto packed = [](int r, int i, int) { return 100.0 * r + i; };
  // Only Uwind is given a scale and an offset. For global node 3 in record 1 the stored 103
  // becomes 5 + 1.03 = 6.03, and the stored -600 of Vwind becomes 5 - 6 = -1.
  CfFile w = node_file("hours since 2000-01-01", {0, 6}, 3,
                       {CfVar{"Uwind", packed, NC_SHORT, 0.01, 5.0},
                        CfVar{"Vwind", [](int, int i, int) { return -200.0 * i; }, NC_SHORT}});
  w.write("Wind.nc");
  node_file("hours since 2000-01-01", {0, 6}, 3,
            {var("Pair", [](int r, int i, int) { return 1000.0 + r + 0.5 * i; })})
      .write("Bulk.nc");
  init_netcdf_cf_allvar(0, 2000, 1, 1, 0, 0, 0);
  EXPECT_EQ(var_wind.scale, 0.01);
  EXPECT_EQ(var_wind.offset, 5.0);
  // A variable without packing attributes must fall back to values that change nothing.
  EXPECT_EQ(var_pres.scale, 1.0);
  EXPECT_EQ(var_pres.offset, 0.0);

  FArray1<double> u(3), v(3), p(3);
  // Time 0 is the first record itself, so no mixing with record 2 enters the expected values.
  read_netcdf_cf_allvar(0.0, u, v, p);
  for (int i = 1; i <= 3; ++i) {
    const int gn = g::iplg(i);  // values follow the global number
    EXPECT_NEAR(u(i), 5 + 0.01 * (100 + gn), 1e-12) << i;
    EXPECT_NEAR(v(i), 5 + 0.01 * (-200 * gn), 1e-12) << i;
    // The file's pressure is multiplied by 100: global node 2 holds 1002, which gives 100200 Pa.
    EXPECT_NEAR(p(i), 100 * (1001 + 0.5 * gn), 1e-9) << i;
  }
}

TEST(CfFrcRec, BracketingPairAndWeights) {
  // The series is filled by hand, so the search is tested without any file.
  cf_time_series s;
  s.nbTime = 4;
  s.ListTime.allocate(4);
  const double t[] = {0, 1, 1, 3};  // two records at time 1 (end and start of files)
  for (int k = 1; k <= 4; ++k) s.ListTime(k) = t[k - 1];
  struct Case {
    double t;
    int i1, i2;
    double w1, w2;
  } cases[] = {
      {0.0, 1, 2, 1.0, 0.0},  // the first time: weights 1 and 0
      {0.25, 1, 2, 0.75, 0.25},
      {1.0, 1, 2, 0.0, 1.0},  // a record time: the pair that ends there
      {2.0, 3, 4, 0.5, 0.5},
      {3.0, 3, 4, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    int i1 = 0, i2 = 0;
    // The weights start at a value no valid result has, so an output left unset shows up.
    double w1 = -1, w2 = -1;
    get_frc_rec(s, c.t, i1, i2, w1, w2);
    EXPECT_EQ(i1, c.i1) << c.t;
    EXPECT_EQ(i2, c.i2) << c.t;
    EXPECT_DOUBLE_EQ(w1, c.w1) << c.t;
    EXPECT_DOUBLE_EQ(w2, c.w2) << c.t;
  }
  // Equal times with nothing before: finite weights, the later record.
  cf_time_series d;
  d.nbTime = 2;
  d.ListTime.allocate(2);
  // The usual weights would divide by the zero distance between the two times, 0 / 0, so this case
  // needs its own rule.
  d.ListTime = 5.0;
  int i1 = 0, i2 = 0;
  double w1 = 0, w2 = 0;
  get_frc_rec(d, 5.0, i1, i2, w1, w2);
  EXPECT_EQ(w1, 0.0);
  EXPECT_EQ(w2, 1.0);
  // There is no extrapolation: a time before the first or after the last record ends the run.
  for (double out : {-0.5, 3.5})
    EXPECT_EQ(abort_message([&] { get_frc_rec(s, out, i1, i2, w1, w2); }),
              "Error in the GET_FRC_REC");
  // A series without records must take the same error path instead of reading its unallocated
  // times.
  cf_time_series empty;
  EXPECT_EQ(abort_message([&] { get_frc_rec(empty, 0.0, i1, i2, w1, w2); }),
            "Error in the GET_FRC_REC");
}

TEST_F(CfReader, InterpolatesInTimeAndReadsOnlyRecordsThatChange) {
  plain_pair(3, "hours since 2000-01-01 00:00:00", {0, 6, 12});
  init_netcdf_cf_allvar(0, 2000, 1, 1, 0, 0, 0);
  FArray1<double> u(3), v(3), p(3);
  // The fractional record is 1.5, so u is 10 * 1.5 plus the global node number.
  read_netcdf_cf_allvar(3 * 3600.0, u, v, p);  // halfway between records 1 and 2
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(u(i), 15.0 + g::iplg(i), 1e-9);
    EXPECT_NEAR(v(i), -g::iplg(i), 1e-12);
    EXPECT_NEAR(p(i), 100 * 1001.5, 1e-7);
  }
  // These record numbers identify the pair held in memory; the next call compares against them in
  // effect, as the removal of the files below shows.
  EXPECT_EQ(var_wind.irec1, 1);
  EXPECT_EQ(var_wind.irec2, 2);
  // Within the same pair nothing is read: the files may be gone.
  std::filesystem::remove("Wind.nc");
  std::filesystem::remove("Bulk.nc");
  read_netcdf_cf_allvar(4.5 * 3600.0, u, v, p);
  // 4.5 of 6 hours puts the weight 0.75 on record 2, hence 10 * 1.75 = 17.5.
  EXPECT_NEAR(u(1), 17.5 + g::iplg(1), 1e-9);
  EXPECT_NEAR(p(1), 100 * 1001.75, 1e-7);
  // The next pair needs the file again.
  EXPECT_EQ(abort_message([&] { read_netcdf_cf_allvar(7 * 3600.0, u, v, p); }),
            "Missing file : Wind.nc");
}

/// The data grid of the bilinear tests: x = 0, 10, 30 and y = 0, 20, with
/// field values z(ix, iy) = {1, 2, 4; 3, 8, 5}.
double zfield(int i, int j) {
  // Rows run along y and columns along x, so j selects the row.
  const double z[2][3] = {{1, 2, 4}, {3, 8, 5}};
  return z[j - 1][i - 1];
}

void write_grid_pair(std::function<double(int, int)> lon = {}) {
  CfFile f;
  f.units = "days since 2000-01-01";
  f.times = {0, 1};
  f.nx = 3;
  f.ny = 2;
  // The columns are 10 and then 20 apart, so assuming even spacing would give wrong weights.
  f.lon = lon ? lon : [](int i, int) { return i == 1 ? 0.0 : i == 2 ? 10.0 : 30.0; };
  f.lat = [](int, int j) { return j == 1 ? 0.0 : 20.0; };
  // Record 2 is three times record 1.
  f.vars = {CfVar{"Uwind", [](int r, int i, int j) { return (2 * r - 1) * zfield(i, j); },
                  NC_DOUBLE, 2.0, 1.0},
            var("Vwind", [](int r, int i, int j) { return -(2 * r - 1) * zfield(i, j); })};
  f.write("Wind.nc");
  f.vars = {var("Pair", [](int r, int i, int j) { return 1000 + (2 * r - 1) * zfield(i, j); })};
  f.write("Bulk.nc");
}

TEST_F(CfReader, BilinearValuesAtNodesAgainstHandValues) {
  write_grid_pair();
  // (15, 5): nearest point (10, 0), cell x 10..30, y 0..20:
  //   (15 (15*2 + 5*4) + 5 (15*8 + 5*5)) / 400 = 3.6875.
  // (10, 12): on the line x = 10 of its nearest point (10, 20): the lower
  //   cell, linear between z = 2 and 8: 5.6.
  // (0, 0): the first grid point itself: z = 1.
  set_nodes({15, 10, 0}, {5, 12, 0}, {1, 2, 3}, 3);
  init_netcdf_cf_allvar(5, 2000, 1, 1, 0, 0, 0);
  EXPECT_EQ(var_wind.nx, 3);
  EXPECT_EQ(var_wind.ny, 2);
  // Node 2 lies on the line shared by two cells in x, and either would give the same value; this
  // fixes the choice to the first.
  EXPECT_EQ(var_wind.cf11(2, 1), 1);
  EXPECT_EQ(var_wind.cf11(2, 2), 1);
  const double hand[] = {3.6875, 5.6, 1.0};
  FArray1<double> u(3), v(3), p(3);
  // Half a day: the mean of records 1 and 3 x record 1, i.e. 2 z.
  read_netcdf_cf_allvar(43200.0, u, v, p);
  for (int i = 1; i <= 3; ++i) {
    // Packing is applied after or before the interpolation with equal result, since both are
    // linear: node 1 gets u = 1 + 4 * 3.6875 = 15.75 and v = -13.75.
    const double z = hand[i - 1];
    EXPECT_NEAR(u(i), 1 + 2 * (2 * z), 1e-12) << i;  // scale 2, offset 1 on both
    EXPECT_NEAR(v(i), 1 + 2 * (-2 * z), 1e-12) << i;
    EXPECT_NEAR(p(i), 100 * (1000 + 2 * z), 1e-9) << i;
  }
}

TEST_F(CfReader, NodeOutsideTheDataGridEndsTheSetUp) {
  write_grid_pair();
  // The grid spans 0 to 30 in x, so one value lies past each end. The other node is inside, which
  // leaves the second as the cause.
  for (double x : {35.0, -1.0}) {
    set_nodes({15, x}, {5, 5}, {1, 2}, 2);
    const std::string m = abort_message([] { init_netcdf_cf_allvar(5, 2000, 1, 1, 0, 0, 0); });
    EXPECT_TRUE(begins_with(m, "GET_INTERPOLATION_ARRAY: node")) << m;
    EXPECT_NE(m.find("lies outside the data grid of Wind.nc"), std::string::npos) << m;
  }
}

TEST_F(CfReader, MissingFilesAndVariablesEndTheRunNamingTheFile) {
  const std::string units = "days since 2000-01-01";
  // Writes a file with just the named variables, all 1, so a case can leave out one name.
  auto only = [&](const std::string& path, std::vector<std::string> names) {
    std::vector<CfVar> v;
    for (const auto& n : names) v.push_back(var(n, [](int, int, int) { return 1.0; }));
    node_file(units, {0, 1}, 3, v).write(path);
  };
  struct Case {
    const char* what;
    std::function<void()> files;
    std::string message;
    bool at_read;  // found at the first record read rather than at set-up
  } cases[] = {
      {"no wind file", [&] { only("Bulk.nc", {"Pair"}); },
       "Error: neither Wind.nc nor Wind.nc0001.nc exists", false},
      {"no first component",
       [&] { only("Wind.nc", {"U", "Vwind"}), only("Bulk.nc", {"Pair"}); },
       "Netcdf type of error in Wind.nc: READ_LIST_TIME --2- NetCDF: Variable not found", false},
      {"no time variable",
       [&] {
         CfFile f = node_file(units, {0, 1}, 3,
                              {var("Uwind", [](int, int, int) { return 0.0; })});
         // The data variable is still there, so the set-up gets past looking for it and fails on
         // its time axis.
         f.time_variable = false;
         f.write("Wind.nc");
         only("Bulk.nc", {"Pair"});
       },
       "Netcdf type of error in Wind.nc: READ_LIST_TIME --5- NetCDF: Variable not found", false},
      {"not a netCDF file",
       [&] { only("Wind.nc", {"Uwind", "Vwind"}), write_file("Bulk.nc", "text\n"); },
       "Netcdf type of error in Bulk.nc: READ_LIST_TIME --1-", false},
      {"second file shorter",
       [&] {
         only("Bulk.nc", {"Pair"});
         for (int k = 1; k <= 5; ++k) {
           // File 3 gets one record while file 2 has two, which the set-up rejects when it
           // compares them.
           std::vector<double> t = k == 3 ? std::vector<double>{2} : std::vector<double>{double(k), k + 0.5};
           node_file(units, t, 3, {var("Uwind", [](int, int, int) { return 0.0; })})
               .write("Wind.nc000" + std::to_string(k) + ".nc");
         }
       },
       "READ_LIST_SERIES_TIME: Wind.nc0003.nc holds fewer records than Wind.nc0002.nc", false},
      {"no second component",
       [&] { only("Wind.nc", {"Uwind"}), only("Bulk.nc", {"Pair"}); },
       "Netcdf type of error in Wind.nc: READ_DIRECT_NETCDF_CF --4- NetCDF: Variable not found",
       true},
      {"too few nodes",
       [&] {
         // The file has two nodes but the fixture's grid three, so the read asks for more than the
         // dimension holds.
         node_file(units, {0, 1}, 2,
                   {var("Uwind", [](int, int, int) { return 0.0; }),
                    var("Vwind", [](int, int, int) { return 0.0; })})
             .write("Wind.nc");
         only("Bulk.nc", {"Pair"});
       },
       "Netcdf type of error in Wind.nc: READ_DIRECT_NETCDF_CF --3- NetCDF: Start+count exceeds "
       "dimension bound",
       true},
  };
  for (const Case& c : cases) {
    // Files of the previous case would hide a missing one. This deletes everything in the working
    // directory, so it must run only while that is the fixture's scratch directory.
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e);
    c.files();
    std::string m;
    if (c.at_read) {
      // Cases follow one another without a release in between, some after an aborted set-up, so
      // the set-up has to replace whatever state it finds.
      init_netcdf_cf_allvar(0, 2000, 1, 1, 0, 0, 0);
      FArray1<double> u(3), v(3), p(3);
      m = abort_message([&] { read_netcdf_cf_allvar(0.0, u, v, p); });
    } else {
      m = abort_message([] { init_netcdf_cf_allvar(0, 2000, 1, 1, 0, 0, 0); });
    }
    // Only the start is compared, because the netCDF library's own wording follows in some
    // messages.
    EXPECT_TRUE(begins_with(m, c.message)) << c.what << ": " << m;
  }
}

}  // namespace
}  // namespace talvex::test
