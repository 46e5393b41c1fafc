//===-- tests/Hydro/TransportTest.cpp - explicit and implicit tracer transport -*- C++ -*-===//
/// \file
/// \brief Both transport routines in every scheme: a uniform tracer stays
/// uniform and the tracer budget of a closed box closes under a stirring
/// flow with diffusion and sources; a step carried along a channel or down
/// a column keeps its bounds, with the limited schemes sharper than the
/// upwind ones; vertical diffusion follows the decay of a cosine mode; dry
/// elements and clipping; the warning lines and the abort messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/transport_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
constexpr double kPi = 3.141592653589793;
const Scheme kAll[] = {kUpwind, kTvd, kImplicit, kImplicitUpwind};

void build(const GridDef& d, int nlev, double dt) {
  const GlobalTables t = build_tables(d);
  t.write_hgrid();
  build_tvd_grid(t, std::vector<int>(t.ne, 0), nlev);
  quiet_state(dt);
}

/// Prism centre height of element e, level k.
double zmid(int e, int k) { return (g::ze(k, e) + g::ze(k - 1, e)) / 2; }

// A closed box of 4 x 3 cells and 6 levels stirred by a two-gyre flow whose
// direction changes with the level, with vertical diffusion.
void stirred_box() {
  build(closed_box(4, 3), 6, 5.0);
  stream_flow([](double x, double y) { return 0.8 * std::sin(kPi * x / 4) * std::sin(kPi * y / 1.5); },
              [](int k) { return std::cos(0.9 * k) + 0.3; });
  g::dfh = 0.02;
}

class TransportSchemes : public ::testing::TestWithParam<Scheme> {
 protected:
  ScratchDir dir_{"transport"};
};

// A closed box stirred by a two-gyre flow whose direction changes with the
// level, with vertical and horizontal diffusion: tracer 1 starts uniform and
// stays so; tracer 2 starts as a step and gains exactly what its surface,
// bottom and volume sources put in.
TEST_P(TransportSchemes, UniformStaysUniformAndBudgetCloses) {
  const Scheme s = GetParam();
  stirred_box();
  g::ihdif = 1;
  g::hdif = 0.01;
  double source = 0;
  for (int e = 1; e <= g::ne; ++e) {
    for (int k = 1; k <= g::nvrt; ++k) {
      g::tr_el(1, k, e) = 3.5;
      g::tr_el(2, k, e) = g::xctr(e) + 0.3 * k < 2.6 ? 1.0 : 0.0;
      g::bdy_frc(2, k, e) = 1e-3 * e;
      if (k > 1) source += 1e-3 * e * g::area(e);  // prisms of 1 m
    }
    g::flx_sf(2, e) = 2e-3;
    g::flx_bt(2, e) = -1e-3 * (e % 3);
    source += (g::flx_sf(2, e) - g::flx_bt(2, e)) * g::area(e);
  }
  const double m0 = tracer_mass(2);
  double dif = 0;
  for (int it = 1; it <= 2; ++it) dif = std::max(dif, transport(s, it));

  double spread = 0;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) spread = std::max(spread, std::fabs(g::tr_el(1, k, e) - 3.5));
  EXPECT_LT(spread, 1e-12);
  EXPECT_NEAR(tracer_mass(2), m0 + 2 * g::dt * source, 1e-11 * m0);
  EXPECT_GT(dif, 0);
  EXPECT_LT(dif, 0.5);
  // One sub-step line per call, however many sub-steps the flow needs.
  EXPECT_EQ(warning_count("TVD-upwind dtb info:"), 2);
}

// The interior levels of every column move over the step (bed and surface
// stay), the water passing through them at -area x (level rise) / dt while
// the two-gyre flow stirs each layer: with the new levels given to the
// transport, tracer 1 stays exactly uniform and tracer 2's content over the
// new prism volumes is its content over the old ones.
TEST_P(TransportSchemes, MovingLevelsKeepTheContent) {
  const Scheme s = GetParam();
  stirred_box();
  auto& ws = new_levels_workspace(7);
  for (int e = 1; e <= g::nea; ++e) {
    const int kb = g::kbe(e);
    for (int k = 1; k <= g::nvrt; ++k) {
      const double rise = k <= kb ? 0.0 : 0.3 * std::sin(kPi * (k - kb) / (g::nvrt - kb)) * (1 + 0.1 * e);
      ws.ze_new(k, e) = g::ze(k, e) + rise;
      for (int m = 1; m <= g::ntracers; ++m) g::flux_adv_vface(k, m, e) = -g::area(e) * rise / g::dt;
      g::tr_el(1, k, e) = 3.5;
      g::tr_el(2, k, e) = g::xctr(e) + 0.7 * k < 3.1 ? 1.0 : 0.2;
    }
  }
  auto content = [&](const FArray2<double>& z) {
    double m = 0;
    for (int e = 1; e <= g::ne; ++e)
      for (int k = g::kbe(e) + 1; k <= g::nvrt; ++k)
        m += (z(k, e) - z(k - 1, e)) * g::area(e) * g::tr_el(2, k, e);
    return m;
  };
  const double m0 = content(g::ze);
  transport(s, 7);
  ws.it = -1;
  for (int e = 1; e <= g::ne; ++e)
    for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::tr_el(1, k, e), 3.5) << e << " " << k;
  EXPECT_NEAR(content(ws.ze_new), m0, 1e-13 * m0);
  EXPECT_NE(content(g::ze), content(ws.ze_new));
}

