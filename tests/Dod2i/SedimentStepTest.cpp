//===-- tests/Dod2i/SedimentStepTest.cpp - the sediment steps ---------*- C++ -*-===//
/// \file
/// \brief One process: still water moves no bed; a uniform flow over a flat
/// bed moves none either; a discharge over a bump erodes upstream of the
/// crest and deposits downstream; a closed basin keeps its sediment; the
/// transport ramp; the filter periods; the depth checks of both
/// single-class methods; the smoothing of the transport velocities; node
/// rates in mass or volume units; side gradients of the element method;
/// the multi-class step (equal classes give the single-class result,
/// fractions stay proper, the layer stack, its refusals, sediment dumping).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i.h"
#include "Dod2i/dod2i_main.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/sediment_step.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace d = dod2i_mod;

constexpr int kNx = 20, kNy = 4;

/// The plain single-class input: full transport from step 0, no smoothing,
/// no diffusion, the drag of the nodes.
SedimentInput plain(int imeth, int itrans = 1) {
  SedimentInput in;
  in.set("IMETH", std::to_string(imeth)).set("ITRANS", std::to_string(itrans));
  in.set("ISKIP", "0").set("QRAMP", "0").set("UFILTER", "0").set("DIFFAC", "0");
  in.set("TRANSFAC", "1").set("IDRAG", "1");
  return in;
}

/// Three classes in three layers, fractions 0.2, 0.3, 0.5.
SedimentInput three_classes(double d1, double d2, double d3) {
  SedimentInput in = plain(1);
  in.set("NBCLASS", "3").set("NBLAYER", "3").set("D50_1", std::to_string(d1));
  in.set("D50_2", std::to_string(d2)).set("D50_3", std::to_string(d3));
  in.set("F_1", "0.2").set("F_2", "0.3").set("F_3", "0.5").set("MORPH_FAC", "1");
  in.set("H_TOP", "0.1").set("H_INF", "0.5").set("H_LIM_MIN", "0.05").set("H_LIM_MAX", "1.0");
  return in;
}

std::vector<int> all_mine(const GlobalTables& t) { return std::vector<int>(t.ne, 0); }

void run_step(int it) {
  g::time_stamp = it * g::dt;
  if (d::nb_class > 1) dod2i_main_mcml(it);
  else dod2i_main(it);
}

class SedimentStep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<ScratchDir>("sediment_step");
    channel_ = build_tables(sediment_channel(kNx, kNy, false));
    basin_ = build_tables(sediment_channel(kNx, kNy, true));
  }
  void TearDown() override { dod2i_mcml_reset(); }
  std::unique_ptr<ScratchDir> dir_;
  GlobalTables channel_, basin_;
};

TEST_F(SedimentStep, StillWaterMovesNoBed) {
  for (int imeth : {1, 2})
    for (int itrans = 1; itrans <= 5; ++itrans) {
      SCOPED_TRACE(testing::Message() << "imeth " << imeth << " itrans " << itrans);
      SedimentInput in = plain(imeth, itrans);
      in.set("DIFFAC", "0.5").set("IDRAG", "2");
      sediment_state(channel_, all_mine(channel_), in, bump_depth,
                     [](double, double, double) { return std::array<double, 2>{0, 0}; });
      run_step(1);
      for (int ip = 1; ip <= g::npa; ++ip) {
        ASSERT_EQ(g::dp(ip), bump_depth(g::xnd(ip), 0)) << ip;
        ASSERT_EQ(d::qtot(ip, 1), 0);
      }
    }
}

TEST_F(SedimentStep, UniformFlowOverFlatBedMovesNoBed) {
  // Along a channel, between open ends: no divergence anywhere.
  for (int imeth : {1, 2})
    for (int itrans : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "imeth " << imeth << " itrans " << itrans);
      sediment_state(channel_, all_mine(channel_), plain(imeth, itrans),
                     [](double, double) { return 5.0; },
                     [](double, double, double) { return std::array<double, 2>{0.8, 0}; });
      run_step(1);
      double qmax = 0;
      for (int ip = 1; ip <= g::npa; ++ip) {
        EXPECT_NEAR(g::dp(ip), 5.0, 1e-12) << g::xnd(ip) << " " << g::ynd(ip);
        qmax = std::max(qmax, std::fabs(d::qtot(ip, 1)));
      }
      EXPECT_GT(qmax, 0);  // there is transport, it just balances
    }
}

