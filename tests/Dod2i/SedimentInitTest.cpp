//===-- tests/Dod2i/SedimentInitTest.cpp - sediment set-up and self-test -*- C++ -*-===//
/// \file
/// \brief The sediment set-up on one process: the log's banner, per-node
/// grain sizes from "d50.gr3" and critical slopes from "slope_cr.gr3" with
/// their errors, a grid without open boundaries, and the self-test's
/// report.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_init.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/sediment_fixture.h"
#include "Dod2i/sediment_grid.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace d = dod2i_mod;

/// A 3 x 2 rectangle (12 nodes); without open segments when `closed`.
GlobalTables grid(bool closed = false) {
  GridDef def = rect_grid(3, 2);
  if (closed) {
    for (auto& seg : def.open) def.land[0].insert(def.land[0].begin(), seg.begin(), seg.end());
    def.open.clear();
  }
  return build_tables(def);
}

/// A node field of n nodes: value(i) at node line i.
std::string field(int n, double (*value)(int)) {
  std::string s = "field\n0 " + std::to_string(n) + "\n";
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + " 0. 0. " + std::to_string(value(i)) + "\n";
  return s;
}

void init_on(const GlobalTables& t) {
  fio::reset_units();
  t.write_hgrid();
  local_grid(t, std::vector<int>(t.ne, 0));
  wet_nodes_and_derivatives();
  dod2i_init();
}

TEST(SedimentInit, LogAndNoOpenBoundary) {
  ScratchDir dir("sediment_init");
  SedimentInput{}.write();
  init_on(grid(true));
  fio::flush(26);
  const std::string log = read_file("dod2i.out");
  EXPECT_EQ(log.rfind(" ***********************************************\n"
                      " *              Dod2i log file                 *\n"
                      " ***********************************************\n", 0),
            0u);
  for (int ip = 1; ip <= g::npa; ++ip) {
    EXPECT_EQ(d::bc_val(ip), -9999);
    EXPECT_EQ(d::bc_flag(ip), 0);
  }
  fio::reset_units();
}

TEST(SedimentInit, GrainSizesFromFile) {
  ScratchDir dir("sediment_init");
  const GlobalTables t = grid();
  SedimentInput{}.set("D50_1", "-1").set("D90", "0.0004").write();
  EXPECT_EQ(abort_message([&] { init_on(t); }), "dod2i: d50.gr3 not found");
  write_file("d50.gr3", field(12, [](int i) { return 0.0001 * i; }));
  init_on(t);
  for (int ip = 1; ip <= g::npa; ++ip) {
    EXPECT_DOUBLE_EQ(d::d50(ip), 0.0001 * g::iplg(ip));
    EXPECT_DOUBLE_EQ(d::d90(ip), 2.5 * 0.0001 * g::iplg(ip));  // whatever D90 says
  }
  write_file("d50.gr3", field(11, [](int i) { return 0.0001 * i; }));
  EXPECT_EQ(abort_message([&] { init_on(t); }), "dod2i: check d50.gr3");
  write_file("d50.gr3", field(12, [](int i) { return i == 7 ? -0.001 : 0.0002; }));
  EXPECT_EQ(abort_message([&] { init_on(t); }), "dod2i: d50 <0 !");
  fio::reset_units();
  // A value that is not a finite number: the file and its line (node 7 is
  // on line 9, after the title and the counts).
  write_file("d50.gr3", field(12, [](int i) { return i == 7 ? std::nan("") : 0.0002; }));
  EXPECT_EQ(abort_message([&] { init_on(t); }), "READ: value not finite in \"d50.gr3\", line 9");
  fio::reset_units();
}

TEST(SedimentInit, SedimentDragNeedsADragLawOfTheFlow) {
  // A negative IDRAG replaces the drag of the flow's own law; with the
  // fixed drag of "drag.gr3" (bfric 0) it would be ignored.
  ScratchDir dir("sediment_init");
  const GlobalTables t = grid();
  for (int bfric : {0, -1, 1}) {
    g::nchi = bfric;
    SedimentInput{}.set("IDRAG", "-3").write();
    if (bfric == 0) {
      const std::string msg = abort_message([&] { init_on(t); });
      EXPECT_TRUE(begins_with(msg, "Wrong value in dod2i.in for parameter:       IDRAG")) << msg;
      fio::reset_units();
    } else {
      init_on(t);
    }
  }
  g::nchi = 0;
}

TEST(SedimentInit, CriticalSlopes) {
  ScratchDir dir("sediment_init");
  const GlobalTables t = grid();
  write_file("slope_cr.gr3", field(12, [](int i) { return 0.01 * i; }));
  // The extrema filter reads no slopes.
  SedimentInput{}.set("IFILT", "1").write();
  init_on(t);
  for (int ip = 1; ip <= g::npa; ++ip) EXPECT_EQ(d::slope_cr(ip), 0);
  SedimentInput{}.set("IFILT", "2").write();
  init_on(t);
  for (int ip = 1; ip <= g::npa; ++ip) EXPECT_DOUBLE_EQ(d::slope_cr(ip), 0.01 * g::iplg(ip));
  write_file("slope_cr.gr3", field(12, [](int i) { return i == 3 ? -0.1 : 0.1; }));
  EXPECT_EQ(abort_message([&] { init_on(t); }), "dod2i: max. slope <0 !");
  write_file("slope_cr.gr3", field(13, [](int) { return 0.1; }));
  EXPECT_EQ(abort_message([&] { init_on(t); }), "dod2i: Check slope_cr.gr3");
  fio::reset_units();
}

TEST(SedimentInit, SelfTestReport) {
  ScratchDir dir("sediment_init");
  d::s = 2.65;
  d::wvisco = 1.36e-6;
  fio::open(26, "check.out", fio::Status::Replace);
  dod2i_check();
  fio::close(26);
  const std::string r = read_file("check.out");
  // The case of the report: d50 0.5 mm in 1 m of water at 2 m/s.
  for (const char* line : {"  D*          =  10.303743746862", "  Ucr_c       =  0.31142767727787",
                           "- Engelund and Hansen (1967)", "- Van-Rijn (2007) ",
                           "  Cd alluvial = "})
    EXPECT_NE(r.find(line), std::string::npos) << line << "\n" << r;
  m::myrank = 1;
  const std::string msg = abort_message([] { dod2i_check(); });
  m::myrank = 0;
  EXPECT_EQ(msg, "dod2i_check only works on 1 proc");
  fio::reset_units();
}

}  // namespace
}  // namespace talvex::test
