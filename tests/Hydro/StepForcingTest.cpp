//===-- tests/Hydro/StepForcingTest.cpp - forcing phases of the step -*- C++ -*-===//
/// \file
/// \brief The forcing phases of one step on one process: ramp factors,
/// tidal potential, bed deformation and the element check; the boundary and
/// source histories read on from where set-up left them, interpolated and
/// advanced one record at a time, with their fraction and file checks; the
/// wind pair and the wind stress.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Hydro/boundary_fixture.h"
#include "Hydro/talvex_init/boundary_conditions.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "Hydro/talvex_init/initial_state.h"
#include "Hydro/talvex_step/forcing.h"
#include "Hydro/talvex_step/phases.h"
#include "support/test_util.h"

namespace {

using namespace talvex_glbl;
namespace fio = talvex::fio;
using talvex::test::abort_message;
using talvex::test::begins_with;
using talvex::test::two_boundary_grid;
using talvex::test::write_file;

constexpr double deg = 3.141592653589793 / 180;

/// Runs of blanks made one (list-directed messages have free widths).
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void set_time(int it) {
  it_main = it;
  time_stamp = it * dt;
}

// --- Ramps, tide, bed deformation, element check ---------------------------------

/// No node and no element: only the ramps are computed.
void no_items() {
  npa = nea = 0;
  ntip = 0;
  tide_pot.allocate(0);
  bdef.deallocate(), bdef2.deallocate();
}

TEST(StepRamps, FactorsFollowTheirSwitchesAndTheTanhOfTheirPeriod) {
  no_items();
  dt = 100;
  struct Case {
    const char* name;
    int nramp_, nrampbc_, nrampwind_, nramp_ss_, nws_;
    double t;  // s
    double ramp_, rampbc_, rampwind_, ramp_ss_;
  };
  const double d = 86400;
  const double th2 = std::tanh(2.0), q = std::tanh(2 * 43200.0 / d / 0.5);
  // Periods: ramp 1 day, rampbc 2 days, rampwind 0.5 day, ramp_ss 4 days.
  const Case cases[] = {
      {"all on at t = 0", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {"all on at one period of ramp", 1, 1, 1, 1, 1, d, th2, std::tanh(1.0),
       std::tanh(4.0), std::tanh(0.5)},
      {"half a day", 1, 5, -1, 1, 2, 43200, std::tanh(1.0), std::tanh(0.5), q,
       std::tanh(0.25)},
      {"all off", 0, 0, 0, 0, 1, 43200, 1, 1, 1, 1},
      {"nramp and nramp_ss on only with 1", 2, 0, 0, 3, 1, 43200, 1, 1, 1, 1},
      {"no wind: rampwind off", 1, 0, 1, 0, 0, 43200, std::tanh(1.0), 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nramp = c.nramp_, dramp = 1;
    nrampbc = c.nrampbc_, drampbc = 2;
    nrampwind = c.nrampwind_, drampwind = 0.5;
    nramp_ss = c.nramp_ss_, dramp_ss = 4;
    nws = c.nws_;
    ibc = 0, if_source = 1;
    time_stamp = c.t;
    talvex::step_ramps_tide(1);
    EXPECT_DOUBLE_EQ(ramp, c.ramp_);
    EXPECT_DOUBLE_EQ(rampbc, c.rampbc_);
    EXPECT_DOUBLE_EQ(rampwind, c.rampwind_);
    EXPECT_DOUBLE_EQ(ramp_ss, c.ramp_ss_);
  }
  // rampbc without baroclinicity and ramp_ss without sources are not set.
  ibc = 1, if_source = 0, nrampbc = 1, nramp_ss = 1;
  rampbc = ramp_ss = -5;
  time_stamp = d;
  talvex::step_ramps_tide(1);
  EXPECT_EQ(rampbc, -5);
  EXPECT_EQ(ramp_ss, -5);
}

/// One node at 30 N, 120 W, one counter-clockwise triangle.
void one_node_one_element() {
  npa = 1, nea = 1;
  tide_pot.allocate(1);
  xlon.allocate(1), fun_lat.allocate(talvex::Range{0, 2}, 1);
  const double lat = 30 * deg;
  xlon(1) = -120 * deg;
  fun_lat(0, 1) = 3 * std::sin(lat) * std::sin(lat) - 1;
  fun_lat(1, 1) = std::sin(2 * lat);
  fun_lat(2, 1) = std::cos(lat) * std::cos(lat);
  nxq.allocate(3, 4, 4);
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= 3; ++i) nxq(i, j, k) = j + i > k ? j + i - k : j + i;
  xel.allocate(4, 1), yel.allocate(4, 1);
  xel(1, 1) = 0, xel(2, 1) = 10, xel(3, 1) = 0;
  yel(1, 1) = 0, yel(2, 1) = 0, yel(3, 1) = 10;
  bdef.allocate(1), bdef2.allocate(1);
  bdef(1) = 2.5;
  ibdef = 1;
}

TEST(StepRamps, TidalPotentialAtANodeMatchesTheHandValue) {
  one_node_one_element();
  nramp = 1, dramp = 1, nws = 0, ibc = 1, if_source = 0;
  ntip = 2;
  jspc.allocate(2), tamp.allocate(2), tnf.allocate(2), tfreq.allocate(2), tear.allocate(2);
  // A semi-diurnal and a long-period (species 0) constituent.
  jspc(1) = 2, tamp(1) = 0.242334, tnf(1) = 0.9665, tfreq(1) = 1.405189e-4, tear(1) = 0.3;
  jspc(2) = 0, tamp(2) = 0.0317, tnf(2) = 1.0, tfreq(2) = 1.0e-5, tear(2) = 0;
  time_stamp = 43200;  // ramp tanh(1)
  talvex::step_ramps_tide(432);
  // tanh(1) * (0.242334 * 0.9665 * cos^2(30) * cos(6.07041648 - 4pi/3 + 0.3)
  //            + 0.0317 * (3 sin^2(30) - 1) * cos(0.432))
  EXPECT_NEAR(tide_pot(1), -0.0822120757675676, 1e-13);

  // A species-0 constituent does not depend on longitude.
  ntip = 1;
  jspc(1) = 0;
  talvex::step_ramps_tide(432);
  const double at_lon = tide_pot(1);
  xlon(1) = 75 * deg;
  talvex::step_ramps_tide(432);
  EXPECT_EQ(tide_pot(1), at_lon);
  EXPECT_NEAR(at_lon,
              std::tanh(1.0) * 0.242334 * 0.9665 * -0.25 * std::cos(1.405189e-4 * 43200 + 0.3),
              1e-13);

  ntip = 0;
  tide_pot(1) = 9;
  talvex::step_ramps_tide(432);
  EXPECT_EQ(tide_pot(1), 0.0);
}

TEST(StepRamps, BedDeformationGrowsInEqualSharesThenStays) {
  one_node_one_element();
  ntip = 0;
  ibdef = 10;
  for (auto [it, share] : {std::pair{1, 0.1}, {4, 0.4}, {10, 1.0}, {11, 1.0}, {250, 1.0}}) {
    talvex::step_ramps_tide(it);
    EXPECT_DOUBLE_EQ(bdef2(1), 2.5 * share) << it;
  }
  ibdef = 1;
  talvex::step_ramps_tide(1);
  EXPECT_EQ(bdef2(1), 2.5);
}

TEST(StepRamps, ClockwiseOrFlatElementEndsTheRun) {
  one_node_one_element();
  ntip = 0;
  EXPECT_NO_THROW(talvex::step_ramps_tide(1));
  std::swap(xel(2, 1), xel(3, 1));
  std::swap(yel(2, 1), yel(3, 1));
  EXPECT_EQ(abort_message([] { talvex::step_ramps_tide(1); }), "STEP: area<=0 (1)");
  xel(3, 1) = 20, yel(3, 1) = 0;  // all three nodes on one line
  EXPECT_EQ(abort_message([] { talvex::step_ramps_tide(1); }), "STEP: area<=0 (1)");
}

// --- Boundary histories ------------------------------------------------------------

/// The grid of two_boundary_grid with "GEN" of two tracers, no elements
/// and no sources.
void boundary_state() {
  two_boundary_grid({"TEM", "SAL", "GEN"}, {2});
  nea = 0;
  vthnd.allocate(nvrt, 3, 2);
  vthnd = -99, eth = 0, qthcon = 0, trth = 0;
  ntrtype1 = 0, nnode_tr2 = 0;
  nettype = nfltype = nettype2 = nfltype2 = nnode_et = nnode_fl = 0;
  if_source = 0;
  vsource.allocate(0);
}

const char* kStart = "01/01/2024 00:00:00 PST start of the run\n0 50. ! ntip\n0 ! nbfr\n2 ! nope\n";

void write_binary(const std::string& path, const std::vector<std::vector<float>>& records) {
  std::ofstream f(path, std::ios::binary);
  for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), r.size() * 4);
}

