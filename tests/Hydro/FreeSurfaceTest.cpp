//===-- tests/Hydro/FreeSurfaceTest.cpp - drag, preparations, elevation solve -*- C++ -*-===//
/// \file
/// \brief The free-surface road of the step on small grids of one process:
/// drag coefficients against their laws, boundary elevations and side
/// depths against hand values, the density gradient and explicit fluxes of
/// linear fields, the structure of the elevation matrix, a closed-form
/// interior solve and a basin at rest that stays at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Hydro/levels_grid.h"
#include "Hydro/talvex_step/step_fluxes.h"
#include "Hydro/surface_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// A 3 x 2 rectangle of 10 m cells (depth 5 + x/10) held by this process.
class Surface : public ::testing::Test {
 protected:
  ScratchDir dir{"surface"};
  GlobalTables t = build_tables(rect_grid(3, 2, 10, 10));
  void SetUp() override {
    t.write_hgrid();
    build_surface_grid(t, std::vector<int>(t.ne, 0), [](double, double) { return 0.0; });
  }
  static int node_at(double x, double y) {
    for (int i = 1; i <= g::npa; ++i)
      if (g::xnd(i) == x && g::ynd(i) == y) return i;
    return 0;
  }
};

TEST_F(Surface, ManningDragAtNodesAndSides) {
  g::nchi = -1;
  g::hmin_man = 6;
  for (int i = 1; i <= g::npa; ++i) g::rmanning(i) = 0.02 + 0.001 * i;
  const int dry = node_at(10, 0);
  g::idry(dry) = 1;
  g::eta2(node_at(30, 20)) = -9;  // total depth below zero: hmin_man holds
  const int dry_side = side_of(node_at(20, 10), node_at(30, 10));
  g::idry_s(dry_side) = 1;
  step_bottom_drag(1);
  const double expo = 0.3330000042915344;
  for (int i = 1; i <= g::npa; ++i) {
    const double h = std::max(6.0, g::dp(i) + g::eta2(i));
    const double want = i == dry ? 0.0 : 9.81 * g::rmanning(i) * g::rmanning(i) / std::pow(h, expo);
    EXPECT_DOUBLE_EQ(g::cdp(i), want) << "node " << i;
  }
  for (int j = 1; j <= g::nsa; ++j) {
    const double want =
        j == dry_side ? 0.0 : (g::cdp(g::isidenode(1, j)) + g::cdp(g::isidenode(2, j))) / 2;
    EXPECT_EQ(g::cd(j), want) << "side " << j;
  }
  // A side between the dry node and a wet one takes half the wet value.
  const int half = side_of(dry, node_at(20, 0));
  EXPECT_EQ(g::cd(half), g::cdp(node_at(20, 0)) / 2);
}

TEST_F(Surface, LogLawDragByRoughnessAndFirstStepLine) {
  g::nchi = 1;
  g::dzb_min = 3;  // bottom cells are H/2 = 2.5 .. 4 m thick
  g::dzb_decay = -1;
  struct Case {
    double x, y, z0;
  };
  const Case cases[] = {{0, 0, -0.003},  // a drag coefficient as it is
                        {0, 10, 0},      // frictionless
                        {0, 20, 1e-3},   // cell 2.5 m < dzb_min: decay
                        {30, 0, 1e-3}};  // cell 4 m: plain log law
  g::rough_p = 2e-3;
  for (const Case& c : cases) g::rough_p(node_at(c.x, c.y)) = c.z0;
  auto law = [](double dzb, double z0) {
    const double b = std::max(dzb, 3.0);
    const double l = 2.5 * std::log(b / z0);
    return (1 / (l * l)) * (b > dzb ? std::exp(-1 * (1 - dzb / b)) : 1.0);
  };
  step_bottom_drag(1);
  EXPECT_EQ(g::cdp(node_at(0, 0)), 0.003);
  EXPECT_EQ(g::cdp(node_at(0, 10)), 0);
  EXPECT_DOUBLE_EQ(g::cdp(node_at(0, 20)), law(2.5, 1e-3));
  EXPECT_DOUBLE_EQ(g::cdp(node_at(30, 0)), law(4.0, 1e-3));
  EXPECT_DOUBLE_EQ(g::cdp(node_at(20, 10)), law(3.5, 2e-3));
  // The extremes of the first step go to the warning file, once.
  step_bottom_drag(2);
  fio::close(12);
  double mn = 1, mx = 0;
  for (int i = 1; i <= g::npa; ++i) mn = std::min(mn, g::cdp(i)), mx = std::max(mx, g::cdp(i));
  EXPECT_EQ(read_file("fort.12"), fio::list_string("Cd min/max at 1st step= ", mn, mx) + "\n");
}

TEST_F(Surface, DragFailuresAndTheSedimentDrag) {
  g::nchi = 1;
  g::dzb_min = 0.5;
  g::rough_p = 1e-3;
  g::rough_p(node_at(10, 10)) = 4.5;  // above its 3 m bottom cell
  const std::string m = abort_message([] { step_bottom_drag(3); });
  const std::string want =
      fio::list_string("MAIN: dzb_min <= roughness at node", g::iplg(node_at(10, 10)), 0.5, 4.5);
  EXPECT_EQ(m.substr(0, want.size()), want);
  g::rough_p = 1e-3;
  dod2i_mod::idrag = -2;
  dod2i_mod::cdsed.allocate(g::npa);
  for (int i = 1; i <= g::npa; ++i) dod2i_mod::cdsed(i) = 0.001 * i;
  g::idry(2) = 1;  // a dry node keeps 0 even with the sediment drag
  step_bottom_drag(3);
  for (int i = 1; i <= g::npa; ++i) EXPECT_EQ(g::cdp(i), i == 2 ? 0 : 0.001 * i);
  dod2i_mod::cdsed(5) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(abort_message([] { step_bottom_drag(3); }), "DOD2I: NaN for Cd");
  dod2i_mod::idrag = 0;
  // nchi = 0 keeps the side drag of set-up.
  g::nchi = 0;
  g::cd = 0.0042;
  step_bottom_drag(3);
  EXPECT_EQ(g::cd(1), 0.0042);
}