TEST_F(SedimentStep, BumpErodesUpstreamAndFillsDownstream) {
  for (int imeth : {1, 2}) {
    SCOPED_TRACE(imeth);
    sediment_state(channel_, all_mine(channel_), plain(imeth), bump_depth, discharge_flow);
    run_step(1);
    for (double y : {10.0, 20.0, 30.0}) {
      const int up = resident_node_at(70, y), down = resident_node_at(130, y);
      EXPECT_GT(g::dp(up), bump_depth(70, y)) << y;      // deeper: eroded
      EXPECT_LT(g::dp(down), bump_depth(130, y)) << y;   // shallower: filled
    }
  }
}

TEST_F(SedimentStep, ClosedBasinKeepsItsSediment) {
  struct Case {
    const char* name;
    SedimentInput in;
  };
  SedimentInput smooth = plain(1);
  smooth.set("UFILTER", "2").set("QFILTER", "1").set("DIFFAC", "0.5");
  const Case cases[] = {{"node", plain(1)},
                        {"node, smoothed", smooth},
                        {"element", plain(2)},
                        {"classes", three_classes(0.0002, 0.0005, 0.001)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sediment_state(basin_, all_mine(basin_), c.in, bump_depth, discharge_flow, true);
    double net = 0, moved = 0;
    for (int it = 1; it <= 3; ++it) {
      std::vector<double> before(g::dp.begin(), g::dp.end());
      run_step(it);
      for (int ip = 1; ip <= g::np; ++ip) {
        net += d::vc_area(ip) * (g::dp(ip) - before[ip - 1]);
        moved += d::vc_area(ip) * std::fabs(g::dp(ip) - before[ip - 1]);
      }
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(std::fabs(net), 1e-10 * moved);
  }
}

TEST_F(SedimentStep, TransportVelocityIsTheColumnMean) {
  // Three levels with friction: no slip at the bed, U in the two levels
  // above it (at half depth and at the surface), so the column mean is
  // (U/2 h/2 + U h/2) / h = 3U/4.  The bed moves as under a one-layer
  // column of 3U/4, by both single-class methods and with several classes.
  for (int imeth : {1, 2, 3}) {
    SCOPED_TRACE(imeth);
    const SedimentInput in = imeth == 3 ? three_classes(0.0003, 0.0003, 0.0003) : plain(imeth);
    sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
    run_step(1);
    const auto one_layer = held_depths();
    sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
    g::nvrt = 3;
    g::zs.allocate(3, g::nsa), g::su2.allocate(3, g::nsa), g::sv2.allocate(3, g::nsa);
    for (int is = 1; is <= g::nsa; ++is) {
      const double h = 0.5 * (g::dp(g::isidenode(1, is)) + g::dp(g::isidenode(2, is)));
      g::zs(1, is) = -h, g::zs(2, is) = -h / 2, g::zs(3, is) = 0;
      const double u = discharge_flow(0, 0, h)[0] / 0.75;
      g::su2(1, is) = 0, g::su2(2, is) = u, g::su2(3, is) = u;
      g::sv2(1, is) = g::sv2(2, is) = g::sv2(3, is) = 0;
    }
    run_step(1);
    double moved = 0;
    for (const auto& [gn, v] : held_depths()) {
      const double base = bump_depth(g::xnd(gn), 0);
      ASSERT_NEAR(v - base, one_layer.at(gn) - base, 1e-9 * std::fabs(one_layer.at(gn) - base) + 1e-15)
          << gn;
      moved = std::max(moved, std::fabs(v - base));
    }
    EXPECT_GT(moved, 1e-6);
    if (imeth != 2) {
      EXPECT_GT(d::u2_tmp(resident_node_at(70, 20)), 1.0);  // 5/h at h about 5 m
    }
  }
}

TEST_F(SedimentStep, TransportRamp) {
  struct Case {
    int it, iskip, qramp;
    bool from_zero;
    double r;
  };
  const Case cases[] = {
      {4, 5, 3600, false, 0},   {5, 5, 3600, false, 0},   {5, 5, 0, false, 1},
      {41, 5, 3600, false, std::tanh(2.0 * 36 * 100 / 3600)}, {9, 10, 0, false, 0},
      {1, 100, 3600, true, std::tanh(2.0 * 100 / 3600)},      {0, 100, 3600, true, 0}};
  sediment_state(channel_, all_mine(channel_), plain(1), bump_depth, discharge_flow);
  for (const auto& c : cases) {
    d::iskip = c.iskip, d::qramp = c.qramp;
    EXPECT_DOUBLE_EQ(dod2i_ramp(c.it, c.from_zero), c.r) << c.it << " " << c.iskip;
  }

  // ISKIP = 10, QRAMP = 0: no transport before step 10, full transport at
  // step 10, the first bed change at step 11.
  SedimentInput in = plain(1);
  in.set("ISKIP", "10");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
  run_step(9);
  for (int ie = 1; ie <= g::nea; ++ie) ASSERT_EQ(d::qtot_e(ie, 1), 0);
  run_step(10);
  const int up = resident_node_at(70, 20);
  EXPECT_GT(std::fabs(d::qtot_e(1, 1)), 0);
  EXPECT_EQ(g::dp(up), bump_depth(70, 20));
  run_step(11);
  EXPECT_GT(g::dp(up), bump_depth(70, 20));

  // The element method ignores ISKIP: its ramp counts from step 0.
  std::vector<double> full;
  for (int qramp : {0, 3600}) {
    SedimentInput el = plain(2);
    el.set("ISKIP", "100").set("QRAMP", std::to_string(qramp));
    sediment_state(channel_, all_mine(channel_), el, bump_depth, discharge_flow);
    run_step(1);
    if (qramp == 0) {
      full.assign(d::qtot_s.begin(), d::qtot_s.end());
      EXPECT_GT(g::dp(up), bump_depth(70, 20));
    } else {
      for (int is = 1; is <= g::nsa; ++is)
        ASSERT_NEAR(d::qtot_s(is, 1), full[is - 1] * std::tanh(2.0 * 100 / 3600), 1e-18);
    }
  }
}

TEST_F(SedimentStep, BathymetryFilterPeriod) {
  // The node method filters every DTDOD2I x NSKIP steps after a bed update
  // (never with DTDOD2I = 0, whose step-averaged rate stays 0); the element
  // method every NSKIP steps, also without bed update.
  struct Case {
    int imeth, imorpho, dtdod2i, nskip;
    std::vector<int> filtered;
  };
  // A period of 2 x 2147483647 steps is reached by no step (in 4 bytes the
  // product would be -2, a period of 2 steps).
  const Case cases[] = {{1, 1, 3, 2, {6, 12}}, {1, 1, 0, 2, {}}, {2, 0, 1, 5, {5, 10}},
                        {1, 1, 2, 2147483647, {}}};
  for (const auto& c : cases) {
    SedimentInput in = plain(c.imeth);
    in.set("IFILT", "1").set("IMORPHO", std::to_string(c.imorpho));
    in.set("DTDOD2I", std::to_string(c.dtdod2i)).set("NSKIP", std::to_string(c.nskip));
    sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
    std::vector<int> filtered;
    for (int it = 1; it <= 12; ++it) {
      if (fio::is_open(16)) fio::close(16);
      fio::open(16, "mirror.out", fio::Status::Replace);
      run_step(it);
      fio::close(16);
      if (read_file("mirror.out").find("done filtering new bathy") != std::string::npos)
        filtered.push_back(it);
    }
    EXPECT_EQ(filtered, c.filtered) << c.imeth << " " << c.dtdod2i;
    if (c.dtdod2i == 0) { EXPECT_EQ(d::qav(resident_node_at(70, 20), 1), 0); }
  }
}

TEST_F(SedimentStep, DepthThatIsNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto still = [](double, double, double) { return std::array<double, 2>{0, 0}; };
  // The node method stops, also without bed update, after two lines.
  SedimentInput in = plain(1);
  in.set("IMORPHO", "0");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  fio::open(12, "warnings", fio::Status::Replace);
  const int bad = resident_node_at(50, 20);
  g::dp(bad) = nan;
  EXPECT_EQ(abort_message([] { run_step(7); }), "Dod2i: depth is NaN");
  fio::close(12);
  std::string w = read_file("warnings");
  EXPECT_NE(w.find("Warning (2) for it: 7"), std::string::npos) << w;
  EXPECT_NE(w.find("and node:  " + std::to_string(g::iplg(bad)) + "\n"), std::string::npos) << w;
  EXPECT_NE(w.find("dp = "), std::string::npos);

  // The element method stops too, after the two lines of the first such
  // node.
  in.set("IMETH", "2");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  fio::open(12, "warnings", fio::Status::Replace);
  for (double x : {30, 60, 90}) g::dp(resident_node_at(x, 10)) = nan;
  EXPECT_EQ(abort_message([] { run_step(3); }), "Dod2i: depth is NaN");
  fio::close(12);
  w = read_file("warnings");
  int lines = 0;
  for (char ch : w) lines += ch == '\n';
  EXPECT_EQ(lines, 2) << w;
  EXPECT_NE(w.find("Warning (2) for it: 3"), std::string::npos) << w;
}

TEST_F(SedimentStep, NodeRatesAndVelocities) {
  // The same volume rates on a uniform flow: mass rates (times 2650) from
  // the node method, volume rates from the element method.
  auto flow = [](double, double, double) { return std::array<double, 2>{0.6, -0.3}; };
  auto flat = [](double, double) { return 4.0; };
  sediment_state(channel_, all_mine(channel_), plain(2, 3), flat, flow);
  run_step(1);
  const int ip = resident_node_at(100, 20);
  const double qv = d::qtot(ip, 1);
  EXPECT_GT(std::fabs(qv), 0);
  sediment_state(channel_, all_mine(channel_), plain(1, 3), flat, flow);
  run_step(1);
  EXPECT_NEAR(d::qtot(ip, 1), 2650 * qv, 1e-12 * 2650 * std::fabs(qv));
  EXPECT_NEAR(d::qav(ip, 1), d::qtot(ip, 1), 1e-12 * std::fabs(qv) * 2650);
  EXPECT_DOUBLE_EQ(d::u2_tmp(ip), 0.6);
  EXPECT_DOUBLE_EQ(d::v2_tmp(ip), -0.3);
  EXPECT_DOUBLE_EQ(d::cdsed(ip), 0.0025);
}

TEST_F(SedimentStep, SideGradientsOfTheElementMethod) {
  // A curved bed: a boundary side takes its element's gradient, an interior
  // side the mean of its two elements'.
  auto curved = [](double x, double y) { return 5 + 0.001 * x * x + 0.002 * x * y; };
  sediment_state(channel_, all_mine(channel_), plain(2), curved,
                 [](double, double, double) { return std::array<double, 2>{0, 0}; });
  run_step(1);
  auto grad = [](int e, int c) {
    double s = 0;
    for (int j = 1; j <= 3; ++j) s += g::dp(g::elnode(j, e)) * g::dldxy(j, c, e);
    return s;
  };
  int boundary = 0, interior = 0;
  for (int is = 1; is <= g::ns; ++is)
    for (int c = 1; c <= 2; ++c) {
      const int e1 = g::isdel(1, is), e2 = g::isdel(2, is);
      const double expect = e2 == 0 ? grad(e1, c) : 0.5 * (grad(e1, c) + grad(e2, c));
      ASSERT_NEAR(d::dpdxy_s(is, c), expect, 1e-13) << is;
      (e2 == 0 ? boundary : interior) += 1;
    }
  EXPECT_GT(boundary, 0);
  EXPECT_GT(interior, 0);
}

TEST_F(SedimentStep, VelocitySmoothing) {
  sediment_state(channel_, all_mine(channel_), plain(1), bump_depth,
                 [](double, double, double) { return std::array<double, 2>{0, 0}; });
  FArray1<double> u(g::nsa), v(g::nsa);
  // A uniform field on a wet grid stays as it is.
  d::ufilter = 3;
  u = 0.7, v = -0.2;
  dod2i_smooth_velocities(u, v, 0.125, nullptr);
  for (int is = 1; is <= g::nsa; ++is) ASSERT_DOUBLE_EQ(u(is), 0.7) << is;
  // One pass over a spike on the interior side at (105, 25): half of it
  // stays (node method) or none (multi-class step, mean of the
  // neighbours); each of its four neighbours gets an eighth or a quarter.
  // A side that is skipped (a structure side) keeps its value.
  int spike = 0;
  for (int is = 1; is <= g::ns; ++is)
    if (g::xcj(is) == 105 && g::ycj(is) == 25) spike = is;
  ASSERT_GT(spike, 0);
  struct Case {
    double coef;
    bool skipped;
    double self, neighbour;
  };
  FArray1<bool> skip(g::nsa);
  for (const Case c : {Case{0.125, false, 0.5, 0.125}, Case{0.25, false, 0, 0.25},
                       Case{0.25, true, 1, 0.25}}) {
    d::ufilter = 1;
    u = 0, v = 0;
    u(spike) = 1;
    skip = false;
    skip(spike) = c.skipped;
    dod2i_smooth_velocities(u, v, c.coef, &skip);
    EXPECT_DOUBLE_EQ(u(spike), c.self) << c.coef;
    for (int j = 1; j <= 4; ++j) EXPECT_DOUBLE_EQ(u(g::isidenei2(j, spike)), c.neighbour);
    double rest = 0;
    for (int is = 1; is <= g::nsa; ++is) rest += std::fabs(u(is)) + std::fabs(v(is));
    EXPECT_DOUBLE_EQ(rest, c.self + 4 * c.neighbour);
  }
  // The sides of a dry element with a wet neighbour enter the stencil as 0
  // (the spike side and the two other sides of that element): being wet
  // themselves they are smoothed from there, 0 + (1 + 1) / 8.
  u = 1, v = 0;
  g::idry_e(g::isdel(1, spike)) = 1;
  dod2i_smooth_velocities(u, v, 0.125, nullptr);
  EXPECT_DOUBLE_EQ(u(spike), 0.25);
}

// ---- Several classes ---------------------------------------------------------

TEST_F(SedimentStep, EqualClassesGiveTheSingleClassStep) {
  // Each class carries its share of the load, so three classes of one size
  // move the bed as one class; the morphological factor scales the change.
  sediment_state(channel_, all_mine(channel_), plain(1), bump_depth, discharge_flow);
  run_step(1);
  const auto one = held_depths();
  std::vector<double> q1(d::qtot_e.begin(), d::qtot_e.end());
  for (double fac : {1.0, 10.0}) {
    SCOPED_TRACE(fac);
    SedimentInput in = three_classes(0.0003, 0.0003, 0.0003);
    in.set("MORPH_FAC", std::to_string(fac));
    sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
    run_step(1);
    for (std::size_t i = 0; i < q1.size(); ++i)
      ASSERT_NEAR(d::qtot_e.data()[i], q1[i], 1e-12 * std::fabs(q1[i]) + 1e-20);
    for (const auto& [gn, v] : held_depths()) {
      const double base = bump_depth(g::xnd(gn), 0);
      ASSERT_NEAR(v - base, fac * (one.at(gn) - base), 1e-9 * std::fabs(one.at(gn) - base) + 1e-13)
          << gn;
    }
    // Equal sizes: the mixture keeps its fractions.
    for (int ip = 1; ip <= g::npa; ++ip) ASSERT_NEAR(d::f_class(ip, 2, 1), 0.3, 1e-12);
  }
}

TEST_F(SedimentStep, FractionsStayProper) {
  SedimentInput in = three_classes(0.0002, 0.0005, 0.001);
  in.set("MORPH_FAC", "20");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
  for (int it = 1; it <= 5; ++it) run_step(it);
  double change = 0;
  for (int ip = 1; ip <= g::npa; ++ip)
    for (int l = 1; l <= 3; ++l) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) {
        const double f = d::f_class(ip, k, l);
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 1);
        s += f;
      }
      ASSERT_NEAR(s, 1, 1e-12) << ip << " " << l;
      ASSERT_GE(d::d50moy(ip, l), 0.0002 * (1 - 1e-12));
      ASSERT_LE(d::d50moy(ip, l), 0.001 * (1 + 1e-12));
      ASSERT_DOUBLE_EQ(d::d90moy(ip, l), 2.5 * d::d50moy(ip, l));
      change = std::max(change, std::fabs(d::f_class(ip, 1, 1) - 0.2));
    }
  EXPECT_GT(change, 1e-4);  // the bed sorted itself
  for (int ip = 1; ip <= g::npa; ++ip) {
    EXPECT_GE(d::h2(ip), 0.05);
    EXPECT_LE(d::h2(ip), 1.0);
  }
}