/// Value of record r (from 1) of a history: not linear in r, so a pair one
/// record off shows.
double rec_value(int r, double base) { return base + r * r; }

/// Piecewise-linear interpolation of rec_value over records at (r-1)*interval.
double expected(double t, double interval, double base) {
  const int r = static_cast<int>(std::floor(t / interval)) + 1;
  const double f = t / interval - (r - 1);
  return (1 - f) * rec_value(r, base) + f * rec_value(r + 1, base);
}

/// A text history of nrec records at `interval` with n values per record,
/// value v (from 0) of record r being rec_value(r, base + 100 v).
std::string text_history(int nrec, double interval, int n, double base) {
  std::string s;
  for (int r = 1; r <= nrec; ++r) {
    s += fio::list_string((r - 1) * interval);
    for (int v = 0; v < n; ++v) s += " " + fio::list_string(rec_value(r, base + 100 * v));
    s += " ! trailing words are ignored\n";
  }
  return s;
}

/// A binary history of nrec records, value v of record r rec_value(r, base + v).
void binary_history(const std::string& path, int nrec, double interval, int n, double base) {
  std::vector<std::vector<float>> recs;
  for (int r = 1; r <= nrec; ++r) {
    std::vector<float> rec{static_cast<float>((r - 1) * interval)};
    for (int v = 0; v < n; ++v) rec.push_back(static_cast<float>(rec_value(r, base + v)));
    recs.push_back(rec);
  }
  write_binary(path, recs);
}