TEST_F(Surface, ElevationBoundaryValuesByType) {
  // Segment 1 is the bottom edge (4 nodes), segment 2 the right edge (3).
  g::nbfr = 1;
  g::amig.allocate(1);
  g::ff.allocate(1);
  g::face.allocate(1);
  g::emo.allocate(2, 4, 1);
  g::efa.allocate(2, 4, 1);
  g::amig(1) = 1.4e-4;
  g::ff(1) = 0.9;
  g::face(1) = 0.3;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 4; ++j) g::emo(k, j, 1) = 0.5 + 0.1 * j, g::efa(k, j, 1) = 0.2 * j;
  for (int i = 1; i <= g::npa; ++i) g::etaic(i) = 0.01 * i, g::pr(i) = 101000 + i;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= g::mnond_global; ++j) g::eth(j, k) = 0.7 + 0.05 * j;
  g::prmsl_ref = 101325;
  const double r = 0.4;
  // A large time: whole turns of amig * t are taken off before the cosine.
  const double time = 86400.0 * 400 + 1234.5;
  auto tide = [&](int k, int j, double c) {
    const double at = 1.4e-4 * time, turn = 2 * M_PI;
    const double a = at - turn * std::floor(at / turn);
    return (1 - r) * c + r * 0.9 * g::emo(k, j, 1) * std::cos(a + 0.3 - g::efa(k, j, 1));
  };
  struct Case {
    int type, ramp_elev, inv;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {2, 1, 0},
                        {3, 1, 0}, {4, 0, 1}, {5, 1, 0}, {6, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " nramp_elev " << c.ramp_elev
                                      << " inv " << c.inv);
    g::iettype(1) = c.type;
    g::iettype(2) = 0;
    g::nramp_elev = c.ramp_elev;
    g::inv_atm_bnd = c.inv;
    elevation_boundary_values(time, r);
    for (int j = 1; j <= g::nond_global(1); ++j) {
      const int ip = g::ipgl(g::iond_global(1, j)).id;
      const double ci = c.ramp_elev ? g::etaic(ip) : 0.0;
      double want = -9999;
      switch (c.type) {
        case 1:
        case 2: want = r * g::eth(1, 1) + (1 - r) * ci; break;
        case 3: want = tide(1, j, ci); break;
        case 4: want = r * g::eth(j, 1) + (1 - r) * ci; break;
        case 5: want = r * g::eth(j, 1) + tide(1, j, ci); break;
      }
      if (want > -9998 && c.inv) want += (101325 - g::pr(ip)) * r / 9.81 / 1000;
      // The right-corner node also lies on segment 2 (type 0): it keeps the
      // value of segment 1.
      EXPECT_NEAR(g::etabnd(ip), want, 1e-12) << "position " << j;
      EXPECT_EQ(g::letabnd(ip), want > -9998);
    }
    // Nodes on no elevation boundary.
    EXPECT_EQ(g::etabnd(node_at(10, 10)), -9999);
    EXPECT_FALSE(g::letabnd(node_at(10, 10)));
  }
}

TEST_F(Surface, SideDepthsFrictionAndDepthIntegratedVelocity) {
  g::dt = 100;
  for (int j = 1; j <= g::nsa; ++j) {
    g::cd(j) = 0.002;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::su2(k, j) = 0.1 * k;
      g::sv2(k, j) = -0.2;
      g::sdbt(1, k, j) = 0.3;
      g::sdbt(2, k, j) = 0.4;  // speed 0.5 at every level
    }
  }
  const int two_d = side_of(node_at(0, 0), node_at(10, 0));
  g::kbs(two_d) = g::nvrt - 1;  // one layer: the upper half of the column
  const int dry = side_of(node_at(10, 10), node_at(20, 10));
  g::idry_s(dry) = 1;
  const int rough = side_of(node_at(20, 20), node_at(30, 20));
  g::cd(rough) = 0.2;  // chi dt above the depth: a negative modified depth
  struct Case {
    int idrag, ihhat;
  };
  for (const Case c : {Case{2, 0}, Case{2, 1}, Case{1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "idrag " << c.idrag << " ihhat " << c.ihhat);
    g::idrag = c.idrag;
    g::ihhat = c.ihhat;
    depth_integrated_sides();
    for (int j = 1; j <= g::nsa; ++j) {
      if (j == dry) {
        EXPECT_EQ(g::chi(j), 0);
        EXPECT_EQ(g::hhat(j), 0);
        EXPECT_EQ(g::huv(1, j), 0);
        continue;
      }
      const double chi = c.idrag == 1 ? g::cd(j) : g::cd(j) * 0.5;
      EXPECT_DOUBLE_EQ(g::chi(j), chi);
      const double h = g::dps(j);  // eta2 = 0
      if (j == two_d) {
        EXPECT_DOUBLE_EQ(g::hhat(j), h * h / (h + chi * 100));
      } else {
        const double hh = h - chi * 100;
        if (j == rough) {
          EXPECT_LT(hh, 0);
        }
        EXPECT_DOUBLE_EQ(g::hhat(j), c.ihhat ? std::max(0.0, hh) : hh);
      }
      // Levels at -h, -h/2 and 0 (one layer: -h/2 and 0).
      const double hu = j == two_d ? h / 2 * 0.25 : h / 2 * 0.15 + h / 2 * 0.25;
      const double hv = j == two_d ? -0.2 * h / 2 : -0.2 * h;
      EXPECT_NEAR(g::huv(1, j), hu, 1e-14);
      EXPECT_NEAR(g::huv(2, j), hv, 1e-14);
    }
  }
  // A side the levels have not reached (bottom index 0) carries nothing.
  const int bare = side_of(node_at(20, 0), node_at(30, 0));
  g::kbs(bare) = 0;
  depth_integrated_sides();
  EXPECT_EQ(g::hhat(bare), 0);
  EXPECT_EQ(g::huv(1, bare), 0);
  explicit_fluxes();
  EXPECT_EQ(g::expl_flux(1, g::isdel(1, bare)), 0);
  // A single-layer side without water.
  g::eta2(node_at(0, 0)) = g::eta2(node_at(10, 0)) = -6;
  const std::string m = abort_message([] { depth_integrated_sides(); });
  EXPECT_TRUE(begins_with(m, "Impossible dry 53:")) << m;
}