TEST_F(SedimentStep, MultiClassSideOfNoDepth) {
  // (The combinations the multi-class step cannot run are refused with the
  // inputs, SedimentParamsTest.)
  SedimentInput in = three_classes(0.0002, 0.0005, 0.001);
  sediment_state(channel_, all_mine(channel_), in, bump_depth, discharge_flow);
  g::zs(2, 5) = g::zs(1, 5);  // a wet side of no depth
  const std::string msg = abort_message([] { run_step(1); });
  EXPECT_TRUE(begins_with(msg, "DOD2I: htot<=0")) << msg;
}

TEST_F(SedimentStep, LayerStack) {
  // One node, two classes: (active, layer 2, layer 3, layer 4) fractions of
  // class 1, h_top 0.1, h_inf 0.5, layer 2 kept in [0.05, 1].
  g::iplg.allocate(1);
  g::iplg(1) = 7;
  d::nb_class = 2, d::h_top = 0.1, d::h_inf = 0.5, d::h_lim_min = 0.05, d::h_lim_max = 1.0;
  d::d50.allocate(2);
  d::d50(1) = 0.0002, d::d50(2) = 0.0008;
  auto start = [](int layers, double h2, std::vector<double> f1) {
    d::nb_layer = layers;
    d::f_class.allocate(1, 2, layers);
    d::d50moy.allocate(1, layers), d::d90moy.allocate(1, layers), d::h2.allocate(1);
    for (int l = 1; l <= layers; ++l) d::f_class(1, 1, l) = f1[l - 1], d::f_class(1, 2, l) = 1 - f1[l - 1];
    d::h2(1) = h2;
  };
  // Erosion of 0.01 m of class 1: the active layer takes 0.01 m of layer 2;
  // layer 2 falls below 0.05 m and absorbs layer 3; layer 4 moves up.
  start(4, 0.055, {0.5, 0.2, 0.9, 0.4});
  const double eroded[2] = {0.01, 0};
  dod2i_bed_layers(1, eroded);
  EXPECT_NEAR(d::f_class(1, 1, 1), 0.42, 1e-14);
  EXPECT_NEAR(d::f_class(1, 2, 1), 0.58, 1e-14);
  EXPECT_NEAR(d::h2(1), 0.545, 1e-14);
  EXPECT_NEAR(d::f_class(1, 1, 2), (0.5 * 0.9 + 0.045 * 0.2) / 0.545, 1e-14);
  EXPECT_NEAR(d::f_class(1, 1, 3), 0.4, 1e-14);
  EXPECT_NEAR(d::f_class(1, 1, 4), 0.4, 1e-14);
  EXPECT_NEAR(d::d50moy(1, 1), std::pow(0.0002, 0.42) * std::pow(0.0008, 0.58), 1e-16);

  // Deposition of 0.03 m brings layer 2 above 1 m: h_inf splits off below
  // it and takes its mixture; with two layers the split-off material leaves.
  for (int layers : {3, 2}) {
    start(layers, 0.98, {0.5, 0.2, 0.9});
    const double laid[2] = {-0.01, -0.02};
    dod2i_bed_layers(1, laid);
    const double f2 = (0.98 * 0.2 + 0.45 * 0.03) / 1.01;
    EXPECT_NEAR(d::f_class(1, 1, 1), 0.45, 1e-14) << layers;
    EXPECT_NEAR(d::f_class(1, 1, 2), f2, 1e-14);
    EXPECT_NEAR(d::h2(1), 0.51, 1e-14);
    if (layers == 3) { EXPECT_NEAR(d::f_class(1, 1, 3), f2, 1e-14); }
  }

  // A layer whose fractions sum to exactly 1 is left as it is; one that
  // sums to 1.25 is rescaled.
  start(3, 0.5, {0.3, 0.7, 0.1});
  d::f_class(1, 2, 3) = 1.15;
  const double none[2] = {0, 0};
  dod2i_bed_layers(1, none);
  EXPECT_EQ(d::f_class(1, 1, 1), 0.3);
  EXPECT_DOUBLE_EQ(d::f_class(1, 2, 3), 1.15 / 1.25);

  // Failures.
  start(3, 0.5, {0.5, 0.5, 0.5});
  const double deep[2] = {0.03, 0.03}, high[2] = {-0.6, -0.5};
  EXPECT_TRUE(begins_with(abort_message([&] { dod2i_bed_layers(1, deep); }),
                          "negative thickness for layer #2: need to increase h_lim_min"));
  EXPECT_TRUE(begins_with(abort_message([&] { dod2i_bed_layers(1, high); }),
                          "layer #2 thickness too large: need to increase h_lim_max"));
  d::f_class(1, 1, 3) = 0, d::f_class(1, 2, 3) = 0;
  const std::string msg = abort_message([&] { dod2i_bed_layers(1, none); });
  EXPECT_TRUE(begins_with(msg, "DOD2I: all eroded;")) << msg;
  EXPECT_NE(msg.find(" 3 "), std::string::npos) << msg;
  EXPECT_NE(msg.find(" 7"), std::string::npos) << msg;
  // Layer 2 too thin with nothing below it.
  start(2, 0.055, {0.5, 0.5});
  EXPECT_TRUE(begins_with(abort_message([&] { dod2i_bed_layers(1, eroded); }),
                          "DOD2I: layer 2 thinner than h_lim_min"));
}

