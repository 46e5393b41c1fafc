//===-- tests/Hydro/SfluxDatasetsTest.cpp - gridded atmospheric data sets -*- C++ -*-===//
/// \file
/// \brief The inputs file and its errors, the file inventory and merged time
/// list of a data set, the grid triangles and weights, interpolation in time
/// and in space against hand values, the blend of two sets by relative
/// weight, missing sets and times, and the forcing drivers (rotation,
/// albedo, the uniform heat fluxes of "sflux.gr3").
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/sflux_9c/bulk_fluxes.h"
#include "Hydro/sflux_9c/netcdf_io.h"
#include "Hydro/sflux_9c/sflux_drivers.h"
#include "Hydro/sflux_files.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace nio = netcdf_io;

constexpr double kDeg = 0.017453292519943295;
/// Day numbers near 2.45e6 hold a time to about 5e-10 day: a value that
/// changes by 10 per record 6 hours apart is good to about 1e-7.
constexpr double kTimeTol = 1e-7;

/// Local nodes at the given longitudes and latitudes (degrees), all held by
/// this process, wet, with water at 20 deg C and at rest.
void model_nodes(const std::vector<double>& lon, const std::vector<double>& lat) {
  const int n = static_cast<int>(lon.size());
  g::npa = g::np = g::np_global = n;
  g::nvrt = 2;
  g::ipgl.allocate(n);
  g::xlon.allocate(n), g::ylat.allocate(n), g::albedo.allocate(n), g::idry.allocate(n);
  g::tr_nd.allocate(2, g::nvrt, n), g::uu2.allocate(g::nvrt, n), g::vv2.allocate(g::nvrt, n);
  for (int k = 1; k <= n; ++k) {
    g::ipgl(k).rank = talvex_msgp::myrank, g::ipgl(k).id = k, g::ipgl(k).next = nullptr;
    g::xlon(k) = lon[k - 1] * kDeg, g::ylat(k) = lat[k - 1] * kDeg;
  }
  g::albedo = 0, g::idry = 0, g::uu2 = 0, g::vv2 = 0;
  for (int k = 1; k <= n; ++k) g::tr_nd(1, 2, k) = g::tr_nd(1, 1, k) = 20, g::tr_nd(2, 2, k) = 30;
}

/// A node property file with the given values of global nodes 1..n.
void write_gr3(const std::string& file, const std::vector<double>& v) {
  std::string s = "title\n0 " + std::to_string(v.size()) + "\n";
  for (std::size_t k = 0; k < v.size(); ++k)
    s += std::to_string(k + 1) + " 0. 0. " + fio::list_string(v[k]) + "\n";
  write_file(file, s);
}

struct SfluxTest : ::testing::Test {
  void SetUp() override { reset_sflux_drivers(); }
  void TearDown() override { reset_sflux_drivers(); }
};

// ---------------------------------------------------------------------------
// Inputs file
// ---------------------------------------------------------------------------

TEST_F(SfluxTest, InputsFileSetsKeysAndStartDay) {
  ScratchDir dir("sflux_inputs");
  std::filesystem::create_directories("sflux");
  write_file("sflux/sflux_inputs.txt",
             "some title line\n"
             "&SFLUX_INPUTS ! the start\n"
             "  start_year = 2001, start_month = 3, start_day = 15, start_hour = 6,\n"
             "  utc_start = 3.0\n"
             "  air_1_file = 'my_air', air_2_fail_if_missing = .true., prate_name = \"rain\"\n"
             "  rad_1_relative_weight = 2.5,  prc_2_max_window_hours = 48\n"
             "/\n"
             "start_year = 1\n");
  get_sflux_inputs();
  EXPECT_EQ(nio::start_year, 2001);
  EXPECT_EQ(nio::air_1_file, "my_air");
  EXPECT_TRUE(nio::air_2_fail_if_missing);
  EXPECT_EQ(nio::prate_name, "rain");
  EXPECT_EQ(nio::rad_1_relative_weight, 2.5);
  EXPECT_EQ(nio::prc_2_max_window_hours, 48.0);
  EXPECT_EQ(nio::air_1_max_window_hours, 120.0);  // default kept
  EXPECT_EQ(nio::air_2_file, "sflux_air_2");
  // 2001-03-15 is 439 days after 2000-01-01.
  EXPECT_EQ(nio::start_jdate, kJd2000 + 439);
  EXPECT_DOUBLE_EQ(nio::start_frac_jdate, kJd2000 + 439 + 9.0 / 24);
  // Read once per process: a changed file is not read again.
  write_sflux_inputs();
  get_sflux_inputs();
  EXPECT_EQ(nio::start_year, 2001);
}