// A single-layer side carries the surface of mid-step: the mean of its two
// nodes in slow flow, going over linearly to the mean of the upstream
// element between Froude numbers 0.1 and 0.3 of the flow normal to the
// side.  With a time step of 1e-13 s the mid-step surface is the start's,
// here the plane 0.02 x + 0.01 y, so the side's centred surface is the
// plane at its midpoint and an element's mean the plane at its centroid;
// without drag hhat is that surface plus the side depth.
TEST_F(Surface, SingleLayerSideTakesItsSurfaceFromUpstreamInFastFlow) {
  g::dt = 1e-13;
  const auto plane = [](double x, double y) { return 0.02 * x + 0.01 * y; };
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = plane(g::xnd(i), g::ynd(i));
  const int j = side_of(node_at(10, 0), node_at(10, 10));
  g::kbs(j) = g::nvrt - 1;
  const double centred = plane(10, 5), htot = centred + g::dps(j);
  const double speed = std::sqrt(9.81 * htot);  // Froude number 1
  const auto mean_of = [&](int e) { return plane(g::xctr(e), g::yctr(e)); };
  struct Case {
    double froude;  // of the flow in +x (-x when negative), across the side
    double weight;  // of the upstream element's surface
    bool dry_upstream;
  };
  for (const Case c : {Case{0.05, 0, false}, Case{0.1, 0, false}, Case{-0.2, 0.5, false},
                       Case{0.25, 0.75, false}, Case{0.6, 1, false}, Case{-0.6, 1, false},
                       Case{0.6, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "Fr " << c.froude << " dry " << c.dry_upstream);
    // The upstream element: west of the side (x = 10) for flow in +x.
    const int e1 = g::isdel(1, j), e2 = g::isdel(2, j);
    const int up = (g::xctr(e1) < 10) == (c.froude > 0) ? e1 : e2;
    g::idry_e = 0;
    if (c.dry_upstream) g::idry_e(up) = 1;
    for (int s = 1; s <= g::nsa; ++s)
      for (int k = 1; k <= g::nvrt; ++k) g::su2(k, s) = c.froude * speed, g::sv2(k, s) = 0;
    depth_integrated_sides();
    const double want = centred + c.weight * (mean_of(up) - centred) + g::dps(j);
    EXPECT_NEAR(g::hhat(j), want, 1e-12);
  }
}

TEST_F(Surface, LinearDensityGivesItsGradientAndTheHydrostaticForce) {
  g::ibc = 0;
  g::rampbc = 0.5;
  const double alpha = 0.02;  // kg/m4 along x, none along y or z
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::erho(k, e) = 1000 + alpha * g::xctr(e);
  step_baroclinic_explicit(1);
  int interior = 0;
  for (int e = 1; e <= g::ne; ++e) {
    bool inner = true;
    for (int j = 1; j <= 3; ++j) inner = inner && g::ic3(j, e) > 0;
    if (!inner) continue;
    ++interior;
    for (int k = g::kbe(e) + 1; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::dr_dxy(1, k, e), alpha, 1e-13) << "element " << e << " level " << k;
      EXPECT_NEAR(g::dr_dxy(2, k, e), 0, 1e-13) << "element " << e << " level " << k;
    }
  }
  ASSERT_GT(interior, 0);
  // Sides between two interior elements: bcc(k) = -rampbc g/rho0 alpha (0 - zs(k)).
  int checked = 0;
  for (int s = 1; s <= g::ns; ++s) {
    bool inner = g::isdel(2, s) > 0;
    for (int l = 1; l <= 2 && inner; ++l)
      for (int j = 1; j <= 3; ++j) inner = inner && g::ic3(j, g::isdel(l, s)) > 0;
    if (!inner) continue;
    ++checked;
    EXPECT_EQ(g::bcc(1, g::nvrt, s), 0);
    for (int k = g::kbs(s); k < g::nvrt; ++k) {
      EXPECT_NEAR(g::bcc(1, k, s), -0.5 * 9.81 / 1000 * alpha * (g::zs(g::nvrt, s) - g::zs(k, s)),
                  1e-15);
      EXPECT_NEAR(g::bcc(2, k, s), 0, 1e-15);
    }
  }
  EXPECT_GT(checked, 0);
  // With ibc = 1 the force is zero.
  g::ibc = 1;
  step_baroclinic_explicit(1);
  for (long i = 0, n = static_cast<long>(g::bcc.size()); i < n; ++i) EXPECT_EQ(g::bcc.data()[i], 0);
}

TEST_F(Surface, ExplicitFluxOfAdvectedVelocityAndAirPressure) {
  const double u0 = 0.3, v0 = -0.1, beta = 2.0;  // pressure gradient (Pa/m) along x
  for (int j = 1; j <= g::nsa; ++j)
    for (int k = 1; k <= g::nvrt; ++k) g::sdbt(1, k, j) = u0, g::sdbt(2, k, j) = v0;
  for (int i = 1; i <= g::npa; ++i) g::pr(i) = 1e5 + beta * g::xnd(i);
  g::idry_e(1) = 1;  // a dry element gets nothing
  explicit_fluxes();
  EXPECT_EQ(g::expl_flux(1, 1), 0);
  EXPECT_EQ(g::expl_flux(2, 1), 0);
  for (int e = 2; e <= g::nea; ++e) {
    double hs = 0;  // mean total depth of the three sides
    for (int j = 1; j <= 3; ++j) hs += g::dps(g::elside(j, e)) / 3;
    EXPECT_NEAR(g::expl_flux(1, e), (u0 - g::dt * beta / 1000) * hs, 1e-12) << e;
    EXPECT_NEAR(g::expl_flux(2, e), v0 * hs, 1e-12) << e;
  }
}

// An element with its three neighbours wet and on the grid.
int interior_element() {
  for (int e = 1; e <= g::ne; ++e) {
    bool inner = true;
    for (int j = 1; j <= 3; ++j) inner = inner && g::ic3(j, e) > 0;
    if (inner) return e;
  }
  return 0;
}

TEST_F(Surface, ElementFarBelowItsNeighboursUsesItsOwnAnomalyBelowTheirBeds) {
  // A density uniform in depth and linear in x.  One element is deepened
  // to 20 m (half levels at -15 and -5) among neighbours 6 to 8 m deep:
  // at -15 it lies below every neighbour's bed.  With the rule on, the
  // neighbours there give no difference (gradient 0); the upper half level
  // sees their lowest values, which carry the full gradient.
  g::ibc = 0;
  const double alpha = 0.02;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k) g::erho(k, e) = 1000 + alpha * g::xctr(e);
  const int deep = interior_element();
  ASSERT_GT(deep, 0);
  ASSERT_EQ(g::kbe(deep), 1);
  g::ze(1, deep) = -20;
  g::ze(2, deep) = -10;
  double gmin = 1e9, gmax = 0;  // range of |zb - zb2| over the neighbours
  for (int j = 1; j <= 3; ++j) {
    const double zb2 = g::ze(g::kbe(g::ic3(j, deep)), g::ic3(j, deep));
    ASSERT_LT(zb2, -5);
    ASSERT_GT(zb2, -15);
    gmin = std::min(gmin, zb2 + 20);
    gmax = std::max(gmax, zb2 + 20);
  }
  struct Case {
    double hw_depth, hw_ratio;
    bool own;
  };
  const Case cases[] = {{1, 0.5, true},
                        {20, 0.5, true},  // the depth threshold is inclusive
                        {20.5, 0.5, false},
                        {1, gmin / 20, true},  // so is the ratio
                        {1, gmax / 20 + 0.01, false},
                        {1e6, 0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hw_depth " << c.hw_depth << " hw_ratio " << c.hw_ratio);
    g::hw_depth = c.hw_depth;
    g::hw_ratio = c.hw_ratio;
    baroclinic_force();
    EXPECT_NEAR(g::dr_dxy(1, 3, deep), alpha, 1e-13);
    EXPECT_NEAR(g::dr_dxy(1, 2, deep), c.own ? 0.0 : alpha, 1e-13);
    EXPECT_NEAR(g::dr_dxy(2, 2, deep), 0, 1e-13);
    EXPECT_NEAR(g::dr_dxy(2, 3, deep), 0, 1e-13);
  }
}