class StepHistories : public ::testing::Test {
 protected:
  talvex::test::ScratchDir dir{"step_histories"};
  void SetUp() override {
    boundary_state();
    dt = 50;
  }
};

TEST_F(StepHistories, EveryBoundaryHistoryIsInterpolatedAndAdvancedRecordByRecord) {
  // Boundary 1: elevation, discharge and temperature histories; boundary 2:
  // per-node elevation and velocities, 3-D salinity and "GEN" histories.
  write_file("bctides.in", std::string(kStart) + "3 1 1 1 0 0\n0.5\n2 4 4 0 4 4\n0.\n0.\n");
  write_file("elev.th", text_history(8, 100, 1, 0));
  write_file("flux.th", text_history(8, 150, 1, -50));
  write_file("TEM_1.th", text_history(10, 120, 1, 10));
  binary_history("elev2D.th", 8, 100, 2, 1);
  binary_history("uv3D.th", 8, 100, 2 * 3 * 2, 0);
  binary_history("SAL_3D.th", 12, 60, 3 * 2, 20);
  binary_history("GEN_3D.th", 12, 60, 2 * 3 * 2, 40);
  ASSERT_NO_THROW(talvex::init_boundary_conditions());

  for (int it = 1; it <= 10; ++it) {  // t = 50 .. 500 s
    SCOPED_TRACE("step " + std::to_string(it));
    set_time(it);
    const double t = time_stamp;
    talvex::step_history_values(it);
    EXPECT_NEAR(eth(1, 1), expected(t, 100, 0), 1e-12);
    EXPECT_NEAR(qthcon(1), expected(t, 150, -50), 1e-12);
    EXPECT_NEAR(trth(1, 1, 1, 1), expected(t, 120, 10), 1e-12);
    for (int m = 1; m <= 2; ++m) EXPECT_NEAR(eth(m, 2), expected(t, 100, 1 + (m - 1)), 1e-9);
    for (int m = 1; m <= 2; ++m)
      for (int l = 1; l <= 3; ++l) {
        const int uv = ((m - 1) * 3 + (l - 1)) * 2;  // node, level, component
        EXPECT_NEAR(uthnd(l, m, 2), expected(t, 100, uv), 1e-9);
        EXPECT_NEAR(vthnd(l, m, 2), expected(t, 100, uv + 1), 1e-9);
        EXPECT_NEAR(trth(2, l, m, 2), expected(t, 60, 20 + (m - 1) * 3 + (l - 1)), 1e-9);
        for (int g = 0; g < 2; ++g)
          EXPECT_NEAR(trth(3 + g, l, m, 2), expected(t, 60, 40 + ((m - 1) * 3 + (l - 1)) * 2 + g),
                      1e-9);
      }
    // A time equal to the later record keeps the pair (fraction 1).
    EXPECT_GE(th_time(1, 2, 1), t);
    EXPECT_LT(th_time(1, 2, 1), t + 100);
  }
  EXPECT_EQ(irec_th(1), 6);  // records 5 (t = 400) and 6 (t = 500) held
  EXPECT_EQ(th_time2(2, 1), 500.0);
  EXPECT_EQ(irec_th(5), 10);  // t = 480 and 540
  // Nothing else is touched: a type-2 boundary keeps its constants.
  EXPECT_EQ(eth(3, 2), 0.0);
}

