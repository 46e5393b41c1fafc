//===-- tests/Hydro/StationsTest.cpp - output stations -----------*- C++ -*-===//
/// \file
/// \brief "station.in" on one process: the element and area coordinates of
/// each station (sides, the acceptance tolerance and its fix-up, outside
/// points), the buffers, the nine series files and their start modes, and
/// the messages of malformed inputs.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/talvex_glbl.h"
#include "Hydro/stations_grid.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using ::testing::HasSubstr;

// Four cells of 10 m, 8 elements; the lower row: e1 (0,0)(10,0)(10,10),
// e2 (0,0)(10,10)(0,10), e3 (10,0)(20,0)(20,10), e4 (10,0)(20,10)(10,10).
const GlobalTables& four_cells() {
  static const GlobalTables t = build_tables(rect_grid(2, 2, 10, 10));
  return t;
}

// Builds the grid in a fresh run directory with the run log open.
void prepare(int ihot = 0) {
  build_local_grid(four_cells(), std::vector<int>(8, 0));
  std::filesystem::create_directory("outputs");
  fio::close(16);  // the grid's report went to fort.16; a fresh run log
  fio::open(16, "mirror.out", fio::Status::Replace);
  g::iout_sta = 1;
  g::ihot = ihot;
}

std::string log_text() {
  fio::close(16);
  return read_file("mirror.out");
}

TEST(Stations, ElementsAndAreaCoordinates) {
  ScratchDir dir("stations_locate");
  prepare();
  struct Case {
    double x, y;
    int elem;                  // global element, 0: outside
    std::array<double, 3> arco;  // expected, when not fixed up
    bool fixed;                // moved inside by the fix-up
  };
  const std::vector<Case> cases = {
      {5, 5, 1, {0.5, 0, 0.5}, false},     // on the diagonal shared by e1, e2
      {10, 5, 1, {0, 0.5, 0.5}, false},    // on the side shared by e1, e4
      {10, 10, 1, {0, 0, 1}, false},       // on a node of every element
      {15, 2, 3, {0.5, 0.3, 0.2}, false},  // inside e3
      {5, -5e-8, 1, {}, true},             // smallest coordinate -5e-9
      {5, -1e-6, 0, {}, false},            // smallest coordinate -1e-7
      {25, 5, 0, {}, false},               // beyond the east end
      {5, 25, 0, {}, false},               // beyond the north end
  };
  std::string text = "1 0 0 0 0 0 0 0 1\n" + std::to_string(cases.size()) + "\n";
  for (std::size_t j = 0; j < cases.size(); ++j)
    text += fio::list_string(int(j + 7), cases[j].x, cases[j].y, -1.5 * j) + "\n";
  write_file("station.in", text);
  init_stations();

  ASSERT_EQ(g::nout_sta, int(cases.size()));
  EXPECT_EQ(g::nvar_sta, 9);
  EXPECT_EQ(g::iof_sta(1), 1);
  EXPECT_EQ(g::iof_sta(2), 0);
  EXPECT_EQ(g::iof_sta(9), 1);
  std::string outside;
  for (int j = 1; j <= g::nout_sta; ++j) {
    const Case& c = cases[j - 1];
    EXPECT_EQ(g::xsta(j), c.x);
    EXPECT_EQ(g::ysta(j), c.y);  // the fix-up moves a copy of the position
    EXPECT_EQ(g::zstal(j), -1.5 * (j - 1));
    if (c.elem == 0) {
      EXPECT_EQ(g::iep_sta(j), 0) << j;
      outside += fio::list_string("Station pts outside domain:", j) + "\n";
      continue;
    }
    ASSERT_GT(g::iep_sta(j), 0) << j;
    EXPECT_EQ(g::ielg(g::iep_sta(j)), c.elem) << j;
    if (c.fixed) {
      double sum = 0, amin = 1;
      for (int l = 1; l <= 3; ++l) sum += g::arco_sta(j, l), amin = std::min(amin, g::arco_sta(j, l));
      EXPECT_GT(amin, 0.001) << j;
      EXPECT_NEAR(sum, 1, 1e-15) << j;
      EXPECT_EQ(g::arco_sta(j, 3), double(0.01f)) << j;
    } else {
      for (int l = 1; l <= 3; ++l) EXPECT_NEAR(g::arco_sta(j, l), c.arco[l - 1], 1e-15) << j;
    }
  }
  EXPECT_EQ(g::sta_out3d.size(1), 3);
  EXPECT_EQ(g::sta_out3d.size(2), g::nout_sta);
  EXPECT_EQ(g::sta_out3d.size(3), 9);
  EXPECT_EQ(g::arco_sta.size(2), 4);
  EXPECT_EQ(log_text(), outside + fio::list_string("done preparing station outputs") + "\n");
  // Every series file exists, whatever its flag.
  for (int j = 1; j <= 9; ++j) {
    EXPECT_TRUE(fio::is_open(250 + j));
    EXPECT_EQ(fio::unit_file(250 + j), "outputs/staout_" + std::to_string(j));
    EXPECT_TRUE(std::filesystem::exists("outputs/staout_" + std::to_string(j)));
  }
}

