//===-- tests/Hydro/ResultOutputTest.cpp - step outputs on one process -*- C++ -*-===//
/// \file
/// \brief The output phases of the step on a 3 x 3 node square: the bytes
/// of a result-stack record, the dry markers, the move to a new stack every
/// ihfskip steps, the custom outputs, the station interpolation with its
/// markers, and the budget and flux lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/outputs.h"
#include "Core/glbl/results.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/step.h"
#include "Core/misc_modules.h"
#include "Core/talvex_glbl.h"
#include "Hydro/levels_grid.h"
#include "Hydro/talvex_init/result_files.h"
#include "Hydro/talvex_step/budgets.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/result_output.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

/// The square of 9 nodes (depth 4), 3 levels at z = -4, -2, 0; every
/// output and custom output off; mirror.out open on unit 16.
void square_state() {
  build_serial_grid(square9_nodes(4.0), square9_tris(), 3);
  std::filesystem::create_directory("outputs");
  fio::open(16, "mirror.out", fio::Status::Replace);
  g::noutput = 36;
  for (int j = 1; j <= 36; ++j) {
    g::iof(j) = 0;
    g::variable_nm(j) = std::string(48, ' ');
  }
  g::outfile(16) = "dahv.62";
  g::variable_nm(16).replace(0, 34, "Depth averaged horizontal velocity");
  g::outfile(19) = "salt.63";
  g::variable_nm(19).replace(0, 15, "salinity in psu");
  g::iof_ns.allocate(g::noutput_ns);
  g::iof_ns = 0;
  g::nspool = 2;
  g::ihfskip = 4;
  g::iths_main = 0;
  g::ifile = 1;
  g::dt = 50;
  for (int i = 1; i <= g::npa; ++i) {
    g::kbp(i) = g::kbp00(i) = 1;
    for (int k = 1; k <= 3; ++k) g::znl(k, i) = -4 + 2 * (k - 1);
  }
}

void step_at(int it) {
  g::it_main = it;
  g::time_stamp = it * g::dt;
  step_result_output(it);
}