TEST_F(Surface, DryNeighboursActAsWallsWithoutANormalGradient) {
  // a = alpha x + beta y.  With only neighbour w wet, each pair of a wet
  // direction d and a wall gives the gradient along that wall with the
  // right difference towards w: c t / (d.t), t along the wall; the two
  // walls together give 0.  The element's gradient is the mean of three.
  g::ibc = 0;
  const double alpha = 0.02, beta = -0.03;
  for (int e = 1; e <= g::nea; ++e)
    for (int k = 1; k <= g::nvrt; ++k)
      g::erho(k, e) = 1000 + alpha * g::xctr(e) + beta * g::yctr(e);
  const int e = interior_element();
  ASSERT_GT(e, 0);
  for (int wet = 1; wet <= 3; ++wet) {
    SCOPED_TRACE(::testing::Message() << "wet neighbour " << wet);
    for (int j = 1; j <= 3; ++j) g::idry_e(g::ic3(j, e)) = j == wet ? 0 : 1;
    for (int s = 1; s <= g::nsa; ++s) {
      bool dry = true;
      for (int l = 1; l <= 2; ++l)
        dry = dry && (g::isdel(l, s) == 0 || g::idry_e(g::isdel(l, s)) == 1);
      g::idry_s(s) = dry ? 1 : 0;
    }
    baroclinic_force();
    const int w = g::ic3(wet, e);
    const double dx = g::xctr(w) - g::xctr(e), dy = g::yctr(w) - g::yctr(e);
    const double c = alpha * dx + beta * dy;
    double gx = 0, gy = 0;
    for (int j = 1; j <= 3; ++j) {
      if (j == wet) continue;
      const int s = g::elside(j, e);
      const double tx = g::xnd(g::isidenode(2, s)) - g::xnd(g::isidenode(1, s));
      const double ty = g::ynd(g::isidenode(2, s)) - g::ynd(g::isidenode(1, s));
      gx += c * tx / (dx * tx + dy * ty) / 3;
      gy += c * ty / (dx * tx + dy * ty) / 3;
    }
    for (int k = 2; k <= g::nvrt; ++k) {
      EXPECT_NEAR(g::dr_dxy(1, k, e), gx, 1e-13) << "level " << k;
      EXPECT_NEAR(g::dr_dxy(2, k, e), gy, 1e-13) << "level " << k;
    }
  }
}

TEST_F(Surface, BaroclinicPartOfTheExplicitFluxIntegratesTheGradientTwice) {
  // Gradients r_low, r_up in the lower and upper layer (thicknesses h1, h2):
  // the force integrated from the surface is I(z); its depth integral
  // P = -g/rho0 (r_up h2^2/2 + r_up h2 h1 + r_low h1^2/2), and the friction
  // coupling takes I at the top of the bottom layer, r_up h2.
  g::ibc = 0;
  g::rampbc = 0.5;
  g::chi = 0.002;
  const double low[2] = {0.01, -0.004}, up[2] = {0.03, 0.002};
  g::dr_dxy = 0.0;
  for (int e = 1; e <= g::nea; ++e)
    for (int c = 1; c <= 2; ++c) g::dr_dxy(c, 2, e) = low[c - 1], g::dr_dxy(c, 3, e) = up[c - 1];
  explicit_fluxes();
  const double gr = 9.81 / 1000, dt = g::dt;
  for (int e = 1; e <= g::nea; ++e) {
    const double h1 = g::ze(2, e) - g::ze(1, e), h2 = g::ze(3, e) - g::ze(2, e);
    for (int c = 1; c <= 2; ++c) {
      const double p =
          -gr * (up[c - 1] * h2 * h2 / 2 + up[c - 1] * h2 * h1 + low[c - 1] * h1 * h1 / 2);
      const double want = dt * 0.5 * p + dt * dt * 0.002 * 0.5 * gr * up[c - 1] * h2;
      EXPECT_NEAR(g::expl_flux(c, e), want, 1e-15) << "element " << e << " component " << c;
    }
  }
}

TEST_F(Surface, ExplicitFluxOfCoriolisViscosityWindFrictionAndTide) {
  // Level profiles b k (k = 1..3 at -H, -H/2, 0): the value at the level
  // above the bed and the depth mean are both 2 b.  With H the mean of the
  // side depths, u = 2 u0, sv = 2 sv0 and d = 2 d2u:
  // F = dt (f_p H + f hv + d H + tau - chi u - dt (f_p chi + chi (f sv + d))) + u H,
  // f_p = 0.69 g dPsi/dx - dp/dx / rho0, the tide counting only where the
  // element is at least tip_dp deep.
  const double u0 = 0.3, v0 = -0.1, su = 0.4, sv = 0.2, hu = 1.5, hv = -0.7, f = 1e-4;
  const double d2u = 2e-6, d2v = -1e-6, chi = 0.003, taux = 1e-4, tauy = -2e-4;
  const double beta = 2.0, gamma = 1e-6;  // dp/dx (Pa/m), dPsi/dx
  for (int j = 1; j <= g::nsa; ++j) {
    g::chi(j) = chi;
    g::cori(j) = f;
    g::huv(1, j) = hu;
    g::huv(2, j) = hv;
    for (int k = 1; k <= g::nvrt; ++k) {
      g::sdbt(1, k, j) = u0 * k, g::sdbt(2, k, j) = v0 * k;
      g::su2(k, j) = su * k, g::sv2(k, j) = sv * k;
      g::d2uv(1, k, j) = d2u * k, g::d2uv(2, k, j) = d2v * k;
    }
  }
  for (int i = 1; i <= g::npa; ++i) {
    g::pr(i) = 1e5 + beta * g::xnd(i);
    g::tide_pot(i) = gamma * g::xnd(i);
    g::tau(1, i) = taux;
    g::tau(2, i) = tauy;
  }
  const double dt = g::dt;
  for (double tip : {0.0, 6.5, 1e10}) {
    SCOPED_TRACE(::testing::Message() << "tip_dp " << tip);
    g::tip_dp = tip;
    explicit_fluxes();
    int tidal = 0;
    for (int e = 1; e <= g::nea; ++e) {
      double h = 0;
      for (int j = 1; j <= 3; ++j) h += g::dps(g::elside(j, e)) / 3;
      const bool tide = g::dpe(e) >= tip;
      tidal += tide;
      // 0.69 (the elastic reduction of the tidal potential) in single precision.
      const double fx = (tide ? double(0.69f) * 9.81 * gamma : 0) - beta / 1000, fy = 0;
      const double u = 2 * u0, v = 2 * v0, us = 2 * su, vs = 2 * sv, du = 2 * d2u, dv = 2 * d2v;
      const double wx = dt * (fx * h + f * hv + du * h + taux - chi * u -
                              dt * (fx * chi + chi * (f * vs + du))) + u * h;
      const double wy = dt * (fy * h - f * hu + dv * h + tauy - chi * v -
                              dt * (fy * chi + chi * (-f * us + dv))) + v * h;
      EXPECT_NEAR(g::expl_flux(1, e), wx, 1e-12) << "element " << e;
      EXPECT_NEAR(g::expl_flux(2, e), wy, 1e-12) << "element " << e;
    }
    if (tip == 6.5) {
      EXPECT_GT(tidal, 0);
      EXPECT_LT(tidal, g::nea);
    }
  }
}

