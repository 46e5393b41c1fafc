//===-- tests/Dod2i/SedimentMorphoMpiTest.cpp - bed-level update across subdomains -*- C++ -*-===//
/// \file
/// \brief The bed update of both methods on a rectangle cut into stripes:
/// uniform transport leaves the element-centred bed alone, a divergent
/// transport deepens the bed and a convergent one raises it, open-boundary
/// nodes keep their depth, dry or shallow elements give nothing, and every
/// process count gives the one-process depths.  A bed change above 1 m
/// ends a node-centred run and only warns in an element-centred one; a
/// depth that is not a number ends a run of either.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Dod2i/dod2i_mod.h"
#include "Dod2i/dod2i_morpho.h"
#include "Dod2i/sediment_fixture.h"
#include "Dod2i/sediment_grid.h"
#include "Hydro/mpi_compare.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;
namespace d = dod2i_mod;

constexpr double kDt = 100, kPoro = 0.4;

/// Set-up of method `imeth` on the stripes of this process count, water
/// level 0 over the fixture's depths 5 + x/10, transport q(x, y) at element
/// centres (times dt) and at side centres.
using Transport = std::function<std::array<double, 2>(double, double)>;

void prepare(const GlobalTables& t, const std::vector<int>& owner, int imeth, const Transport& q) {
  SedimentInput in;
  in.set("IMETH", std::to_string(imeth));
  in.write();
  sediment_setup(t, owner);
  g::dt = kDt;
  g::moitn0 = 1000, g::mxitn0 = 2000, g::rtol0 = 1e-14;
  g::eta2.allocate(g::npa);
  g::eta2 = 0;
  g::idry_e.allocate(g::nea);
  g::idry_e = 0;
  for (int e = 1; e <= g::nea; ++e) {
    const auto v = q(g::xctr(e), g::yctr(e));
    d::qdt_e(e, 1) = v[0] * kDt, d::qdt_e(e, 2) = v[1] * kDt;
  }
  for (int s = 1; s <= g::nsa; ++s) {
    const auto v = q(g::xcj(s), g::ycj(s));
    d::qtot_s(s, 1) = v[0], d::qtot_s(s, 2) = v[1];
  }
}

std::map<int, double> depths() {
  std::map<int, double> r;
  for (int ip = 1; ip <= g::npa; ++ip) r[g::iplg(ip)] = g::dp(ip);
  return r;
}

double fixture_depth(int ip) { return 5 + g::xnd(ip) / 10; }

/// Transport that spreads from x = 80 at rate a (divergence a).
Transport spreading(double a) {
  return [a](double x, double) { return std::array<double, 2>{a * (x - 80), 0}; };
}

class SedimentMorphoMpi : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<ScratchDir>("sediment_morpho");
    t_ = build_tables(rect_grid(16, 4));
    t_.write_hgrid();
  }
  std::unique_ptr<ScratchDir> dir_;
  GlobalTables t_;
};

TEST_F(SedimentMorphoMpi, ElementCentred) {
  // Uniform transport: every element's fluxes balance.
  prepare(t_, stripes(t_, m::nproc), 2, [](double, double) { return std::array<double, 2>{1e-4, 2e-4}; });
  dod2i_morpho(1);
  for (int ip = 1; ip <= g::npa; ++ip) { EXPECT_NEAR(g::dp(ip), fixture_depth(ip), 1e-12); }

  // Divergence a: every active element deepens by a dt / (1 - poro); a
  // node keeps its depth on an open boundary and takes the area mean
  // elsewhere, diluted by an element that is dry.
  const double a = 1e-5, change = a * kDt / (1 - kPoro);
  prepare(t_, stripes(t_, m::nproc), 2, spreading(a));
  for (int e = 1; e <= g::nea; ++e)
    if (std::fabs(g::xctr(e) - 103.33333333333333) < 1e-6 && std::fabs(g::yctr(e) - 26.666666666666668) < 1e-6)
      g::idry_e(e) = 1;  // the upper triangle of the cell at (100..110, 20..30)
  dod2i_morpho(1);
  for (int e = 1; e <= g::nea; ++e)
    EXPECT_NEAR(d::bed_del_e(e), g::idry_e(e) ? 0 : change, 1e-12) << g::ielg(e);
  for (int ip = 1; ip <= g::np; ++ip) {
    double expect = fixture_depth(ip);
    if (d::bc_flag(ip) == 0) {
      double wet = 0, all = 0;
      for (int j = 1; j <= g::nne(ip); ++j) {
        const int e = g::indel(j, ip);
        all += g::area(e);
        if (!g::idry_e(e)) wet += g::area(e);
      }
      expect += change * wet / all;
    }
    EXPECT_NEAR(g::dp(ip), expect, 1e-12) << g::xnd(ip) << " " << g::ynd(ip);
  }
}