struct Bytes {
  std::string s;
  void f(float v) { s.append(reinterpret_cast<const char*>(&v), 4); }
  void i(std::int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
};

TEST(ResultOutput, StackRecordBytesDryMarkersAndNewStack) {
  ScratchDir dir("result_stack");
  square_state();
  g::iof(16) = g::iof(19) = 1;
  set_stack_number_text();
  open_result_stacks();
  for (int i = 1; i <= 9; ++i) {
    g::eta2(i) = 0.1 * i;
    g::dav(1, i) = i;
    g::dav(2, i) = -i;
    for (int k = 1; k <= 3; ++k) g::tr_nd(2, k, i) = 30 + i + 0.5 * k;
  }
  g::kbp00(5) = 2;  // node 5 writes levels 2 and 3 only
  g::idry(7) = 1;   // node 7 is dry: -99 at each of its levels

  step_at(1);  // not an output step
  EXPECT_EQ(read_file("outputs/1_0000_salt.63"), "");
  step_at(2);
  step_at(3);
  step_at(4);  // the last record of stack 1, then stack 2 opens

  Bytes dahv, salt;
  for (int it : {2, 4}) {
    for (Bytes* b : {&dahv, &salt}) {
      b->f(static_cast<float>(it * 50.0));
      b->i(it);
      for (int i = 1; i <= 9; ++i) b->f(static_cast<float>(0.1 * i));
    }
    for (int i = 1; i <= 9; ++i) dahv.f(float(i)), dahv.f(float(-i));
    for (int i = 1; i <= 9; ++i)
      for (int k = i == 5 ? 2 : 1; k <= 3; ++k)
        salt.f(i == 7 ? -99.0f : static_cast<float>(30 + i + 0.5 * k));
  }
  EXPECT_EQ(read_file("outputs/1_0000_dahv.62"), dahv.s);
  EXPECT_EQ(read_file("outputs/1_0000_salt.63"), salt.s);
  EXPECT_EQ(g::ifile, 2);
  EXPECT_TRUE(std::filesystem::exists("outputs/2_0000_dahv.62"));
  EXPECT_EQ(read_file("outputs/2_0000_salt.63"), "");
  fio::close(16);
  const std::string d = std::string("done outputting Depth averaged horizontal veloci") + "\n" +
                        "done outputting salinity in psu" + std::string(17, ' ') + "\n";
  EXPECT_EQ(read_file("mirror.out"), d + d);
}

TEST(ResultOutput, SwitchedOffFieldsAndLevelHeightsKeepTheRecordLength) {
  ScratchDir dir("result_values");
  square_state();
  g::ihconsv = 0;
  g::nws = 0;
  for (int i = 1; i <= 9; ++i) g::airt1(i) = 15, g::windx(i) = 3, g::windy(i) = 4;
  g::kbp(2) = 2;   // the bed of node 2 has risen above its first level
  g::idry(4) = 1;  // node 4 is dry
  struct Case {
    int j;
    std::vector<float> node2, node4;  // values of nodes 2 and 4
  };
  const std::vector<Case> cases = {
      {3, {0}, {0}},                   // air temperature without heat budget
      {14, {0, 0}, {0, 0}},            // wind without atmospheric forcing
      {25, {-2, -2, 0}, {0, 0, 0}},    // z: the bottom z repeated; 0 when dry
  };
  for (const Case& c : cases) {
    std::vector<float> buf;
    result_values(c.j, buf);
    const std::size_t per = c.node2.size();
    ASSERT_EQ(buf.size(), 9 * per) << c.j;
    EXPECT_EQ(std::vector<float>(buf.begin() + per, buf.begin() + 2 * per), c.node2) << c.j;
    EXPECT_EQ(std::vector<float>(buf.begin() + 3 * per, buf.begin() + 4 * per), c.node4) << c.j;
  }
  g::ihconsv = 1, g::nws = 1;
  std::vector<float> buf;
  result_values(3, buf);
  result_values(14, buf);
  EXPECT_EQ(buf[0], 15.0f);
  EXPECT_EQ(buf[9], 3.0f);
  EXPECT_EQ(buf[10], 4.0f);
  g::ihconsv = 0, g::nws = 0;
}

TEST(ResultOutput, CustomOutputFileRecordsAndErrors) {
  ScratchDir dir("custom_output");
  square_state();
  g::iof_ns(1) = 1;  // side velocities, pairs at every level of every side
  for (int s = 1; s <= g::nsa; ++s)
    for (int k = 1; k <= 3; ++k) g::su2(k, s) = s + 0.25 * k, g::sv2(k, s) = -s;
  step_at(1);  // first step: the file exists, no record
  EXPECT_TRUE(std::filesystem::exists("outputs/1_0000_hvel.67"));
  EXPECT_EQ(read_file("outputs/1_0000_hvel.67"), "");
  step_at(2);
  Bytes b;
  b.f(100.0f);
  b.i(2);
  b.i(2);
  for (int i = 1; i <= 9; ++i) b.f(0.0f);
  for (int s = 1; s <= g::ns; ++s)
    for (int k = 1; k <= 3; ++k) b.f(float(s + 0.25 * k)), b.f(float(-s));
  fio::flush(201);
  EXPECT_EQ(read_file("outputs/1_0000_hvel.67"), b.s);
  fio::close(16);
  EXPECT_EQ(read_file("mirror.out"), fio::list_string("done outputting hvel.67") + "\n");

  // A continued run from step 4 writes from stack 4 / ihfskip + 1 = 2 on.
  fio::close(201);
  g::iths_main = 4;
  step_at(5);
  EXPECT_TRUE(std::filesystem::exists("outputs/2_0000_hvel.67"));
  g::iths_main = 0;

  int iwrite = -1;
  EXPECT_TRUE(begins_with(abort_message([&] {
    talvex_output_custom(iwrite, 6, 2, 201, "hvel", 3, g::nsa, g::su2);
  }), "talvex_output_custom: vector needs more info"));
  EXPECT_EQ(abort_message([&] {
    talvex_output_custom(iwrite, 13, 1, 201, "hvel", 3, g::nsa, g::su2);
  }), "talvex_output_custom: unknown name");
}

TEST(StationOutput, AreaCoordinatesProfilesAndMarkers) {
  ScratchDir dir("station_output");
  square_state();
  g::iout_sta = 1;
  g::nspool_sta = 2;
  g::nvar_sta = 9;
  g::iof_sta.allocate(9);
  g::iof_sta = 0;
  g::iof_sta(1) = g::iof_sta(7) = 1;
  g::nout_sta = 3;
  for (auto* a : {&g::zstal}) a->allocate(3);
  g::iep_sta.allocate(3);
  g::iep_flag.allocate(3);
  g::arco_sta.allocate(3, 4);
  g::sta_out.allocate(3, 9);
  g::sta_out_gb.allocate(3, 9);
  for (int j : {1, 7}) fio::open(250 + j, "outputs/staout_" + std::to_string(j), fio::Status::Replace);
  // Station 1 in element 1 (nodes 1, 2, 5), station 2 in the dry element
  // 3, station 3 held nowhere.
  g::iep_sta(1) = 1, g::iep_sta(2) = 3, g::iep_sta(3) = 0;
  // As set-up leaves them on one process: it reports what it holds.
  g::sta_held.allocate(3);
  for (int i = 1; i <= 3; ++i) g::iep_flag(i) = g::sta_held(i) = g::iep_sta(i) != 0 ? 1 : 0;
  const double w[3] = {0.2, 0.3, 0.5};
  for (int n = 1; n <= 3; ++n) g::arco_sta(1, n) = w[n - 1], g::arco_sta(2, n) = 1.0 / 3;
  g::zstal(1) = -3.0;  // between levels 1 and 2: halfway
  g::idry_e(3) = 1;
  for (int i = 1; i <= 9; ++i) {
    g::eta2(i) = i;
    for (int k = 1; k <= 3; ++k) g::uu2(k, i) = 10 * i + k;
  }
  g::kbp(2) = 2;  // z = -3 lies below node 2's bottom level: its bottom value
  g::time_stamp = 50;
  step_station_output(1);  // not an output step: log line only
  g::time_stamp = 100;
  step_station_output(2);
  const double eta = 0.2 * 1 + 0.3 * 2 + 0.5 * 5;
  const double u = 0.2 * 11.5 + 0.3 * 22 + 0.5 * 51.5;
  fio::close(251), fio::close(257), fio::close(16);
  // "(e14.6,6000(1x,e14.6))" puts a blank before each station value.
  EXPECT_EQ(read_file("outputs/staout_1"),
            fio::format("(e14.6,6000(1x,e14.6))", 100.0, eta, 11 / 3.0, -9999.0) + "\n");
  EXPECT_EQ(read_file("outputs/staout_7"),
            fio::format("(e14.6,6000(1x,e14.6))", 100.0, u, -999.0, -9999.0) + "\n");
  const std::string line = fio::list_string("done station outputs...") + "\n";
  EXPECT_EQ(read_file("mirror.out"), line + line);
}

TEST(Budgets, EnergyLineFluxLineAndMaximumElevation) {
  ScratchDir dir("budgets");
  square_state();
  g::isgl.allocate(g::ns_global);
  for (int s = 1; s <= g::ns; ++s) g::isgl(s).rank = 0, g::isgl(s).id = s;
  for (int s = 1; s <= g::nsa; ++s) {
    g::snx(s) = g::sframe(1, 1, s), g::sny(s) = g::sframe(2, 1, s);
    g::kbs(s) = 1;
    for (int k = 1; k <= 3; ++k) g::zs(k, s) = -4 + 2 * (k - 1), g::su2(k, s) = 1.0;
  }
  for (int i = 1; i <= 9; ++i) {
    g::eta2(i) = 1.0, g::dav(1, i) = 3, g::dav(2, i) = 4, g::cdp(i) = 0.002;
    g::elevmax(i) = -1e34;
  }
  g::dt = 10;
  // Regions by column of cells: x < 1 region 1, else region 2 (elements
  // 1, 2, 5, 6 left; 3, 4, 7, 8 right); the sides x = 1 carry u = 1.
  g::iflux = 1;
  g::max_flreg = 2;
  g::iflux_e.allocate(g::nea);
  for (int e = 1; e <= 8; ++e) g::iflux_e(e) = (e == 3 || e == 4 || e == 7 || e == 8) ? 2 : 1;
  fio::open(13, "total.dat", fio::Status::Replace);
  fio::open(9, "flux.dat", fio::Status::Replace);

  const auto e = local_energy_budget();
  EXPECT_DOUBLE_EQ(e[0], 4 * 5.0);         // area 4, depth 4 + 1
  EXPECT_DOUBLE_EQ(e[1], 0.0);             // no density anomaly
  EXPECT_DOUBLE_EQ(e[2], 4905.0 * 4);      // eta 1
  EXPECT_NEAR(e[3], 0.25 * 2 * 1000 * 4 * 4, 1e-9);  // u = 1 over 4 m
  EXPECT_NEAR(e[4], 10 * 4 * 1000 * 0.002 * 125, 1e-9);
  EXPECT_DOUBLE_EQ(e[5], 0.0);             // no open boundary

  g::ihydlg = 1;
  g::idry(3) = 1;  // a dry node keeps at most -dp
  g::time_stamp = 8640;
  step_budgets(1);
  fio::close(13), fio::close(9), fio::close(16);
  EXPECT_EQ(read_file("total.dat"), fio::list_string(0.1, e[0], e[1], e[2], e[3], e[2] + e[3],
                                                     e[4], e[5]) + "\n");
  // Sides x = 1 join region 1 (left) and 2 (right): entry 2 is the flow
  // from 2 into 1, u = 1 over 4 m depth and 2 m of side: -8.
  EXPECT_EQ(read_file("flux.dat"), fio::format("(f16.6,6000(1x,e14.4))", 0.1, 0.0, -8.0) + "\n");
  EXPECT_EQ(read_file("mirror.out"), fio::list_string("done computing fluxes...") + "\n");
  EXPECT_EQ(g::elevmax(1), 1.0);
  EXPECT_EQ(g::elevmax(3), -4.0);
}

}  // namespace
}  // namespace talvex::test