TEST_F(Surface, SingleLayerSidesUseTheModifiedDepthAndNoFrictionCoupling) {
  // All three sides of one element have a single layer (the upper half of
  // the column): S_H is the mean hhat, each side weighs hhat/H, and the
  // bottom-friction coupling is off even with drag, Coriolis and a
  // baroclinic gradient present.
  g::ibc = 0;
  g::rampbc = 0.5;
  const int e = interior_element();
  const double u0 = 0.3, sv = 0.2, f = 1e-4, chi = 0.003, beta = 2.0, taux = 1e-4, r = 0.01;
  for (int j = 1; j <= g::nsa; ++j) {
    g::chi(j) = chi;
    g::cori(j) = f;
    for (int k = 1; k <= g::nvrt; ++k) g::sdbt(1, k, j) = u0, g::sv2(k, j) = sv;
  }
  for (int i = 1; i <= g::npa; ++i) g::pr(i) = 1e5 + beta * g::xnd(i), g::tau(1, i) = taux;
  g::dr_dxy = 0.0;
  for (int k = 2; k <= g::nvrt; ++k) g::dr_dxy(1, k, e) = r;
  double sh = 0, sm = 0, adv = 0;
  for (int j = 1; j <= 3; ++j) {
    const int s = g::elside(j, e);
    g::kbs(s) = g::nvrt - 1;
    g::hhat(s) = 2.0 + j;
    const double mu = g::hhat(s) / g::dps(s);
    sh += g::hhat(s) / 3;
    sm += mu / 3;
    adv += mu * g::dps(s) / 2 * u0 / 3;  // the top layer is half the side depth
  }
  explicit_fluxes();
  const double h = -g::ze(1, e), dt = g::dt;
  const double p = -9.81 / 1000 * r * h * h / 2;  // constant gradient over the column
  const double want = dt * (-beta / 1000 * sh + sm * taux) + adv + dt * sm * 0.5 * p;
  EXPECT_NEAR(g::expl_flux(1, e), want, 1e-12);
  EXPECT_NEAR(g::expl_flux(2, e), 0, 1e-15);
}

TEST_F(Surface, BaroclinicFailures) {
  g::ibc = 0;
  const int e = interior_element(), e2 = g::ic3(1, e);
  struct Case {
    const char* what;
    void (*spoil)(int e, int e2);
    bool fluxes;  // found by the explicit flux, not the gradient
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"neighbour not held", [](int e, int) { g::ic3(2, e) = -1; }, false,
       "MAIN: bcc neighbor outside"},
      {"neighbour centred on the element",
       [](int e, int e2) { g::xctr(e2) = g::xctr(e), g::yctr(e2) = g::yctr(e); }, false,
       fio::list_string("MAIN: baroc. failure (2):", g::ielg(e), 1, 2)},  // pair 1, level 2
      {"wet side between dry elements",
       [](int e, int e2) { g::idry_e(e) = g::idry_e(e2) = 1; }, false,
       "MAIN: impossible 101"},
      {"dry node in the density field", [](int e, int) { g::prho(1, g::elnode(2, e)) = -99; }, true,
       "Impossible dry 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build_surface_grid(t, std::vector<int>(t.ne, 0), [](double, double) { return 0.0; });
    g::ibc = 0;
    c.spoil(e, e2);
    const std::string m = abort_message([&] { c.fluxes ? explicit_fluxes() : baroclinic_force(); });
    EXPECT_EQ(m, c.msg);
  }
}

TEST_F(Surface, MatrixIsSymmetricAndItsRowsSumToTheMass) {
  for (int j = 1; j <= g::nsa; ++j) g::hhat(j) = 2 + 0.1 * j;
  g::huv = 0.0;
  g::expl_flux = 0.0;
  assemble_free_surface(1, 0);
  auto entry = [](int i, int n) {
    if (n == i) return g::sparsem(0, i);
    for (int l = 1; l <= g::nnp(i); ++l)
      if (g::indnd(l, i) == n) return g::sparsem(l, i);
    return 0.0;
  };
  for (int i = 1; i <= g::np; ++i) {
    double sum = g::sparsem(0, i), mass = 0;
    for (int l = 1; l <= g::nnp(i); ++l) {
      sum += g::sparsem(l, i);
      const int n = g::indnd(l, i);
      EXPECT_NEAR(g::sparsem(l, i), entry(n, i), 1e-12 * g::sparsem(0, i)) << i << " " << n;
    }
    for (int j = 1; j <= g::nne(i); ++j) mass += g::area(g::indel(j, i)) / 3;
    EXPECT_NEAR(sum, mass, 1e-12 * g::sparsem(0, i)) << "row " << i;
    EXPECT_EQ(g::fs_rhs(i), 0) << "row " << i;  // water at rest
  }
}

// Side depths, depth-integrated velocities, explicit fluxes and elevations
// that vary from item to item, no elevation held: the inputs of the column
// closure checks below.
void set_column_inputs() {
  for (int j = 1; j <= g::nsa; ++j) {
    g::hhat(j) = 4 + 0.1 * j;
    g::huv(1, j) = 0.3 * std::sin(j), g::huv(2, j) = 0.2 * std::cos(2 * j);
  }
  for (int e = 1; e <= g::nea; ++e) g::expl_flux(1, e) = 0.1 * e, g::expl_flux(2, e) = -0.05 * e;
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = 0.01 * i;
  for (int i = 1; i <= g::npa; ++i) g::letabnd(i) = false;
}