// A one-layer channel whose flow speeds up along x, u = 0.5 + 0.25 x: every
// prism loses 0.25 x its area per second through its sides (the midpoint
// fluxes of a linear u integrate its divergence exactly), so with dt = 1 s
// the new level is 0.25 m lower and each prism ends at 3/4 of its volume.
// Inflows of some 3.5 volumes per second need several sub-steps; each must
// be short enough for the volume at its end, so the schemes run without a
// Courant abort, a uniform tracer stays uniform and a step keeps its bounds.
TEST_P(TransportSchemes, ShrinkingPrismsKeepTheirBounds) {
  const Scheme s = GetParam();
  build(channel(6), 2, 1.0);
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) g::su2(k, j) = 0.5 + 0.25 * g::xcj(j);
  auto& ws = new_levels_workspace(7);
  for (int e = 1; e <= g::nea; ++e) {
    ws.ze_new(1, e) = g::ze(1, e);
    ws.ze_new(2, e) = g::ze(2, e) - 0.25 * g::dt;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::tr_el(1, k, e) = 3.5;
      g::tr_el(2, k, e) = g::xctr(e) < 3 ? 1.0 : 0.2;
    }
  }
  transport(s, 7);
  ws.it = -1;
  for (int e = 1; e <= g::ne; ++e) {
    EXPECT_NEAR(g::tr_el(1, 2, e), 3.5, 1e-12) << e;
    EXPECT_GE(g::tr_el(2, 2, e), 0.2 - 1e-12) << e;
    EXPECT_LE(g::tr_el(2, 2, e), 1.0 + 1e-12) << e;
  }
}

// Dry elements keep their values; with clipping on, a strong source leaves
// temperature and salinity at the top of their ranges.
TEST_P(TransportSchemes, DryElementsKeepValuesAndClippingHolds) {
  const Scheme s = GetParam();
  build(closed_box(3, 2), 4, 10.0);
  const int dry = 4;
  g::idry_e(dry) = 1;
  for (int m = 1; m <= 3; ++m) g::idry_s(g::elside(m, dry)) = 1;
  g::ihconsv = g::isconsv = 1;
  g::tempmax = 30, g::saltmax = 35;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      g::tr_el(1, k, e) = 20 + k, g::tr_el(2, k, e) = 30 - e;
      g::bdy_frc(1, k, e) = g::bdy_frc(2, k, e) = 5;
    }
  transport(s);
  for (int e = 1; e <= g::ne; ++e)
    for (int k = 1; k <= g::nvrt; ++k) {
      if (e == dry) {
        EXPECT_EQ(g::tr_el(1, k, e), 20 + k);
        EXPECT_EQ(g::tr_el(2, k, e), 30 - e);
      } else {
        EXPECT_EQ(g::tr_el(1, k, e), 30) << e << " " << k;
        EXPECT_EQ(g::tr_el(2, k, e), 35) << e << " " << k;
      }
    }
  EXPECT_EQ(warning_count("TVD-upwind dtb info:"), 0);  // nothing flows
}