TEST_F(StepHistories, AConstantBoundaryIsNeverTouched) {
  write_file("bctides.in", std::string(kStart) + "3 2 2 2 0 0\n0.25\n-7.\n4.\n0.5\n2 1 0 0 0 0\n");
  write_file("elev.th", text_history(4, 100, 1, 0));
  ASSERT_NO_THROW(talvex::init_boundary_conditions());
  for (int it = 1; it <= 4; ++it) {
    set_time(it);
    talvex::step_history_values(it);
    EXPECT_EQ(eth(1, 1), 0.25);
    EXPECT_EQ(qthcon(1), -7.0);
    EXPECT_EQ(trth(1, 1, 1, 1), 4.0);
    EXPECT_NEAR(eth(1, 2), expected(time_stamp, 100, 0), 1e-12);
  }
}

TEST_F(StepHistories, AFractionOutsideThePairEndsTheRunWithTheFileAndTimes) {
  write_file("bctides.in", std::string(kStart) + "3 0 0 0 0 0\n2 4 0 0 0 0\n");
  binary_history("elev2D.th", 8, 100, 2, 1);
  ASSERT_NO_THROW(talvex::init_boundary_conditions());
  // A step of 250 s against records 100 s apart: one record is read (the
  // pair becomes 100, 200) and the fraction is 1.5.
  time_stamp = 250;
  EXPECT_EQ(squeeze(abort_message([] { talvex::step_history_values(1); })),
            squeeze(fio::list_string("STEP: rat out in elev2D.th:", 1.5, 250.0, 100.0, 200.0)));
  // Behind the pair (a time before the earlier record).
  time_stamp = 50;
  const std::string m = abort_message([] { talvex::step_history_values(1); });
  EXPECT_TRUE(begins_with(m, "STEP: rat out in elev2D.th:")) << m;
}