// After the solve each element's parts of the rows of its three nodes, at
// the new elevation, add up to the change of its column (area x the mean
// change of its nodes' elevations: the rows of the mass matrix sum to a
// third of the area), and the parts around a node whose elevation is
// solved, off the open boundary, add up to 0: the column gains that close with side fluxes.
TEST_F(Surface, ElementPartsCloseColumnsAndRows) {
  set_column_inputs();
  step_free_surface(1);
  const auto& part = step_fluxes::workspace();
  ASSERT_EQ(part.it_gain, 1);
  double scale = 0;
  for (int e = 1; e <= g::nea; ++e) {
    double gain = 0, change = 0;
    for (int p = 1; p <= 3; ++p) {
      gain += part.g(p, e);
      change += (g::eta2(g::elnode(p, e)) - g::eta1(g::elnode(p, e))) * g::area(e) / 3;
    }
    EXPECT_NEAR(gain, change, 1e-12 * g::area(e)) << "element " << e;
    scale = std::max(scale, std::fabs(change));
  }
  ASSERT_GT(scale, 1e-3);
  // Nodes on an open boundary also pass water through it.
  int closed = 0;
  for (int i = 1; i <= g::np; ++i) {
    if (g::isbnd(1, i) >= 1) continue;
    ++closed;
    double sum = 0;
    for (int j = 1; j <= g::nne(i); ++j) sum += part.g(g::iself(j, i), g::indel(j, i));
    EXPECT_NEAR(sum, 0, 1e-10 * scale) << "node " << i;
  }
  EXPECT_GT(closed, 2);
}