INSTANTIATE_TEST_SUITE_P(All, TransportSchemes, ::testing::ValuesIn(kAll),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

/// L1 distance of tracer 1 from the exact step `front` (1 upstream, 0
/// downstream) along coordinate `coord`, and its bounds and monotony.
struct StepResult {
  double l1 = 0, lo = 1e9, hi = -1e9;
  bool monotone = true;
};

StepResult step_result(const std::function<double(int, int)>& coord, double front,
                       bool mirror) {
  StepResult r;
  std::vector<std::pair<double, double>> prof;
  for (int e = 1; e <= g::ne; ++e)
    for (int k = g::kbe(e) + 1; k <= g::nvrt; ++k) {
      const double c = g::tr_el(1, k, e), x = coord(e, k);
      r.l1 += std::fabs(c - (x < front ? 1.0 : 0.0));
      r.lo = std::min(r.lo, c), r.hi = std::max(r.hi, c);
      prof.push_back({x, c});
      // Tracer 2, the reflection of tracer 1, mirrors it.
      if (mirror) {
        EXPECT_NEAR(g::tr_el(1, k, e) + g::tr_el(2, k, e), 1.0, 1e-12);
      }
    }
  std::sort(prof.begin(), prof.end());
  for (std::size_t i = 1; i < prof.size(); ++i) r.monotone = r.monotone && prof[i].second <= prof[i - 1].second + 1e-12;
  return r;
}

// A step in a uniform flow along a channel, fed through the open boundary
// upstream (tracer 1 by a constant value, tracer 2 by per-level values):
// no scheme makes new extrema, and the limited ones smear less.
TEST(TransportStep, AlongAChannel) {
  ScratchDir dir("transport_step_h");
  std::vector<StepResult> res;
  for (const Scheme& s : kAll) {
    build(channel(24), 3, 0.2);
    g::su2 = 1.0;  // the bottom level carries no layer
    g::itrtype(1, 1) = 1, g::itrtype(2, 1) = 4;
    g::trobc(1, 1) = g::trobc(2, 1) = 1;
    for (int k = 1; k <= g::nvrt; ++k)
      for (int p = 1; p <= 2; ++p) g::trth(1, k, p, 1) = 1, g::trth(2, k, p, 1) = 0;
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= g::nvrt; ++k) {
        g::tr_el(1, k, e) = g::xctr(e) < 4 ? 1.0 : 0.0;
        g::tr_el(2, k, e) = 1 - g::tr_el(1, k, e);
      }
    for (int it = 1; it <= 40; ++it) transport(s, it);
    res.push_back(step_result([](int e, int) { return g::xctr(e); }, 4 + 8.0,
                              true));
    EXPECT_GE(res.back().lo, -1e-12) << s.name;
    EXPECT_LE(res.back().hi, 1 + 1e-12) << s.name;
    EXPECT_TRUE(res.back().monotone) << s.name;
    EXPECT_GT(res.back().l1, 0) << s.name;
  }
  EXPECT_LT(res[1].l1, 0.8 * res[0].l1);  // explicit TVD against upwind
  EXPECT_LT(res[2].l1, 0.8 * res[3].l1);  // implicit with and without limiter
}

// A step carried down a column by a uniform downward flux: the implicit
// scheme at a Courant number above 1 stays bounded and monotone, and the
// limited columns are sharper than the upwind ones.
TEST(TransportStep, DownAColumn) {
  ScratchDir dir("transport_step_v");
  struct Case {
    Scheme s;
    int itvd;  // 0: every column upwind
    double dt;
  } cases[] = {{kUpwind, 1, 2}, {kTvd, 1, 2}, {kImplicit, 0, 4}, {kImplicit, 1, 4},
               {kImplicit, 0, 10}, {kImplicit, 1, 10}};
  std::vector<StepResult> res;
  const int nlev = 31;
  const double wdown = 0.2;  // m/s; prisms of 1 m
  for (const Case& c : cases) {
    build(closed_box(1, 1), nlev, c.dt);
    g::itvd_e = c.itvd;
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= nlev; ++k) {
        for (int i = 1; i <= 2; ++i) g::flux_adv_vface(k, i, e) = -wdown * g::area(e);
        g::tr_el(1, k, e) = k > nlev - 6 ? 1.0 : 0.0;
        g::tr_el(2, k, e) = 1 - g::tr_el(1, k, e);
      }
    const int nstep = static_cast<int>(40 / c.dt);
    for (int it = 1; it <= nstep; ++it) transport(c.s, it);
    // Distance below the surface; the front starts 6 m down.
    res.push_back(step_result([](int e, int k) { return -zmid(e, k); }, 6 + wdown * 40,
                              false));
    EXPECT_GE(res.back().lo, -1e-12) << c.s.name << " dt " << c.dt;
    EXPECT_LE(res.back().hi, 1 + 1e-12) << c.s.name << " dt " << c.dt;
    EXPECT_TRUE(res.back().monotone) << c.s.name << " dt " << c.dt;
  }
  EXPECT_LT(res[1].l1, 0.8 * res[0].l1);
  EXPECT_LT(res[3].l1, 0.8 * res[2].l1);
  EXPECT_LT(res[5].l1, 0.8 * res[4].l1);
}