TEST_F(SedimentStep, SedimentDumping) {
  // Records at 0 s (before the first step), 3600 s (step 36), 3650 s (met
  // by no step, so it stays pending) and 7200 s (never reached).
  write_file("sed_dump.in",
             "dumping\n0. 1\n5 100.\n3600.0 3\n1 50.  2 50. 1 25.\n3650. 1\n3 10.\n7200. 1\n4 10.\n");
  SedimentInput in = three_classes(0.0002, 0.0005, 0.001);
  in.set("ISED_DUMP", "1").set("IMORPHO", "0");
  auto still = [](double, double, double) { return std::array<double, 2>{0, 0}; };
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  const auto start = held_depths();
  // Element 1 gets 50 m^3 and 25 m^3, element 2 gets 50 m^3.  Each node of
  // a dumped element takes a third of the volume over its control volume,
  // a third of the area of the triangles (50 m^2 each) around it.
  std::map<int, double> expect = start, vc;
  for (const auto& el : channel_.def.elems)
    for (int n : el) vc[n] += 50.0 / 3;
  for (auto [gid, vol] : {std::pair{1, 50.0}, std::pair{2, 50.0}, std::pair{1, 25.0}})
    for (int n : channel_.def.elems[gid - 1]) expect[n] -= vol / 3 / vc[n];
  for (int it = 1; it <= 80; ++it) {
    run_step(it);
    const auto now = held_depths();
    for (const auto& [gn, v] : now) {
      ASSERT_NEAR(v, it < 36 ? start.at(gn) : expect.at(gn), 1e-12) << "step " << it << " node " << gn;
    }
  }
  EXPECT_EQ(d::ised_dump, 1);  // the 3650 s record is still pending
  // The bed rose by the 125 m^3 dumped.
  double raised = 0;
  for (const auto& [gn, v] : held_depths()) raised += vc[gn] * (start.at(gn) - v);
  EXPECT_NEAR(raised, 125.0, 1e-9);

  // A time or a volume that is not a finite number ends the run, naming
  // the file and the line.
  for (const char* text : {"dumping\n0. 1\n5 1.\nnan 1\n3 1.\n", "dumping\n100. 2\n3 1. 4 inf\n"}) {
    dod2i_mcml_reset();
    write_file("sed_dump.in", text);
    sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
    const std::string msg = abort_message([] { run_step(1); });
    EXPECT_TRUE(begins_with(msg, "sed_dump.in, line")) << msg;
    EXPECT_NE(msg.find(text[8] == '0' ? "line 4" : "line 3"), std::string::npos) << msg;
  }

  // A bad element number and a missing file end the run, naming the file.
  dod2i_mcml_reset();
  write_file("sed_dump.in", "dumping\n100. 1\n9999 1.\n");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  std::string msg = abort_message([] { run_step(1); });
  EXPECT_NE(msg.find("sed_dump.in"), std::string::npos) << msg;
  std::filesystem::remove("sed_dump.in");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  msg = abort_message([] { run_step(1); });
  EXPECT_NE(msg.find("sed_dump.in"), std::string::npos) << msg;
  // An exhausted file ends the dumping.
  write_file("sed_dump.in", "dumping\n50. 1\n1 1.\n");
  sediment_state(channel_, all_mine(channel_), in, bump_depth, still);
  run_step(1);
  EXPECT_EQ(d::ised_dump, 0);
}

}  // namespace
}  // namespace talvex::test