TEST_F(SedimentMorphoMpi, NodeCentred) {
  const double a = 1e-5;
  prepare(t_, stripes(t_, m::nproc), 1, spreading(a));
  dod2i_morpho(1);
  for (int ip = 1; ip <= g::npa; ++ip) {
    if (d::bc_flag(ip) == 1) { EXPECT_EQ(g::dp(ip), fixture_depth(ip)); }
    if (ip <= g::np && d::bc_flag(ip) == 1) { EXPECT_EQ(d::bed_delta(ip), 0); }
  }
  // Inside the grid away from its edges the divergent transport deepens
  // the bed by about a dt / (1 - poro).
  for (int ip = 1; ip <= g::npa; ++ip)
    if (g::xnd(ip) >= 30 && g::xnd(ip) <= 130 && g::ynd(ip) == 20) {
      EXPECT_NEAR(d::bed_delta(ip), a * kDt / (1 - kPoro), 0.2 * a * kDt) << g::xnd(ip);
    }
  // Convergent transport raises it.
  prepare(t_, stripes(t_, m::nproc), 1, spreading(-a));
  dod2i_morpho(1);
  for (int ip = 1; ip <= g::npa; ++ip)
    if (g::xnd(ip) == 80 && g::ynd(ip) == 20) { EXPECT_LT(g::dp(ip), fixture_depth(ip)); }
  // Too shallow: the test of h0_sed is strict.
  prepare(t_, stripes(t_, m::nproc), 1, spreading(a));
  g::dp = 0.5, g::eta2 = 0.25, d::h0_sed = 0.75;  // total depth equal to H0_SED
  dod2i_morpho(1);
  for (int ip = 1; ip <= g::npa; ++ip) { EXPECT_EQ(g::dp(ip), 0.5); }
}

TEST_F(SedimentMorphoMpi, StripesGiveTheOneProcessResult) {
  for (int imeth : {1, 2}) {
    std::map<int, double> one;
    {
      OneProcess solo;
      prepare(t_, std::vector<int>(t_.ne, 0), imeth, [](double x, double y) {
        return std::array<double, 2>{1e-4 * std::sin(0.05 * x) * (1 + 0.01 * y), 2e-5 * std::cos(0.1 * y)};
      });
      dod2i_morpho(1);
      one = depths();
    }
    prepare(t_, stripes(t_, m::nproc), imeth, [](double x, double y) {
      return std::array<double, 2>{1e-4 * std::sin(0.05 * x) * (1 + 0.01 * y), 2e-5 * std::cos(0.1 * y)};
    });
    dod2i_morpho(1);
    for (const auto& [gn, v] : depths()) EXPECT_NEAR(v, one.at(gn), 1e-12) << imeth << " node " << gn;
  }
}

TEST_F(SedimentMorphoMpi, NodeCentredBedChangeMatchesOneProcessToTheBit) {
  // Each node's balance adds up the segments of its ball: on stripes of 2,
  // 3 and 4 processes (as many as the run has) every held node gets the
  // bed change of one process, to the last bit.  The transport varies in
  // both directions, so that the order of the additions shows.
  const Transport q = [](double x, double y) {
    return std::array<double, 2>{1e-4 * std::sin(0.05 * x) * (1 + 0.01 * y),
                                 2e-5 * std::cos(0.1 * y + 0.03 * x)};
  };
  std::map<int, double> one;
  {
    OneProcess solo;
    prepare(t_, std::vector<int>(t_.ne, 0), 1, q);
    dod2i_morpho(1);
    for (int ip = 1; ip <= g::npa; ++ip) one[g::iplg(ip)] = d::bed_delta(ip);
  }
  for (int k = 2; k <= m::nproc; ++k) {
    FirstRanks group(k);
    if (!group.in) continue;
    prepare(t_, stripes(t_, k), 1, q);
    dod2i_morpho(1);
    for (int ip = 1; ip <= g::npa; ++ip)
      EXPECT_EQ(d::bed_delta(ip), one.at(g::iplg(ip))) << k << " processes, node " << g::iplg(ip);
  }
}

TEST_F(SedimentMorphoMpi, StrangeBedChange) {
  // 1.5 m of bed change: method 1 ends the run after its warning, method 2
  // warns and goes on.
  fio::reset_units();
  prepare(t_, stripes(t_, m::nproc), 1, spreading(1.5 * (1 - kPoro) / kDt));
  fio::open(12, "warnings", fio::Status::Replace);
  EXPECT_EQ(abort_message([] { dod2i_morpho(3); }), "Dod2i: depth is NaN or strange bed_delta");
  fio::reset_units();
  prepare(t_, stripes(t_, m::nproc), 2, spreading(1.5 * (1 - kPoro) / kDt));
  fio::open(12, "warnings", fio::Status::Replace);
  dod2i_morpho(4);
  fio::close(12);
  const std::string w = read_file("warnings");
  if (g::np > 0) {
    EXPECT_NE(w.find("Warning (3) for it: 4"), std::string::npos) << w;
  }
  fio::reset_units();

  // A depth that is not a number ends a run of either method, after the
  // warning lines.
  for (int imeth : {1, 2}) {
    SCOPED_TRACE(imeth);
    prepare(t_, stripes(t_, m::nproc), imeth, spreading(1e-6));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    d::qdt_e = nan, d::qtot_s = nan;
    fio::open(12, "warnings", fio::Status::Replace);
    EXPECT_EQ(abort_message([] { dod2i_morpho(5); }), "Dod2i: depth is NaN or strange bed_delta");
    fio::close(12);
    EXPECT_NE(read_file("warnings").find("Warning (3) for it: 5"), std::string::npos);
    fio::reset_units();
  }
}

}  // namespace
}  // namespace talvex::test