TEST(Stations, StationCountAndMalformedFiles) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    std::vector<const char*> parts;  // all in the message; none: accepted
  };
  const std::vector<Case> cases = {
      {"as many stations as elements", "9*0\n8\n1 1 0 0\n2 1 0 0\n3 1 0 0\n4 1 0 0\n"
       "5 1 0 0\n6 1 0 0\n7 1 0 0\n8 1 0 0\n", {}},
      {"no stations", "9*1\n0\n", {}},
      {"more stations than elements", "9*0\n9\n", {"MAIN: too many stations"}},
      {"negative count", "9*0\n-1\n", {"MAIN: negative number of stations in station.in, line 2 :", "-1"}},
      {"no file", nullptr, {"station.in"}},
      {"short station line", "9*0\n2\n1 1 1 0\n2 1 1\n", {"station.in", "end of file"}},
      {"bad coordinate", "9*0\n1\n1 1 a 0\n", {"station.in", "line 3"}},
      {"short flag line", "1 1 1\n", {"station.in", "end of file"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir("stations_bad");
    prepare();
    if (c.text) write_file("station.in", c.text);
    if (c.parts.empty()) {
      EXPECT_NO_THROW(init_stations()) << c.what;
      EXPECT_TRUE(fio::is_open(259)) << c.what;
      continue;
    }
    const std::string m = abort_message([] { init_stations(); });
    for (const char* p : c.parts) EXPECT_THAT(m, HasSubstr(p)) << c.what;
  }
}

TEST(Stations, SeriesFilesByStartMode) {
  const std::string old_line = "   0.000000E+00   0.100000E+01\n";
  for (int ihot : {0, 1, 2}) {
    ScratchDir dir("stations_hot");
    prepare(ihot);
    write_file("station.in", "9*1\n1\n1 5 2 0\n");
    for (int j = 1; j <= 9; ++j) write_file("outputs/staout_" + std::to_string(j), old_line);
    init_stations();
    fio::reset_units();
    for (int j = 1; j <= 9; ++j)
      EXPECT_EQ(read_file("outputs/staout_" + std::to_string(j)), ihot == 2 ? old_line : "")
          << "ihot " << ihot;
  }
  // A continued run needs the series it continues.
  ScratchDir dir("stations_hot_missing");
  prepare(2);
  write_file("station.in", "9*1\n1\n1 5 2 0\n");
  EXPECT_THAT(abort_message([] { init_stations(); }), HasSubstr("outputs/staout_1"));
}

TEST(Stations, SwitchedOffReadsNothing) {
  ScratchDir dir("stations_off");
  prepare();
  g::iout_sta = 0;
  g::nout_sta = -3;
  EXPECT_NO_THROW(init_stations());
  EXPECT_EQ(g::nout_sta, -3);
  EXPECT_FALSE(fio::is_open(251));
}

}  // namespace
}  // namespace talvex::test