// Dry elements cut the balls of their nodes (interior rings and boundary
// fans) into fans of wet elements.  Each fan passes its own gains, so the
// side fluxes of every wet column, whatever the layer velocities, still add
// up to the column's gain in the solve: its net inflow is -(sum of its
// parts) / dt.  Around the interior node (10, 10): one dry element, every
// second one (fans of one element), all but one, and none of them but the
// elements on the open boundary.
TEST_F(Surface, FansBesideDryElementsCloseEveryWetColumn) {
  const int centre = node_at(10, 10);
  ASSERT_GT(centre, 0);
  const int nball = g::nne(centre);
  ASSERT_GE(nball, 4);
  auto in_ball = [&](int e) {
    for (int l = 1; l <= nball; ++l)
      if (g::indel(l, centre) == e) return l;
    return 0;
  };
  auto on_open = [](int e) {
    for (int m = 1; m <= 3; ++m) {
      const int j = g::elside(m, e);
      if (g::isdel(2, j) == 0 && g::isbs(j) > 0) return true;
    }
    return false;
  };
  const struct {
    const char* name;
    std::function<bool(int)> dry;
  } cases[] = {
      {"one", [&](int e) { return in_ball(e) == 1; }},
      {"alternate", [&](int e) { return in_ball(e) % 2 == 1; }},
      {"all but one", [&](int e) { return in_ball(e) > 1; }},
      {"open boundary", [&](int e) { return on_open(e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_column_inputs();
    int ndry = 0;
    for (int e = 1; e <= g::nea; ++e) {
      g::idry_e(e) = c.dry(e) ? 1 : 0;
      ndry += g::idry_e(e);
    }
    ASSERT_GT(ndry, 0);
    for (int j = 1; j <= g::nsa; ++j) {
      const int e1 = g::isdel(1, j), e2 = g::isdel(2, j);
      g::idry_s(j) = g::idry_e(e1) && (e2 == 0 || g::idry_e(e2)) ? 1 : 0;
    }
    step_free_surface(1);
    // Layer velocities that match nothing; none through a land side.
    for (int j = 1; j <= g::nsa; ++j)
      for (int k = 1; k <= g::nvrt; ++k) {
        const bool land = g::isdel(2, j) == 0 && g::isbs(j) <= 0;
        g::su2(k, j) = g::idry_s(j) || land ? 0.0 : 0.2 * std::sin(3.0 * j + k);
        g::sv2(k, j) = g::idry_s(j) || land ? 0.0 : 0.1 * std::cos(2.0 * j - k);
      }
    step_fluxes::side_corrections(1);
    const auto& w = step_fluxes::workspace();
    int checked = 0;
    for (int e = 1; e <= g::ne; ++e) {
      if (g::idry_e(e)) continue;
      double out = 0, gain = 0, scale = 0;
      for (int m = 1; m <= 3; ++m) {
        const int j = g::elside(m, e);
        out += g::ssign(m, e) * (w.qlayer(j) + w.dq(j));
        scale = std::max(scale, std::fabs(w.qlayer(j)));
      }
      for (int p = 1; p <= 3; ++p) gain += w.g(p, e);
      ASSERT_GT(scale, 1e-3) << "element " << e;
      EXPECT_NEAR(out, -gain / g::dt, 1e-12 * scale) << "element " << e;
      ++checked;
    }
    EXPECT_EQ(checked, g::ne - ndry);
    EXPECT_GT(checked, 0);
  }
}

TEST_F(Surface, BasinAtRestStaysAtRest) {
  // Every phase runs: Manning drag, baroclinic with the density at its
  // mean profile, boundary nodes of segment 1 held at 0.
  g::nchi = -1;
  g::hmin_man = 0.5;
  g::rmanning = 0.025;
  g::ibc = 0;
  g::rho_mean = 1000.0;
  g::iettype(1) = 1;
  g::eth = 0.0;
  for (int it = 1; it <= 3; ++it) surface_road(it);
  for (int i = 1; i <= g::npa; ++i) EXPECT_EQ(g::eta2(i), 0.0) << "node " << i;
  for (int i = 1; i <= g::npa; ++i) EXPECT_EQ(g::eta1(i), 0.0) << "node " << i;
  for (int i = 1; i <= g::np; ++i) EXPECT_EQ(g::elevmax(i), 0.0) << "node " << i;
  EXPECT_EQ(g::etatot, 0);
  EXPECT_GT(g::cd(1), 0);
}

TEST(SurfaceSolve, InteriorNodeOfAHeldBoundaryHasTheClosedFormElevation) {
  // 2 x 2 cells of 10 m: one interior node, every boundary node held at
  // 0.3 and at 0.3 before the step, the interior at 0.  With thetai = 1 and
  // hhat = 1 its row gives eta = 1.2 G / (50 + 4 G), G = g dt^2.
  ScratchDir dir("surface_solve");
  const GlobalTables t = build_tables(rect_grid(2, 2, 10, 10));
  t.write_hgrid();
  build_surface_grid(t, std::vector<int>(t.ne, 0), [](double x, double y) {
    return (x == 10 && y == 10) ? 0.0 : 0.3;
  });
  g::thetai = 1;
  g::dt = 1;
  g::hhat = 1.0;
  g::huv = 0.0;
  g::expl_flux = 0.0;
  int centre = 0;
  for (int i = 1; i <= g::npa; ++i) {
    const bool inner = g::xnd(i) == 10 && g::ynd(i) == 10;
    if (inner) centre = i;
    g::letabnd(i) = !inner;
    g::etabnd(i) = inner ? -9999 : 0.3;
  }
  step_free_surface(1);
  const double gg = 9.81;
  EXPECT_NEAR(g::eta2(centre), 1.2 * gg / (50 + 4 * gg), 1e-12);
  EXPECT_EQ(g::eta1(centre), 0.0);
  EXPECT_DOUBLE_EQ(g::sparsem(0, centre), 50 + 4 * gg);
  for (int i = 1; i <= g::npa; ++i)
    if (i != centre) {
      EXPECT_EQ(g::eta2(i), 0.3);
    }
  EXPECT_NEAR(g::etatot, 8 * 0.3 + g::eta2(centre), 1e-12);
}

TEST(SurfaceSolve, FlatherSidesAddToTheDiagonalAndTheNeighbour) {
  // The right edge (segment 2) as a Flather boundary with mean elevation 0.
  ScratchDir dir("surface_flather");
  const GlobalTables t = build_tables(rect_grid(2, 2, 10, 10));
  t.write_hgrid();
  build_surface_grid(t, std::vector<int>(t.ne, 0), [](double, double) { return 0.0; });
  g::hhat = 1.0;
  g::huv = 0.0;
  g::expl_flux = 0.0;
  assemble_free_surface(1, 0);
  FArray2<double> closed = g::sparsem;
  g::ifltype(2) = -1;
  g::eta_mean = 0.0;
  g::uth = 0.0;
  g::vth = 0.0;
  assemble_free_surface(1, 0);
  for (int i = 1; i <= g::np; ++i) {
    double dd = 0;  // expected change of the diagonal: 2 a theta dt per Flather side
    for (int l = 1; l <= g::nnp(i); ++l) {
      const int n = g::indnd(l, i), s = side_of(i, n);
      double want = 0;
      if (g::isbnd(1, i) >= 1 && g::isbs(s) == 2 && (l == 1 || l == g::nnp(i))) {
        const double a = std::sqrt(9.81 * g::dps(s)) * g::distj(s) / 6;
        want = a * g::thetai * g::dt;
        dd += 2 * want;
      }
      EXPECT_NEAR(g::sparsem(l, i) - closed(l, i), want, 1e-12) << i << " " << n;
    }
    EXPECT_NEAR(g::sparsem(0, i) - closed(0, i), dd, 1e-12) << "row " << i;
  }
  // A Flather node without a mean elevation.
  for (int i = 1; i <= g::npa; ++i)
    if (g::xnd(i) == 20 && g::ynd(i) == 10) g::eta_mean(i) = -99;
  EXPECT_EQ(abort_message([] { assemble_free_surface(1, 0); }), "Mismatch 1");
}

// The 2 x 2 basin of 10 m cells (depth 5 + x/10): open bottom edge
// (segment 1) and right edge (segment 2), land along the top and left.
struct Basin {
  ScratchDir dir;
  explicit Basin(const char* name, double eta = 0) : dir(name) {
    const GlobalTables t = build_tables(rect_grid(2, 2, 10, 10));
    t.write_hgrid();
    build_surface_grid(t, std::vector<int>(t.ne, 0), [eta](double, double) { return eta; });
    g::hhat = 1.0;
    g::huv = 0.0;
    g::expl_flux = 0.0;
    g::uth = 0.0;
    g::vth = 0.0;
  }
  static int node(double x, double y) {
    for (int i = 1; i <= g::npa; ++i)
      if (g::xnd(i) == x && g::ynd(i) == y) return i;
    return 0;
  }
  // Rows of the matrix and the right-hand side as they stand.
  static std::pair<FArray2<double>, FArray1<double>> assemble() {
    assemble_free_surface(1, 0);
    return {g::sparsem, g::fs_rhs};
  }
};

// Rating curve of the stage-discharge boundary b (coefficients are kept per
// boundary).
void set_rating(int b, float c1, float c2, float c3, float c4) {
  if (!g::disch_coef.allocated() || g::disch_coef.size(2) < b) {
    g::disch_coef.deallocate();
    g::disch_coef.allocate(4, b);
    g::disch_coef = 0.0f;
  }
  g::disch_coef(1, b) = c1;
  g::disch_coef(2, b) = c2;
  g::disch_coef(3, b) = c3;
  g::disch_coef(4, b) = c4;
}

TEST(SurfaceBoundaries, UniformTransportLeavesOnlyTheWallsOnTheRightHandSide) {
  // With a uniform previous transport U the Galerkin divergence of a row is
  // the boundary integral of phi U.n; the open edges add -phi U.n back, so
  // only the land edges remain: (1 - theta) dt U.n len/2 per land side.
  Basin b("surface_uniform_transport");
  const double hu = 0.3, hv = -0.2, th = g::thetai, dt = g::dt;
  for (int s = 1; s <= g::nsa; ++s) g::huv(1, s) = hu, g::huv(2, s) = hv;
  assemble_free_surface(1, 0);
  struct Case {
    double x, y, nx, ny;  // node, sum over its land sides of n len / 2
  };
  const Case cases[] = {{10, 10, 0, 0}, {10, 0, 0, 0},  {20, 10, 0, 0},  {20, 0, 0, 0},
                        {10, 20, 0, 10}, {20, 20, 0, 5}, {0, 20, -5, 5}, {0, 10, -10, 0},
                        {0, 0, -5, 0}};
  for (const Case& c : cases)
    EXPECT_NEAR(g::fs_rhs(Basin::node(c.x, c.y)), (1 - th) * dt * (hu * c.nx + hv * c.ny), 1e-12)
        << c.x << " " << c.y;
}

// The nodes of the basin's right edge (x = 20), by height y, with their
// neighbours along the edge.
struct EdgeNode {
  double y;
  std::vector<double> nbrs;
};
const EdgeNode kRightEdge[] = {{0, {10}}, {10, {0, 20}}, {20, {10}}};

TEST(SurfaceBoundaries, FlatherRightHandSideWithAMeanLevelAndAPrescribedFlow) {
  // Right edge (x = 20, depth 7) radiating about a mean level that rises
  // northward, with a prescribed outflow 0.1 m/s through it.
  Basin b("surface_flather_rhs");
  const double th = g::thetai, dt = g::dt;
  for (int i = 1; i <= g::npa; ++i) g::eta_mean(i) = 0.02 + 0.001 * g::ynd(i);
  g::uth = 0.1;
  g::vth = 0.05;  // along the edge: no flux
  const auto closed = Basin::assemble();
  g::ifltype(2) = -1;
  const auto flather = Basin::assemble();
  const double a = std::sqrt(9.81 * 7) * 10 / 6, q = 10 * 0.5 * 7 * 0.1;
  auto em = [](double y) { return 0.02 + 0.001 * y; };
  for (const EdgeNode& c : kRightEdge) {
    const int i = Basin::node(20, c.y);
    double want = 0;
    for (double yo : c.nbrs) want += th * dt * (a * (2 * em(c.y) + em(yo)) - q);
    EXPECT_NEAR(flather.second(i) - closed.second(i), want, 1e-10) << "y " << c.y;
    EXPECT_NEAR(flather.first(0, i) - closed.first(0, i), 2 * a * th * dt * c.nbrs.size(), 1e-9);
  }
  EXPECT_EQ(flather.second(Basin::node(10, 10)), closed.second(Basin::node(10, 10)));
  // A Flather side needs water under it.
  g::dps(side_between(20, 10, 20, 20)) = 0;
  EXPECT_TRUE(begins_with(abort_message([] { assemble_free_surface(1, 0); }),
                          "Negative depth at Flather bnd:"));
}

TEST(SurfaceBoundaries, PrescribedFlowPassesThroughWetSidesOnly) {
  // Outflow 0.1 m/s through the right edge (depth 7, sides 10 m): each wet
  // side takes theta dt Q, Q = 10 * 0.5 * 7 * 0.1, from the rows of both
  // its nodes.  A dry side gets its bottom index 1 and no velocity, and
  // passes nothing.
  Basin b("surface_prescribed_flow");
  const double th = g::thetai, dt = g::dt, q = 10 * 0.5 * 7 * 0.1;
  g::uth = 0.1;
  const auto closed = Basin::assemble();
  g::ifltype(2) = 1;
  const auto flow = Basin::assemble();
  const double sides[] = {1, 2, 1};  // wet right-edge sides at y = 0, 10, 20
  for (int n = 0; n < 3; ++n) {
    const int i = Basin::node(20, 10.0 * n);
    EXPECT_NEAR(flow.second(i) - closed.second(i), -th * dt * q * sides[n], 1e-12)
        << "y " << 10 * n;
  }
  const int dry = side_between(20, 10, 20, 20);
  g::idry_s(dry) = 1;
  g::ifltype(2) = 0;
  const auto closed_dry = Basin::assemble();
  g::ifltype(2) = 1;
  const auto flow_dry = Basin::assemble();
  const double wet[] = {1, 1, 0};
  for (int n = 0; n < 3; ++n) {
    const int i = Basin::node(20, 10.0 * n);
    EXPECT_NEAR(flow_dry.second(i) - closed_dry.second(i), -th * dt * q * wet[n], 1e-12)
        << "y " << 10 * n;
  }
  EXPECT_EQ(g::kbs(dry), 1);
  for (int k = 1; k <= g::nvrt; ++k) EXPECT_EQ(g::uth(k, dry), 0);
}

TEST(SurfaceBoundaries, StageDischargeSideFollowsItsRatingCurve) {
  Basin b("surface_stage_discharge");
  const double th = g::thetai, dt = g::dt;
  for (int i = 1; i <= g::npa; ++i) g::eta2(i) = 0.01 * g::ynd(i);  // 0, 0.1, 0.2 up the edge
  g::uth = 0.1;  // a rated boundary ignores prescribed velocities
  const float c1 = 2.5f, c2 = -4.0f, c3 = 8.0f, c4 = 16.0f;
  set_rating(2, c1, c2, c3, c4);
  g::clen(2) = 20;
  const auto closed = Basin::assemble();
  g::ifltype(2) = -2;
  const auto rated = Basin::assemble();
  // f of the side between heights y1 and y2 of the right edge.
  auto coef = [&](double y1, double y2) {
    const double e = (0.01 * y1 + 0.01 * y2) / 2;
    return 10.0 / 6 * (c1 + c2 * e + c3 * e * e + c4 * e * e * e) / 20 * th * dt;
  };
  for (const EdgeNode& c : kRightEdge) {
    const int i = Basin::node(20, c.y);
    double diag = 0;
    for (double yo : c.nbrs) {
      const double a = coef(c.y, yo);
      diag += 2 * a;
      const int col = [&] {
        for (int l = 1; l <= g::nnp(i); ++l)
          if (g::indnd(l, i) == Basin::node(20, yo)) return l;
        return 0;
      }();
      ASSERT_GT(col, 0);
      EXPECT_NEAR(rated.first(col, i) - closed.first(col, i), a, 1e-12) << c.y << " -> " << yo;
    }
    EXPECT_NEAR(rated.first(0, i) - closed.first(0, i), diag, 1e-12) << "y " << c.y;
    EXPECT_EQ(rated.second(i), closed.second(i)) << "y " << c.y;
  }
  // A rating curve that gives a negative conveyance ends the run.
  set_rating(2, -1.0f, 0.0f, 0.0f, 0.0f);
  const std::string m = abort_message([] { assemble_free_surface(1, 0); });
  EXPECT_TRUE(begins_with(m, "bar{f}<0 at discharge bnd:")) << m;
  set_rating(2, 0, 0, 0, 0);
}

TEST(SurfaceBoundaries, MovingBedAddsItsVerticalSpeedThroughTheSlopingBed) {
  // The moving bed slides in -x at 1 m/s under a bed sloping 0.1 in x:
  // each mass entry carries eta + dt (-1 * 0.1) / sqrt(0.1^2 + 1).
  Basin b("surface_moving_bed", 0.05);
  g::hhat = 0.0;
  g::imm = 2;
  assemble_free_surface(1, 0);
  const double s = 0.05 + g::dt * (-0.1) / std::sqrt(1.01);
  for (int i = 1; i <= g::np; ++i) {
    double ball = 0;
    for (int j = 1; j <= g::nne(i); ++j) ball += g::area(g::indel(j, i));
    EXPECT_NEAR(g::fs_rhs(i), s * ball / 3, 1e-11) << "row " << i;
  }
  g::imm = 0;
}

TEST(SurfaceBoundaries, NegativeModifiedDepthWarnsOnceOrEndsTheRun) {
  Basin b("surface_negative_hhat");
  g::hhat = 0.0;
  const FArray2<double> mass = Basin::assemble().first;
  g::hhat = 0.5;
  const FArray2<double> pos = Basin::assemble().first;
  g::hhat = -0.5;
  Basin::assemble();
  const FArray2<double> neg = Basin::assemble().first;  // twice: one warning
  fio::close(12);
  // The gravity-wave part enters with its sign.
  for (int i = 1; i <= g::np; ++i)
    for (int l = 0; l <= g::nnp(i); ++l)
      EXPECT_NEAR(neg(l, i) - mass(l, i), -(pos(l, i) - mass(l, i)), 1e-9) << i << " " << l;
  const std::string warn = read_file("fort.12");
  const std::string line = fio::list_string("Modified depth < 0:", 1, g::iplg(1), 1, -0.5);
  EXPECT_EQ(warn, line + "\n");
  g::ihhat = 1;
  EXPECT_EQ(abort_message([] { assemble_free_surface(1, 0); }),
            fio::list_string("Impossible hhat:", -0.5));
  g::ihhat = 0;
}

}  // namespace
}  // namespace talvex::test