// Vertical diffusion of a cosine mode over the depth of a column with no
// flux through bed and surface: the amplitude decays as
// exp(-D pi^2 t / H^2), the mean stays.
TEST(TransportDiffusion, CosineModeDecaysAsTheColumnSolution) {
  ScratchDir dir("transport_diffusion");
  const int nlev = 41;
  const double depth = nlev - 1, d = 0.5, dt = 2, tend = 400;
  for (const Scheme& s : {kUpwind, kImplicit}) {
    build(closed_box(1, 1), nlev, dt);
    g::dfh = d;
    auto mode = [&](int e, int k) { return std::cos(kPi * (zmid(e, k) - g::ze(1, e)) / depth); };
    for (int e = 1; e <= g::nea; ++e)
      for (int k = 1; k <= nlev; ++k)
        g::tr_el(1, k, e) = 2 + mode(e, std::max(k, 2)), g::tr_el(2, k, e) = 1;
    for (int it = 1; it <= static_cast<int>(tend / dt); ++it) transport(s, it);
    const double amp = std::exp(-d * kPi * kPi * tend / (depth * depth));
    ASSERT_LT(amp, 0.5);
    for (int e = 1; e <= g::ne; ++e)
      for (int k = 2; k <= nlev; ++k)
        EXPECT_NEAR(g::tr_el(1, k, e), 2 + amp * mode(e, k), 0.01 * amp) << s.name << " level " << k;
  }
}

// The sub-step line: layout and values for a flow whose inflow sets the
// step (1 m^3/s into triangles of 0.5 m^3).
TEST(TransportMessages, SubStepLine) {
  ScratchDir dir("transport_line");
  build(channel(6), 2, 1.0);
  g::su2 = 1.0;
  transport(kUpwind, 7);
  fio::close(12);
  std::string s = read_file("fort.12");
  ASSERT_FALSE(s.empty());
  s = s.substr(0, s.find('\n'));
  ASSERT_EQ(s.size(), 20u + 5 * 11 + 15 + 23) << s;
  EXPECT_EQ(s.substr(0, 20), "TVD-upwind dtb info:");
  // Sub-steps of 0.4999995 s: two, and the 1e-6 s left over.
  EXPECT_EQ(s.substr(20, 22), "          7          3");
  EXPECT_EQ(s.substr(75, 15), "          0.500");
  EXPECT_EQ(std::stod(s.substr(90)), 7.0);
}

// Every abort and warning of both routines, from a quiet channel with a
// flow to the right and inflow through the open boundary at x = 0.
TEST(TransportMessages, AbortsAndWarnings) {
  ScratchDir dir("transport_msg");
  auto quiet = [] {
    build(channel(4), 3, 1.0);
    g::su2 = 0.5;
    g::tr_el = 1.0;
  };
  struct Case {
    const char* what;
    Scheme s;
    std::function<void()> setup;
    std::string message;
  } cases[] = {
      {"unset vertical flux", kUpwind, [] { g::flux_adv_vface(2, 1, 3) = tvd_unset; },
       "Transport: Left out vertical flux (3):"},
      {"unset vertical flux", kImplicit, [] { g::flux_adv_vface(2, 2, 3) = tvd_unset; },
       "Transport: Left out vertical flux (3):"},
      {"boundary type", kTvd, [] { g::itrtype(2, 1) = 5; }, "TRASNPORT: INVALID VALUE FOR ITRTYPE:"},
      {"boundary type", kImplicit, [] { g::itrtype(1, 1) = -1; },
       "TRASNPORT: INVALID VALUE FOR ITRTYPE:"},
      {"layer", kUpwind, [] { g::ihdif = 1, g::zs = 0.0; }, "TRANSPORT: Height<=0"},
      {"layer", kImplicit, [] { g::ihdif = 1, g::zs = 0.0; }, "TRAN_IMP: av_h<=0"},
      {"variant 4", Scheme{"4", 4, -1}, [] {}, "TRANS_IMP: itr_met=4"},
      // 1e6 m/s into prisms of 0.75 m^3 needs some 2e6 sub-steps in the
      // step of 1 s: the run stops at the bound instead.
      {"sub-steps", kUpwind, [] { g::su2 = 1e6; }, "Transport: more sub-steps than allowed:"},
      {"sub-steps", kImplicit, [] { g::su2 = 1e6; }, "Transport: more sub-steps than allowed:"},
  };
  for (const Case& c : cases) {
    quiet();
    c.setup();
    const std::string m = abort_message([&] { transport(c.s); });
    EXPECT_TRUE(begins_with(m, c.message)) << c.what << " (" << c.s.name << "): " << m;
  }
  EXPECT_TRUE(begins_with(abort_message([&] {
                            quiet();
                            g::itrtype(2, 1) = 5;
                            transport(kUpwind);
                          }),
                          "TRASNPORT: INVALID VALUE FOR ITRTYPE: 2 1"));

  // A diffusion number above 0.5 is only a warning.
  for (const auto& [s, text] : {std::pair{kUpwind, "Transport: diffusion # exceeds 0.5:"},
                                std::pair{kImplicit, "TRAN_IMP, diffusion # exceeds 0.5:"}}) {
    quiet();
    g::ihdif = 1;
    g::hdif = 3.0;
    EXPECT_GT(transport(s, 3), 0.5);
    EXPECT_EQ(warning_count(text), 1) << s.name;
  }
}

}  // namespace
}  // namespace talvex::test
