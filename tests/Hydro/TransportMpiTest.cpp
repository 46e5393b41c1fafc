//===-- tests/Hydro/TransportMpiTest.cpp - tracer transport across subdomains -*- C++ -*-===//
/// \file
/// \brief Every transport scheme on a grid cut into vertical stripes gives,
/// at every held element of every rank, what one process computes for the
/// whole grid: same sub-steps, same limited fluxes, same columns.  With
/// triangles and with four-node elements (whose ratios reach into the
/// second ghost tier); with dry and upwind elements, raised bottoms, open
/// boundaries of two types, diffusion and sources.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Hydro/mpi_compare.h"
#include "Hydro/transport_fixture.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

constexpr int kLev = 5;

bool dry_global(int ge) { return ge == 5 || ge == 17; }

/// The state of the step from global numbers and coordinates only, so that
/// every process holds the same values for the same item.
void set_state(const GlobalTables& t) {
  quiet_state(20.0);
  std::vector<int> kbp(t.np + 1);
  for (int n = 1; n <= t.np; ++n) kbp[n] = 1 + (n % 4 == 0);
  for (int e = 1; e <= g::nea; ++e) {
    int kb = kLev;
    for (int j = 1; j <= g::i34(e); ++j) kb = std::min(kb, kbp[g::iplg(g::elnode(j, e))]);
    g::kbe(e) = kb;
    g::idry_e(e) = dry_global(g::ielg(e));
    g::itvd_e(e) = g::ielg(e) % 7 == 0 ? 0 : 1;
  }
  for (int j = 1; j <= g::nsa; ++j) {
    g::kbs(j) = std::min(kbp[g::iplg(g::isidenode(1, j))], kbp[g::iplg(g::isidenode(2, j))]);
    g::idry_s(j) = side_between_dry(j, dry_global);
    for (int k = 1; k <= kLev; ++k) {
      g::su2(k, j) = 0.4 * std::cos(0.05 * g::ycj(j) + 0.3 * k) + 0.1;
      g::sv2(k, j) = 0.3 * std::sin(0.07 * g::xcj(j) - 0.2 * k);
    }
  }
  for (int e = 1; e <= g::nea; ++e) {
    if (g::idry_e(e)) continue;
    const int ge = g::ielg(e);
    for (int i = 1; i <= 2; ++i) {
      for (int k = g::kbe(e); k <= kLev; ++k)
        g::flux_adv_vface(k, i, e) = 2 * std::sin(1.3 * ge + 0.7 * k) - 0.5 * (i - 1);
      g::flux_adv_vface(g::kbe(e), i, e) = 0;
      g::flx_sf(i, e) = 1e-3 * std::cos(ge);
      g::flx_bt(i, e) = 1e-4 * i;
      for (int k = 1; k <= kLev; ++k) g::bdy_frc(i, k, e) = 1e-4 * std::sin(ge + k);
    }
  }
  for (int e = 1; e <= g::nea2; ++e) {
    const int ge = g::ielg2(e);
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) g::tr_el(i, k, e) = std::sin(0.9 * ge + 0.4 * k * i) + 0.1 * k;
  }
  for (int n = 1; n <= g::npa; ++n)
    for (int k = 1; k <= kLev; ++k) {
      g::dfh(k, n) = 1e-3 * (1 + (g::iplg(n) % 5));
      g::hdif(k, n) = 0.5 + 0.1 * (g::iplg(n) % 3);
    }
  g::ihdif = 1;
  g::wsett(2) = 1e-4;
  // Bottom edge: constant inflow values; right edge: per node and level.
  g::itrtype(1, 1) = g::itrtype(2, 1) = 1;
  g::itrtype(1, 2) = 4, g::itrtype(2, 2) = 3;
  for (int ib = 1; ib <= 2; ++ib)
    for (int im = 1; im <= 2; ++im) g::trobc(im, ib) = 0.5 * ib;
  for (int p = 1; p <= g::mnond_global; ++p)
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) {
        g::trth(i, k, p, 1) = 2.0 + i;
        g::trth(i, k, p, 2) = 0.1 * p + 0.2 * k;
      }
  for (int n = 1; n <= g::npa; ++n)
    for (int k = 1; k <= kLev; ++k) g::tr_nd0(2, k, n) = 0.01 * g::iplg(n);
  g::h_tvd = 5.5;  // the left column is upwind
}

/// tr_el of every held element by global number, and the diffusion number.
struct Result {
  std::map<int, std::vector<double>> elem;
  double dif = 0;
};

Result run(const GlobalTables& t, const std::vector<int>& owner, const Scheme& s) {
  build_tvd_grid(t, owner, kLev);
  set_state(t);
  Scheme sc = s;
  if (sc.h_tvd < 0) sc.h_tvd = 5.5;
  Result r;
  for (int it = 1; it <= 2; ++it) r.dif = std::max(r.dif, transport(sc, it));
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.elem[g::ielg(e)];
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) v.push_back(g::tr_el(i, k, e));
  }
  return r;
}

struct Case {
  Scheme s;
  bool quads;
};

class TransportMpi : public ::testing::TestWithParam<Case> {};

TEST_P(TransportMpi, StripesGiveTheOneProcessResult) {
  const Case c = GetParam();
  ScratchDir dir(std::string("transport_mpi_") + c.s.name + (c.quads ? "_q" : "_t"));
  const GlobalTables t = build_tables(rect_grid(8, 3, 10, 10, /*seed=*/c.quads ? 0 : 7, c.quads));
  t.write_hgrid();

  Result one;
  {
    OneProcess solo;
    one = run(t, std::vector<int>(t.ne, 0), c.s);
  }
  const int solo_lines = warning_count("TVD-upwind dtb info:");
  int ref_lines = 0;
  MPI_Allreduce(&solo_lines, &ref_lines, 1, MPI_INT, MPI_MAX, m::comm);
  ASSERT_GT(ref_lines, 0);

  const Result part = run(t, stripes(t, m::nproc), c.s);
  if (m::nproc > 1) {
    EXPECT_LT(g::ne, t.ne);
  }
  EXPECT_GT(part.dif, 0);
  double mx = 0;
  MPI_Allreduce(&part.dif, &mx, 1, MPI_DOUBLE, MPI_MAX, m::comm);
  EXPECT_EQ(mx, one.dif);
  for (const auto& [ge, v] : part.elem) {
    const auto& w = one.elem.at(ge);
    ASSERT_EQ(v.size(), w.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], w[i], 1e-13 * (1 + std::fabs(w[i]))) << "element " << ge << " value " << i;
  }
  // The same sub-steps: one line per sub-step, written by one rank.
  int mine = warning_count("TVD-upwind dtb info:"), all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_SUM, m::comm);
  EXPECT_EQ(all, ref_lines);
}

INSTANTIATE_TEST_SUITE_P(
    All, TransportMpi,
    ::testing::Values(Case{kUpwind, false}, Case{kTvd, false}, Case{kImplicit, false},
                      Case{kImplicitUpwind, false}, Case{kTvd, true}, Case{kImplicit, true}),
    [](const auto& info) {
      std::string n = std::string(info.param.s.name) + (info.param.quads ? "_quads" : "_triangles");
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

}  // namespace
}  // namespace talvex::test