TEST_F(SfluxTest, DayNumbers) {
  EXPECT_EQ(jd(2000, 1, 1), kJd2000);
  EXPECT_EQ(jd(2000, 3, 1), kJd2000 + 60);  // a leap year
  EXPECT_EQ(jd(1900, 3, 1) - jd(1900, 2, 28), 1);  // 1900 is not
  EXPECT_EQ(jd(1858, 11, 17), 2400001);
}

TEST_F(SfluxTest, InputsFileErrors) {
  const std::string all = " start_year=2000, start_month=1, start_day=1, start_hour=0.,\n";
  struct Case {
    const char* what;
    std::string text;  // "" = no file
    std::string message;
  } cases[] = {
      {"no file", "", "you must have sflux_inputs_file!"},
      {"no utc_start", "&sflux_inputs\n" + all + "/\n",
       "sflux_inputs_file: you must supply a value for utc_start"},
      {"no year", "&sflux_inputs\n start_month=1, start_day=1, start_hour=0, utc_start=0 /\n",
       "sflux_inputs_file: you must supply a value for start_year"},
      {"no hour", "&sflux_inputs\n start_year=1, start_month=1, start_day=1, utc_start=0 /\n",
       "sflux_inputs_file: you must supply a value for start_hour"},
      {"unknown key", "&sflux_inputs\n" + all + " air_3_file = 'x'\n/\n",
       "sflux/sflux_inputs.txt: unknown key air_3_file at line 3"},
      {"no group", "&other\n" + all + "/\n", "sflux/sflux_inputs.txt: no namelist group"},
      {"no slash", "&sflux_inputs\n" + all + " utc_start = 0\n",
       "sflux/sflux_inputs.txt: namelist group sflux_inputs has no closing /"},
      {"no =", "&sflux_inputs\n" + all + " utc_start 0\n/\n",
       "sflux/sflux_inputs.txt: no \"=\" after utc_start at line 3"},
      {"bad value", "&sflux_inputs\n" + all + " utc_start = abc\n/\n", "sflux/sflux_inputs.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("sflux_inputs_err");
    if (!c.text.empty()) {
      std::filesystem::create_directories("sflux");
      write_file("sflux/sflux_inputs.txt", c.text);
    }
    nio::reset_settings();
    const std::string m = abort_message([] { get_sflux_inputs(); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
  // utc_start = 0 counts as given.
  ScratchDir dir("sflux_inputs_ok");
  write_sflux_inputs(" start_hour = 12,\n");
  nio::reset_settings();
  get_sflux_inputs();
  EXPECT_DOUBLE_EQ(nio::start_frac_jdate, kJd2000 + 0.5);
}

// ---------------------------------------------------------------------------
// File names, inventory and time lists
// ---------------------------------------------------------------------------

TEST_F(SfluxTest, FileNames) {
  std::string f;
  get_file_name(f, "sflux_air_1", 7);
  EXPECT_EQ(f, "sflux/sflux_air_1.007.nc");
  get_file_name(f, "a  ", 42);
  EXPECT_EQ(f, "sflux/a.042.nc");
  get_file_name(f, std::string(60, 'p'), 1);
  EXPECT_EQ(f.size(), 50u);
  EXPECT_EQ(char_num(999), "999");
  EXPECT_EQ(abort_message([] { char_num(1000); }), "get_char_num: num too large!");
}

TEST_F(SfluxTest, InventoryMergesTimesAcrossFiles) {
  ScratchDir dir("sflux_inventory");
  SfluxGrid gr;
  auto zero = [](const std::string&, int, int, int) { return 0.0; };
  write_sflux_file("sflux/sflux_air_1.001.nc", gr, {0, 0.25, 0.5}, {2000, 1, 1}, {"uwind"}, zero);
  // Base one day later: 0.5 repeats entry 3, 0.3 lies before the last time
  // and matches none, 0.2505 repeats entry 2 within 0.001 day, then 0.75 and
  // 1.0 are new.  base_date values after the third are ignored.
  write_sflux_file("sflux/sflux_air_1.002.nc", gr, {-0.5, -0.7, -0.7495, -0.25, 0.0},
                   {2000, 1, 2, 12}, {"uwind"}, zero);
  // File 004 without 003 is not part of the set.
  write_sflux_file("sflux/sflux_air_1.004.nc", gr, {5}, {2000, 1, 1}, {"uwind"}, zero);

  std::vector<double> times;
  std::vector<int> file_num, time_num, jday;
  int num_times = 0, num_files = 0, nx = 0, ny = 0;
  get_times_etc("sflux_air_1", times, file_num, time_num, num_times, num_files, jday, nx, ny,
                nio::max_times, nio::max_files);
  EXPECT_EQ(num_files, 2);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 3);
  EXPECT_EQ(jday[1], kJd2000);
  EXPECT_EQ(jday[2], kJd2000 + 1);
  ASSERT_EQ(num_times, 5);
  const double t[] = {0, 0.25, 0.5, 0.75, 1.0};
  const int f[] = {1, 2, 2, 2, 2}, r[] = {1, 3, 1, 4, 5};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_DOUBLE_EQ(times[i], kJd2000 + t[i - 1]) << i;
    EXPECT_EQ(file_num[i], f[i - 1]) << i;
    EXPECT_EQ(time_num[i], r[i - 1]) << i;
  }
  const std::string log = read_file("fort.16");
  EXPECT_NE(log.find("num_files = "), std::string::npos) << log;
  EXPECT_NE(log.find("last  time = "), std::string::npos) << log;
}

TEST_F(SfluxTest, InventoryErrors) {
  auto zero = [](const std::string&, int, int, int) { return 0.0; };
  std::vector<double> times;
  std::vector<int> fn, tn, jday;
  int nt, nf, nx, ny;
  auto inventory = [&] {
    get_times_etc("s", times, fn, tn, nt, nf, jday, nx, ny, nio::max_times, nio::max_files);
  };
  {
    ScratchDir dir("sflux_inv_err1");
    SfluxGrid a, b;
    b.nx = 4;
    write_sflux_file("sflux/s.001.nc", a, {0}, {2000, 1, 1}, {"u"}, zero);
    write_sflux_file("sflux/s.002.nc", b, {1}, {2000, 1, 1}, {"u"}, zero);
    EXPECT_EQ(abort_message(inventory), "nx and/or ny mismatch!");
  }
  {
    ScratchDir dir("sflux_inv_err2");
    write_sflux_file("sflux/s.001.nc", SfluxGrid{}, {0}, {2000, 1}, {"u"}, zero);
    EXPECT_EQ(abort_message(inventory), "insufficient fields in base_date!");
  }
  {
    ScratchDir dir("sflux_inv_999");  // numbers stop at 999
    std::filesystem::create_directories("sflux");
    for (int n = 1; n <= 999; ++n) write_file("sflux/s." + char_num(n) + ".nc", "");
    EXPECT_EQ(abort_message(inventory), "get_char_num: num too large!");
  }
  {
    ScratchDir dir("sflux_inv_err3");  // not a netCDF file: the library's text and the file
    std::filesystem::create_directories("sflux");
    write_file("sflux/s.001.nc", "not netcdf");
    const std::string m = abort_message(inventory);
    EXPECT_NE(m.find("(sflux/s.001.nc)"), std::string::npos) << m;
  }
}

TEST_F(SfluxTest, FixCoords) {
  FArray2<double> lon(2, 1), lat(2, 1);
  lon(1, 1) = 190, lon(2, 1) = 180, lat(1, 1) = -30, lat(2, 1) = 90;
  fix_coords(lon, lat, 2, 1);
  EXPECT_DOUBLE_EQ(lon(1, 1), -170 * kDeg);
  EXPECT_DOUBLE_EQ(lon(2, 1), 180 * kDeg);
  EXPECT_DOUBLE_EQ(lat(1, 1), -30 * kDeg);
}

// ---------------------------------------------------------------------------
// Grid triangles and weights
// ---------------------------------------------------------------------------

/// Prepares set `name` of the current directory for the model nodes.
sflux_dataset prepared(const std::string& name, bool fail = true, double window = 120,
                       double weight = 1) {
  sflux_dataset d;
  d.name = name;
  d.fail_if_missing = fail;
  d.max_window_hours = window;
  d.relative_weight = weight;
  get_dataset_info(d);
  return d;
}

TEST_F(SfluxTest, TrianglesAndWeights) {
  ScratchDir dir("sflux_weights");
  SfluxGrid gr{3, 2, 10, 40, 1, 1};
  write_sflux_file("sflux/w.001.nc", gr, {0, 1}, {2000, 1, 1}, {"u"},
                   [](const std::string&, int, int, int) { return 0.0; });
  // Upper-left half of cell 1, lower-right half of cell 2, east of the grid.
  model_nodes({10.25, 11.75, 13.0}, {40.5, 40.25, 40.5});
  const sflux_dataset d = prepared("w");
  ASSERT_EQ(d.num_elems, 4);
  // Cell (1,1): (ll, ur, ul) = (1, 5, 4), then (ll, lr, ur) = (1, 2, 5).
  const int tri[4][3] = {{1, 5, 4}, {1, 2, 5}, {2, 6, 5}, {2, 3, 6}};
  for (int k = 1; k <= 4; ++k)
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(d.elem_nodes(k, m), tri[k - 1][m - 1]);
  EXPECT_EQ(d.node_i(5), 2);
  EXPECT_EQ(d.node_j(5), 2);
  EXPECT_EQ(d.in_elem_for_out_node(1), 1);
  EXPECT_EQ(d.in_elem_for_out_node(2), 4);
  const double w[2][3] = {{0.5, 0.25, 0.25}, {0.25, 0.5, 0.25}};
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(d.weight(p, k), w[p - 1][k - 1], 1e-12);
  // Outside every triangle: the least mismatch, weights outside 0..1 that
  // still reproduce a linear field.
  const int e = d.in_elem_for_out_node(3);
  ASSERT_GT(e, 0);
  double s = 0, f = 0, outside = 0;
  for (int k = 1; k <= 3; ++k) {
    const int n = d.elem_nodes(e, k);
    s += d.weight(3, k);
    f += d.weight(3, k) * (2.0 * d.node_i(n) + 3.0 * d.node_j(n));
    outside += d.weight(3, k) < 0 || d.weight(3, k) > 1;
  }
  EXPECT_NEAR(s, 1, 1e-12);
  EXPECT_NEAR(f, 2 * 4.0 + 3 * 1.5, 1e-9);
  EXPECT_GT(outside, 0);
}

TEST_F(SfluxTest, WeightSearchFailures) {
  auto zero = [](const std::string&, int, int, int) { return 0.0; };
  model_nodes({10.5}, {40.5});
  {
    ScratchDir dir("sflux_north_south");  // y falls with the second index
    write_sflux_file("sflux/w.001.nc", SfluxGrid{3, 3, 10, 42, 1, -1}, {0}, {2000, 1, 1}, {"u"},
                     zero);
    const std::string m = abort_message([] { prepared("w"); });
    EXPECT_TRUE(begins_with(m, "Could not find suitable element in input")) << m;
    EXPECT_NE(m.find("output node #"), std::string::npos) << m;
  }
  {
    ScratchDir dir("sflux_flagged");  // a flagged corner in the triangle of the node
    SfluxGrid gr{2, 2, 10, 40, 1, 1};
    write_sflux_file("sflux/w.001.nc", gr, {0}, {2000, 1, 1}, {"u"}, zero);
    int id, v;
    nc_ok(nc_open("sflux/w.001.nc", NC_WRITE, &id));
    nc_ok(nc_inq_varid(id, "lon", &v));
    const std::size_t at[2] = {0, 0};
    const float flag = -1e21f;
    nc_ok(nc_put_var1_float(id, v, at, &flag));
    nc_ok(nc_close(id));
    model_nodes({10.5}, {40.75});
    const std::string m = abort_message([] { prepared("w"); });
    EXPECT_TRUE(begins_with(m, "Bad x-y flag from input grid")) << m;
  }
}

// ---------------------------------------------------------------------------
// Interpolation in time and space
// ---------------------------------------------------------------------------

/// uwind = 10 r + 2 i + 3 j on record r of set 1 (linear in space, so the
/// barycentric interpolation is exact); vwind = 100 + uwind on set 2.
double field(const std::string& var, int i, int j, int r) {
  const double u = 10.0 * r + 2.0 * i + 3.0 * j;
  return var == "vwind" ? 100 + u : u;
}

TEST_F(SfluxTest, InterpolatesInTimeAndSpace) {
  ScratchDir dir("sflux_interp");
  write_sflux_file("sflux/a.001.nc", SfluxGrid{3, 2, 10, 40, 1, 1}, {0, 0.25, 0.5},
                   {2000, 1, 1}, {"uwind"}, field);
  model_nodes({10.25, 11.75}, {40.5, 40.25});  // grid indices (1.25, 1.5), (2.75, 1.25)
  const sflux_dataset d = prepared("a", true, 6.0001);
  struct Case {
    double day;
    double rec;  // the record index the time falls on (fractional)
  } cases[] = {{0.1, 1.4}, {0.25, 2}, {0.0, 1}, {0.5, 3}, {0.375, 2.5}};
  for (const Case& c : cases) {
    double out[2] = {-1, -1};
    bool got = false;
    get_sflux_data(kJd2000 + c.day, d, "uwind", out, got, 2);
    ASSERT_TRUE(got) << c.day;
    EXPECT_NEAR(out[0], 10 * c.rec + 2 * 1.25 + 3 * 1.5, kTimeTol) << c.day;
    EXPECT_NEAR(out[1], 10 * c.rec + 2 * 2.75 + 3 * 1.25, kTimeTol) << c.day;
  }
  // Outside the list: no bracket, data untouched; without a forced set no error.
  sflux_dataset soft = d;
  soft.fail_if_missing = false;
  double out[2] = {-1, -1};
  bool got = true;
  get_sflux_data(kJd2000 + 0.6, soft, "uwind", out, got, 2);
  EXPECT_FALSE(got);
  EXPECT_EQ(out[0], -1);
  // A forced set ends the run, naming the set and the times.
  const std::string m = abort_message([&] { get_sflux_data(kJd2000 - 1, d, "uwind", out, got, 2); });
  EXPECT_TRUE(begins_with(m, "no appropriate time exists for: a ")) << m;
  EXPECT_NE(m.find("got_bracket = "), std::string::npos) << m;
  EXPECT_EQ(m.find("window_hours"), std::string::npos) << m;
}

TEST_F(SfluxTest, WindowOfExactlyTheLimitIsNotSuitable) {
  ScratchDir dir("sflux_window");
  write_sflux_file("sflux/a.001.nc", SfluxGrid{2, 2, 10, 40, 1, 1}, {0, 0.25}, {2000, 1, 1},
                   {"uwind"}, field);
  model_nodes({10.5}, {40.5});
  const sflux_dataset d = prepared("a", true, 6.0);
  double out[1];
  bool got = true;
  const std::string m =
      abort_message([&] { get_sflux_data(kJd2000 + 0.1, d, "uwind", out, got, 1); });
  EXPECT_TRUE(begins_with(m, "no appropriate time exists for: a ")) << m;
  EXPECT_NE(m.find(", window_hours = "), std::string::npos) << m;
  EXPECT_NE(m.find("max_window_hours = "), std::string::npos) << m;
}

TEST_F(SfluxTest, RecordsSpreadOverFiles) {
  ScratchDir dir("sflux_two_files");
  SfluxGrid gr{2, 2, 10, 40, 1, 1};
  // Record r of the whole series is record r-2 of file 2 after the second.
  write_sflux_file("sflux/a.001.nc", gr, {0, 0.25}, {2000, 1, 1}, {"uwind"}, field);
  write_sflux_file("sflux/a.002.nc", gr, {0.5, 0.75}, {2000, 1, 1}, {"uwind"},
                   [](const std::string& v, int i, int j, int r) { return field(v, i, j, r + 2); });
  model_nodes({10.5}, {40.5});
  const sflux_dataset d = prepared("a");
  double out[1];
  bool got = false;
  get_sflux_data(kJd2000 + 0.3, d, "uwind", out, got, 1);  // between files 1 and 2
  ASSERT_TRUE(got);
  EXPECT_NEAR(out[0], 10 * 2.2 + 2 * 1.5 + 3 * 1.5, kTimeTol);
}

TEST_F(SfluxTest, RepeatedTimeAndMisshapenRecords) {
  ScratchDir dir("sflux_repeat");
  SfluxGrid gr{2, 2, 10, 40, 1, 1};
  // A first file that repeats its first time: the pair (1, 2) has no width
  // and gives record 2's values, not 0/0.
  write_sflux_file("sflux/a.001.nc", gr, {0, 0, 0.25}, {2000, 1, 1}, {"uwind"}, field);
  model_nodes({10.5}, {40.5});
  const sflux_dataset d = prepared("a");
  double out[1];
  bool got = false;
  get_sflux_data(kJd2000, d, "uwind", out, got, 1);
  ASSERT_TRUE(got);
  EXPECT_NEAR(out[0], 10 * 2 + 2 * 1.5 + 3 * 1.5, 1e-9);
  // A data variable that is not nx by ny by time ends the run naming it.
  int id, dim, v;
  nc_ok(nc_open("sflux/a.001.nc", NC_WRITE, &id));
  nc_ok(nc_redef(id));
  nc_ok(nc_inq_dimid(id, "time", &dim));
  nc_ok(nc_def_var(id, "flat", NC_FLOAT, 1, &dim, &v));
  nc_ok(nc_close(id));
  const std::string m = abort_message([&] { get_sflux_data(kJd2000, d, "flat", out, got, 1); });
  EXPECT_TRUE(begins_with(m, "read_data: flat of sflux/a.001.nc is not an nx by ny by time"))
      << m;
}

// ---------------------------------------------------------------------------
// Blending two sets
// ---------------------------------------------------------------------------

TEST_F(SfluxTest, BlendsTwoSetsByRelativeWeight) {
  ScratchDir dir("sflux_blend");
  write_sflux_file("sflux/one.001.nc", SfluxGrid{3, 2, 10, 40, 1, 1}, {0, 1}, {2000, 1, 1},
                   {"uwind"}, field);
  // Set 2 covers only the western cell; its uwind is 100 + set 1's.
  write_sflux_file("sflux/two.001.nc", SfluxGrid{2, 2, 10, 40, 1, 1}, {0, 1}, {2000, 1, 1},
                   {"uwind"},
                   [](const std::string&, int i, int j, int r) { return field("vwind", i, j, r); });
  model_nodes({10.25, 11.75}, {40.5, 40.25});
  const double d1a = 10 + 2 * 1.25 + 3 * 1.5, d1b = 10 + 2 * 2.75 + 3 * 1.25;
  struct Case {
    double w1, w2;
  } cases[] = {{1, 99}, {3, 1}};
  for (const Case& c : cases) {
    const sflux_dataset s1 = prepared("one", true, 120, c.w1);
    const sflux_dataset s2 = prepared("two", false, 120, c.w2);
    double out[2];
    combine_sflux_data(kJd2000, s1, s2, true, true, "uwind", out, 2);
    EXPECT_NEAR(out[0], (c.w1 * d1a + c.w2 * (100 + d1a)) / (c.w1 + c.w2), 1e-9);
    EXPECT_NEAR(out[1], d1b, 1e-9);  // outside set 2's grid
  }
  // Set 2 without a suitable time (not forced): set 1 alone.
  const sflux_dataset s1 = prepared("one");
  const sflux_dataset s2 = prepared("two", false, 1);  // a 24 h window over a 1 h limit
  double out[2];
  combine_sflux_data(kJd2000, s1, s2, true, true, "uwind", out, 2);
  EXPECT_NEAR(out[0], d1a, 1e-9);
}

TEST_F(SfluxTest, MissingSets) {
  ScratchDir dir("sflux_missing");
  write_sflux_file("sflux/two.001.nc", SfluxGrid{2, 2, 10, 40, 1, 1}, {0, 1}, {2000, 1, 1},
                   {"uwind"}, field);
  model_nodes({10.5}, {40.5});
  // A forced set without its first file.
  std::string m = abort_message([] { prepared("one", true); });
  EXPECT_EQ(m, "missing dataset: one");
  // Not forced: the record says so, and set 2 alone never supplies values.
  const sflux_dataset s1 = prepared("one", false);
  EXPECT_FALSE(s1.exist);
  const sflux_dataset s2 = prepared("two", false);
  EXPECT_TRUE(s2.exist);
  double out[1] = {-1};
  m = abort_message([&] { combine_sflux_data(kJd2000, s1, s2, false, true, "uwind", out, 1); });
  EXPECT_EQ(m, "missing data_1: uwind");
  // Set 1 present but without a time for the request (not forced).
  sflux_dataset late = prepared("two", false);
  m = abort_message([&] { combine_sflux_data(kJd2000 + 5, late, s1, true, false, "uwind", out, 1); });
  EXPECT_EQ(m, "missing data_1: uwind");
}

// ---------------------------------------------------------------------------
// Drivers
// ---------------------------------------------------------------------------

/// Air, rad and prc sets on one grid, two records a day apart (air) or
/// 12 hours apart (rad and prc, whose default window is 24 hours).
void write_all_sets() {
  write_sflux_inputs();
  const SfluxGrid gr{3, 2, 10, 40, 1, 1};
  write_sflux_file("sflux/sflux_air_1.001.nc", gr, {0, 1}, {2000, 1, 1},
                   {"uwind", "vwind", "prmsl", "stmp", "spfh"},
                   [](const std::string& v, int i, int, int) {
                     if (v == "uwind") return 5.0 * i;
                     if (v == "vwind") return 0.0;
                     if (v == "prmsl") return 101000.0;
                     if (v == "stmp") return 290.0;
                     return 0.01;
                   });
  write_sflux_file("sflux/sflux_rad_1.001.nc", gr, {0, 0.5}, {2000, 1, 1}, {"dlwrf", "dswrf"},
                   [](const std::string& v, int i, int, int) {
                     return v == "dlwrf" ? 100.0 - 60 * i : 200.0 - 100 * i;
                   });
  write_sflux_file("sflux/sflux_prc_1.001.nc", gr, {0, 0.5}, {2000, 1, 1}, {"prate"},
                   [](const std::string&, int i, int j, int r) { return 1e-3 * (i + j + r); });
}

TEST_F(SfluxTest, WindIsRotatedAndTemperatureInCelsius) {
  ScratchDir dir("sflux_wind");
  write_all_sets();
  model_nodes({10.5, 11.5}, {40.5, 40.5});  // grid i = 1.5 and 2.5
  write_gr3("windrot_geo2proj.gr3", {90, 0});
  double u[2], v[2], p[2], t[2], q[2];
  get_wind(3600, u, v, p, t, q);
  // An eastward wind turned clockwise by 90 degrees points south.
  EXPECT_NEAR(u[0], 0, 1e-12);
  EXPECT_NEAR(v[0], -7.5, 1e-12);
  EXPECT_NEAR(u[1], 12.5, 1e-12);
  EXPECT_NEAR(v[1], 0, 1e-12);
  EXPECT_NEAR(t[0], 290.0 - double(273.15f), 1e-9);
  EXPECT_NEAR(p[1], 101000.0, 1e-6);
  EXPECT_NEAR(q[0], double(0.01f), 1e-12);
  const std::string log = read_file("fort.16");
  EXPECT_NE(log.find("get_wind: sflux_inputs"), std::string::npos) << log;
  EXPECT_NE(log.find("  air_1_file             = sflux_air_1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  spfh_name              = spfh\n"), std::string::npos) << log;
  // Set 2 is missing (not forced); later calls reuse the prepared sets.
  EXPECT_NE(log.find("netCDF dataset and existence: "), std::string::npos) << log;
  get_wind(86400, u, v, p, t, q);
  EXPECT_NEAR(v[0], -7.5, 1e-12);
}

TEST_F(SfluxTest, RadiationNetOfAlbedoAndPrecipitation) {
  ScratchDir dir("sflux_rad");
  write_all_sets();
  model_nodes({10.5, 11.5}, {40.5, 40.5});
  g::albedo(1) = 0.2, g::albedo(2) = 0.1;
  double sw[2], lw[2], pr[2];
  get_rad(0, sw, lw);
  EXPECT_NEAR(sw[0], 50 * 0.8, 1e-12);
  EXPECT_EQ(sw[1], 0.0);             // -50 after the albedo becomes 0
  EXPECT_NEAR(lw[1], -50, 1e-12);    // long-wave as read
  g::albedo(1) = std::nan("");  // a short-wave value that is not a number becomes 0
  get_rad(0, sw, lw);
  EXPECT_EQ(sw[0], 0.0);
  get_precip_flux(10800, pr);        // a quarter of the way to record 2
  EXPECT_NEAR(pr[0], 1e-3 * (1.5 + 1.5 + 1.25), 1e-9);
}

TEST_F(SfluxTest, SurfaceFluxes) {
  ScratchDir dir("sflux_surf");
  write_all_sets();
  model_nodes({10.5, 11.5}, {40.5, 40.5});
  const double u[2] = {5, -3}, v[2] = {1, 2}, p[2] = {101000, 100000}, t[2] = {15, 25},
               q[2] = {0.008, 0.012};
  double sw[2], sen[2], lat[2], lwu[2], lwd[2], tx[2], ty[2];
  surf_fluxes(0, u, v, p, t, q, sw, sen, lat, lwu, lwd, tx, ty, 2, 0, 0);
  double sen0[2], lat0[2], tx0[2], ty0[2];
  turb_fluxes(2, u, v, p, t, q, sen0, lat0, tx0, ty0);
  const double ts = 20 + double(273.15f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(sen[i], sen0[i]);
    EXPECT_DOUBLE_EQ(tx[i], tx0[i]);
    EXPECT_NEAR(lwu[i], double(5.67e-8f) * ts * ts * ts * ts, 1e-9);
  }
  EXPECT_NEAR(lwd[0], 10, 1e-9);
  // nws = 3: the heat fluxes are the property value times the uniform ones.
  write_gr3("sflux.gr3", {0.5, 2});
  surf_fluxes(0, u, v, p, t, q, sw, sen, lat, lwu, lwd, tx, ty, 3, -100, 400);
  const double c[2] = {0.5, 2};
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(sen[i], -100 * c[i]);
    EXPECT_DOUBLE_EQ(sw[i], 400 * c[i]);
    EXPECT_EQ(lat[i], 0);
    EXPECT_EQ(lwu[i], 0);
    EXPECT_EQ(lwd[i], 0);
    EXPECT_DOUBLE_EQ(tx[i], tx0[i]);  // the bulk stress stays
    EXPECT_DOUBLE_EQ(ty[i], ty0[i]);
  }
  // A property file for another grid.
  write_gr3("sflux.gr3", {1, 1, 1});
  const std::string m = abort_message(
      [&] { surf_fluxes(0, u, v, p, t, q, sw, sen, lat, lwu, lwd, tx, ty, 3, 1, 1); });
  EXPECT_NE(m.find("sflux.gr3: node count differs"), std::string::npos) << m;
}

}  // namespace
}  // namespace talvex::test