TEST_F(StepHistories, AShortOrMalformedHistoryEndsTheRunNamingFileAndRecord) {
  struct Case {
    const char* name;
    std::function<void()> files;  // beside "bctides.in" with elevation type
    int iettype_;
    const char* message;
  };
  const Case cases[] = {
      {"text file ends", [] { write_file("elev.th", "0. 1.\n100. 2.\n"); }, 1,
       "STEP: end of file in record 3 of \"elev.th\", line 2"},
      {"text record cut short", [] { write_file("elev.th", "0. 1.\n100. 2.\n200.\n"); }, 1,
       "STEP: end of file in record 3 of \"elev.th\", line 3"},
      {"malformed value", [] { write_file("elev.th", "0. 1.\n100. 2.\n200. 2..5\n"); }, 1,
       "STEP: bad value in record 3 of \"elev.th\", line 3"},
      {"binary file ends", [] { binary_history("elev2D.th", 2, 100, 2, 1); }, 4,
       "STEP: \"elev2D.th\" ends before record 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    talvex::test::ScratchDir own("step_histories_short");
    boundary_state();
    write_file("bctides.in", std::string(kStart) + "3 0 0 0 0 0\n2 " +
                                 std::to_string(c.iettype_) + " 0 0 0 0\n");
    c.files();
    ASSERT_NO_THROW(talvex::init_boundary_conditions());
    time_stamp = 100;
    EXPECT_NO_THROW(talvex::step_history_values(2));
    time_stamp = 150;
    EXPECT_EQ(abort_message([] { talvex::step_history_values(3); }), c.message);
  }
}

// --- Sources and sinks -------------------------------------------------------------

class StepSources : public ::testing::Test {
 protected:
  talvex::test::ScratchDir dir{"step_sources"};
  /// Three global elements: 1 and 2 held here (local 2 and 1), 3 elsewhere;
  /// two tracers.
  void SetUp() override {
    fio::reset_units();
    dt = 100, ne_global = 3, nea = 2, ntracers = 2, if_source = 1;
    iegl.allocate(3);
    iegl(1) = llist_type{talvex_msgp::myrank, 2, nullptr};
    iegl(2) = llist_type{talvex_msgp::myrank, 1, nullptr};
    iegl(3) = llist_type{talvex_msgp::myrank + 1, 1, nullptr};
    vsource.allocate(nea), msource.allocate(ntracers, nea);
    ramp_ss = 1;
    // No boundary history in use.
    nettype = nfltype = nettype2 = nfltype2 = 0;
    ntrtype1 = 0, nnode_tr2 = 0;
  }
};

TEST_F(StepSources, SourcesOfAnElementAddUpAndMixByVolumeAndSinksAddUp) {
  // Sources in elements 1, 1, 3; sinks in elements 1 and 2.  The bottom
  // prism (level 2) of element 1 holds 5 of tracer 2: the ambient value
  // that source 1 (-99) brings.
  nvrt = 2;
  idry_e.allocate(nea), kbe.allocate(nea), tr_el.allocate(ntracers, nvrt, nea);
  idry_e = 0, kbe = 1, tr_el = 0.0;
  tr_el(2, 2, 2) = 5;
  write_file("source_sink.in", "3\n1\n1\n3\n\n2\n1\n2\n");
  write_file("vsource.th", "0. 2. 3. 5.\n100. 2. 5. 5.\n200. 4. 7. 5.\n");
  write_file("vsink.th", "0. -1. -0.5\n100. -1. -1.5\n200. -1. -1.5\n");
  // Tracer 1 at sources 1..3, then tracer 2.
  write_file("msource.th", "0. 10. 20. 30. -99. 21. 31.\n100. 10. 40. 30. -99. 41. 31.\n"
                           "200. 10. 40. 30. -99. 41. 31.\n");
  talvex::init_sources_sinks();
  ramp_ss = 0.5;
  time_stamp = 50;  // halfway between the first two records
  talvex::step_history_values(1);
  // Element 1 (local 2): sources of 2 and 4 m3/s halfway, and a sink of -1.
  EXPECT_DOUBLE_EQ(vsource(2), (2.0 + 4.0 - 1.0) * 0.5);
  EXPECT_DOUBLE_EQ(vsource(1), -1.0 * 0.5);  // element 2: sink only
  // Concentrations mixed by volume: (2 * 10 + 4 * 30) / 6 and, with the
  // ambient 5 for source 1, (2 * 5 + 4 * 31) / 6.
  EXPECT_DOUBLE_EQ(msource(1, 2), 140.0 / 6);
  EXPECT_DOUBLE_EQ(msource(2, 2), 134.0 / 6);
  EXPECT_EQ(msource(1, 1), 0.0);
  EXPECT_EQ(msource(2, 1), 0.0);

  time_stamp = 150;  // reads the third record of all three files
  talvex::step_history_values(2);
  EXPECT_DOUBLE_EQ(vsource(2), (3.0 + 6.0 - 1.0) * 0.5);
  EXPECT_DOUBLE_EQ(vsource(1), -1.5 * 0.5);
  EXPECT_DOUBLE_EQ(msource(1, 2), (3 * 10.0 + 6 * 40.0) / 9);
}

TEST_F(StepSources, SourcesOfAmbientWaterInOneElement) {
  // Two sources in element 1 (local 2) of 1 and 3 m3/s.  Tracer 1: both
  // bring ambient water, so the prism keeps its value (-9999) as with one
  // such source.  Tracer 2: 10 from source 1 and ambient water from source
  // 2, with the element dry at this point of the step: the bottom-prism
  // value 4 still counts, (1 * 10 + 3 * 4) / 4.
  nvrt = 2;
  idry_e.allocate(nea), kbe.allocate(nea), tr_el.allocate(ntracers, nvrt, nea);
  idry_e = 0, kbe = 1, tr_el = 0.0;
  idry_e(2) = 1;
  tr_el(1, 2, 2) = 7, tr_el(2, 2, 2) = 4;
  write_file("source_sink.in", "2\n1\n1\n\n0\n");
  write_file("vsource.th", "0. 1. 3.\n100. 1. 3.\n200. 1. 3.\n");
  write_file("msource.th", "0. -99. -9999. 10. -9999.\n100. -99. -9999. 10. -9999.\n"
                           "200. -99. -9999. 10. -9999.\n");
  talvex::init_sources_sinks();
  time_stamp = 50;
  talvex::step_history_values(1);
  EXPECT_DOUBLE_EQ(vsource(2), 4.0);
  EXPECT_EQ(msource(1, 2), -9999.0);
  EXPECT_DOUBLE_EQ(msource(2, 2), 5.5);
}

TEST_F(StepSources, SinksWithoutSourcesAndTheSignChecks) {
  write_file("source_sink.in", "0\n\n1\n2\n");
  write_file("vsink.th", "0. -2.\n100. -2.\n200. 0.5\n");
  talvex::init_sources_sinks();
  time_stamp = 100;
  talvex::step_history_values(1);
  EXPECT_EQ(vsource(1), -2.0);
  EXPECT_EQ(vsource(2), 0.0);
  EXPECT_EQ(msource(1, 1), 0.0);
  time_stamp = 200;
  EXPECT_EQ(squeeze(abort_message([] { talvex::step_history_values(2); })),
            squeeze(fio::list_string("STEP: wrong vsink", 2, 1, -2.0, 0.5)));

  fio::reset_units();
  talvex::test::ScratchDir own("step_sources_negative");
  write_file("source_sink.in", "1\n3\n\n0\n");
  write_file("vsource.th", "0. 1.\n100. -1.\n");
  write_file("msource.th", "0. 1. 1.\n100. 1. 1.\n");
  talvex::init_sources_sinks();
  time_stamp = 100;
  EXPECT_EQ(squeeze(abort_message([] { talvex::step_history_values(1); })),
            squeeze(fio::list_string("STEP: wrong vsource", 1, 1, 1.0, -1.0)));
}

// --- Open-boundary side velocities by flow type -------------------------------------

/// One side (nodes 1 and 2) on global boundary 1 of two levels, its nodes at
/// positions 2 and 3 of that boundary (node 2 also first node of boundary 2),
/// outward normal (0.6, -0.8); no cross-section sums.
void one_boundary_side(int type) {
  nsa = ns = 1, npa = 2, nvrt = 2, nope_global = 2, mnond_global = 3;
  lflbc = false;
  ramp = 0.5;
  isbs.allocate(1), isidenode.allocate(2, 1), snx.allocate(1), sny.allocate(1);
  isbs(1) = 1, isidenode(1, 1) = 1, isidenode(2, 1) = 2, snx(1) = 0.6, sny(1) = -0.8;
  isbnd.allocate(talvex::Range{-2, 2}, 2);
  isbnd = 0;
  isbnd(1, 1) = 1, isbnd(-1, 1) = 2;
  isbnd(1, 2) = 2, isbnd(-1, 2) = 1, isbnd(2, 2) = 1, isbnd(-2, 2) = 3;
  iplg.allocate(2);
  iplg(1) = 11, iplg(2) = 12;
  ifltype.allocate(2), carea.allocate(2), clen.allocate(2), qthcon.allocate(2);
  ifltype = 0, carea = 0, qthcon = 0;
  ifltype(1) = type;
  uthnd.allocate(2, 3, 2), vthnd.allocate(2, 3, 2);
  uthnd = -99, vthnd = -99;
  uth.allocate(2, 1), vth.allocate(2, 1);
  uth = -99, vth = -99;
  nbfr = 1;
  amig.allocate(1), ff.allocate(1), face.allocate(1);
  amig(1) = 1.405e-4, ff(1) = 0.98, face(1) = 0.5;
  umo.allocate(2, 3, 1), ufa.allocate(2, 3, 1), vmo.allocate(2, 3, 1), vfa.allocate(2, 3, 1);
  umo = 0, ufa = 0, vmo = 0, vfa = 0;
  time_stamp = 1e6;  // many whole turns of the constituent
}

TEST(StepObc, EachFlowTypeGivesItsSideVelocities) {
  talvex::test::ScratchDir dir("step_obc");
  const double t = 1e6;
  struct Case {
    const char* name;
    int type;
    std::function<void()> set;
    double u[2], v[2];  // levels 1, 2
  };
  const double two_pi = 2 * 3.141592653589793;
  const double harmonic =
      0.5 * 0.98 * 1.5 *
      std::cos(1.405e-4 * t - two_pi * std::trunc(1.405e-4 * t / two_pi) + 0.5 - 0.25);
  const double tide_u =
      0.98 * (0.2 * std::cos(1.405e-4 * t + 0.5 - 0.1) + 0.3 * std::cos(1.405e-4 * t + 0.5 - 0.2));
  const Case cases[] = {
      {"discharge over the cross-section, ramped", 1, [] { qthcon(1) = -100, carea(1) = 50; },
       {-1 * 0.6, -1 * 0.6}, {0.8, 0.8}},
      {"harmonic normal speed", 3, [] { vmo(1, 1, 1) = 1.5, vfa(1, 1, 1) = 0.25; },
       {harmonic * 0.6, harmonic * 0.6}, {harmonic * -0.8, harmonic * -0.8}},
      {"Flather mean profile, not ramped", -1,
       [] { uthnd(1, 2, 1) = 1, uthnd(1, 3, 1) = 2, uthnd(2, 2, 1) = 3, uthnd(2, 3, 1) = 5; },
       {1.5 * 0.6, 4 * 0.6}, {1.5 * -0.8, 4 * -0.8}},
      {"velocity profiles, ramped components", 4,
       [] {
         for (int l = 1; l <= 2; ++l)
           for (int m = 2; m <= 3; ++m) uthnd(l, m, 1) = l + m, vthnd(l, m, 1) = -l * m;
       },
       {0.5 * 0.5 * 7, 0.5 * 0.5 * 9}, {0.5 * 0.5 * -5, 0.5 * 0.5 * -10}},
      {"velocity profiles with tides", 5,
       [] {
         for (int l = 1; l <= 2; ++l)
           for (int m = 2; m <= 3; ++m) uthnd(l, m, 1) = l + m, vthnd(l, m, 1) = -l * m;
         umo(1, 2, 1) = 0.2, ufa(1, 2, 1) = 0.1, umo(1, 3, 1) = 0.3, ufa(1, 3, 1) = 0.2;
       },
       {0.25 * 7 + tide_u * 0.25, 0.25 * 9 + tide_u * 0.25}, {0.25 * -5, 0.25 * -10}},
      {"no condition", 0, [] {}, {-99, -99}, {-99, -99}},
      {"stage-discharge: left to the later phases", -2, [] {}, {-99, -99}, {-99, -99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    one_boundary_side(c.type);
    c.set();
    talvex::step_obc_velocities(1);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_NEAR(uth(k, 1), c.u[k - 1], 1e-12) << k;
      EXPECT_NEAR(vth(k, 1), c.v[k - 1], 1e-12) << k;
    }
  }
}

TEST(StepObc, MissingValuesAndForeignNodesEndTheRun) {
  talvex::test::ScratchDir dir("step_obc_bad");
  struct Case {
    const char* name;
    int type;
    std::function<void()> set;
    std::string message;
  };
  const Case cases[] = {
      {"zero cross-section", 1, [] {}, fio::list_string("Dry bnd side 2", 1, 0.0)},
      {"Flather node without profile", -1, [] { uthnd(1, 2, 1) = 1; },
       fio::list_string("MAIN: Problem with Flather:", 11, 12)},
      {"velocity node not filled", -5, [] { uthnd = 1; }, "Wrong time series of vel."},
      {"node off the boundary", 1, [] { isbnd(1, 1) = 2, isbnd(-1, 1) = 3; },
       fio::list_string("Open bnd side has non-bnd node:", 1, 1, 11, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    one_boundary_side(c.type);
    c.set();
    EXPECT_EQ(squeeze(abort_message([] { talvex::step_obc_velocities(1); })), squeeze(c.message));
  }
}

// --- Wind ----------------------------------------------------------------------------

TEST(StepWind, DragCoefficientIsBoundedAndCalmGivesNoStress) {
  struct Case {
    double w, cd;
  };
  const double lo = static_cast<double>(0.000988f), hi = static_cast<double>(0.00376f);
  const Case cases[] = {
      {0, lo},
      {5, lo},  // 0.000925 by the formula
      {10, 0.001 * (static_cast<double>(0.61f) + static_cast<double>(0.063f) * 10)},
      {60, hi},
      {NAN, lo}};
  for (const auto& c : cases) EXPECT_EQ(talvex::wind_drag_coefficient(c.w), c.cd) << c.w;
  EXPECT_NEAR(talvex::wind_drag_coefficient(10), 0.00124, 1e-9);
}

/// Two nodes, atmospheric arrays of the state, wind records 100 s apart.
void wind_state(int nws_) {
  fio::reset_units();
  npa = 2, nws = nws_, wtiminc = 100, dt = 50, ihconsv = 0, iwind_form = 0, rampwind = 1;
  for (auto* a : {&windx1, &windy1, &windx2, &windy2, &windx, &windy, &pr, &pr1, &pr2, &airt1,
                  &airt2, &shum1, &shum2, &sflux, &fluxsu, &fluxlu, &hradu, &hradd, &tauxz,
                  &tauyz, &windfactor}) {
    a->allocate(npa);
    *a = 0;
  }
  tau.allocate(2, npa);
  idry.allocate(npa);
  idry = 0;
  windfactor = 1;
  wtime1 = wtime2 = 0;
}

TEST(StepWind, UniformWindRollsWhenTheTimeReachesTheLaterRecord) {
  talvex::test::ScratchDir dir("step_wind");
  wind_state(1);
  write_file("wind.th", "0. 0. 0.\n100. 10. 0.\n200. 0. 60.\n300. 0. 0.\n");
  talvex::first_forcing_records();  // set-up reads the first pair
  windfactor(2) = 0.5;
  const double k = static_cast<double>(0.001293f);
  struct Step {
    int it;
    double u, v;  // wind of node 1
  };
  for (const Step s : {Step{1, 5, 0}, {2, 10, 0}, {3, 5, 30}, {4, 0, 60}}) {
    SCOPED_TRACE(s.it);
    set_time(s.it);
    talvex::step_atmospheric_forcing(s.it);
    EXPECT_DOUBLE_EQ(windx(1), s.u);
    EXPECT_DOUBLE_EQ(windy(1), s.v);
    EXPECT_DOUBLE_EQ(windx(2), s.u * 0.5);
    const double w = std::hypot(s.u, s.v);
    EXPECT_DOUBLE_EQ(tau(1, 1), k * talvex::wind_drag_coefficient(w) * w * s.u);
    EXPECT_DOUBLE_EQ(tau(2, 1), k * talvex::wind_drag_coefficient(w) * w * s.v);
  }
  // At t = 200 = wtime2 the pair rolled with fraction 0.
  EXPECT_EQ(wtime1, 200.0);
  EXPECT_EQ(wtime2, 300.0);

  // The file ends: named with its record.
  set_time(7);  // t = 350 >= 300: record 5 is missing
  EXPECT_EQ(abort_message([] { talvex::step_atmospheric_forcing(7); }),
            "STEP: end of file in record 5 of \"wind.th\", line 4");
}

TEST(StepWind, HeatModelStressIsScaledByTheFactorSquaredAndZeroWhenDry) {
  talvex::test::ScratchDir dir("step_wind_heat");
  wind_state(2);
  ihconsv = 1, rampwind = 0.8;
  tauxz = 2, tauyz = -4;
  windfactor(1) = 0.5;
  idry(2) = 1;
  fluxsu = 1, fluxlu = 2, hradu = 10, hradd = 4;
  set_time(2);  // t = 100: the pair rolls, the heat flux is completed
  talvex::step_atmospheric_forcing(2);
  EXPECT_DOUBLE_EQ(tau(1, 1), -0.25 * 2 / 1000 * 0.8);
  EXPECT_DOUBLE_EQ(tau(2, 1), 0.25 * 4 / 1000 * 0.8);
  EXPECT_EQ(tau(1, 2), 0.0);
  EXPECT_EQ(tau(2, 2), 0.0);
  EXPECT_EQ(sflux(1), -1.0 - 2.0 - 6.0);
  // The form -1 takes the drag law instead.
  iwind_form = -1;
  talvex::step_atmospheric_forcing(2);
  EXPECT_EQ(tau(1, 1), 0.0);  // no wind
}

TEST(StepWind, GridWindKeepsTheRowsOfTheNodesHeld) {
  talvex::test::ScratchDir dir("step_wind_grid");
  wind_state(4);
  // Global node 1 is local node 2, global 3 local node 1, global 2 elsewhere.
  np_global = 3;
  ipgl.allocate(3);
  ipgl(1) = llist_type{talvex_msgp::myrank, 2, nullptr};
  ipgl(2) = llist_type{talvex_msgp::myrank + 1, 1, nullptr};
  ipgl(3) = llist_type{talvex_msgp::myrank, 1, nullptr};
  wind_uvp.deallocate();
  // Per record: time, u of nodes 1..3, v of nodes 1..3, pressure of 1..3
  // (the record runs over two lines).
  write_file("wind.th",
             "0. 1. 2. 3. 4. 5.\n6. 1e5 2e5 3e5\n"
             "100. 11. 12. 13. 14. 15. 16. 1.1e5 2.1e5 3.1e5\n"
             "200. 21. 22. 23. 24. 25. 26. 1.2e5 2.2e5 3.2e5\n");
  talvex::first_forcing_records();
  set_time(3);  // t = 150: the pair (100, 200), halfway
  talvex::step_atmospheric_forcing(3);
  talvex::step_atmospheric_forcing(3);  // no second read in the same time
  EXPECT_DOUBLE_EQ(windx(2), 16.0);
  EXPECT_DOUBLE_EQ(windy(2), 19.0);
  EXPECT_DOUBLE_EQ(pr(2), 1.15e5);
  EXPECT_DOUBLE_EQ(windx(1), 18.0);
  EXPECT_DOUBLE_EQ(windy(1), 21.0);
  EXPECT_DOUBLE_EQ(pr(1), 3.15e5);
}

TEST(StepWind, HeatFluxRecordIsReadEveryStep) {
  talvex::test::ScratchDir dir("step_wind_sflux");
  wind_state(3);
  write_file("sflux.th", "time flux radiation\n0. 10. 100.\n50. 20. 200.\n100. 30. 300.\n");
  talvex::first_forcing_records();
  for (int it = 1; it <= 2; ++it) {
    set_time(it);
    talvex::step_atmospheric_forcing(it);
    EXPECT_EQ(fluxsu00, 10.0 * (it + 1));
    EXPECT_EQ(srad00, 100.0 * (it + 1));
  }
  set_time(3);
  EXPECT_EQ(abort_message([] { talvex::step_atmospheric_forcing(3); }),
            "STEP: end of file in record 4 of \"sflux.th\", line 4");
}

}  // namespace
