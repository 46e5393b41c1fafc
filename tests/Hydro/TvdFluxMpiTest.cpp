//===-- tests/Hydro/TvdFluxMpiTest.cpp - TVD face routines across subdomains -*- C++ -*-===//
/// \file
/// \brief Face fluxes, ratios and limited fluxes of both variants on a grid
/// cut into vertical stripes give, at every held item of every rank, what
/// one process computes for the whole grid: with triangles, and with
/// four-node elements, whose upwind elements across an interface reach into
/// the second ghost tier.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/tvd_grid.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
namespace m = talvex_msgp;

constexpr int kLev = 5;

// A few dry elements (by global number) and their dry sides.
bool dry_global(int ge) { return ge == 5 || ge == 6 || ge == 17; }

// The state of the step, by global numbers and coordinates only, so that
// every process holds the same values for the same item.
void set_state(const GlobalTables& t) {
  // Bottom levels: some nodes one level higher, so faces start at 2 or 3.
  std::vector<int> kbp(t.np + 1);
  for (int n = 1; n <= t.np; ++n) kbp[n] = 1 + (n % 3 == 0);
  for (int e = 1; e <= g::nea; ++e) {
    int kb = kLev;
    for (int j = 1; j <= g::i34(e); ++j) kb = std::min(kb, kbp[g::iplg(g::elnode(j, e))]);
    g::kbe(e) = kb;
    g::idry_e(e) = dry_global(g::ielg(e));
  }
  for (int e = 1; e <= g::nea2; ++e) g::idry_e_2t(e) = dry_global(g::ielg2(e));
  for (int j = 1; j <= g::nsa; ++j) {
    g::kbs(j) = std::min(kbp[g::iplg(g::isidenode(1, j))], kbp[g::iplg(g::isidenode(2, j))]);
    g::idry_s(j) = side_between_dry(j, dry_global);
    for (int k = 1; k <= kLev; ++k) {
      g::su2(k, j) = std::cos(0.05 * g::ycj(j) + 0.3 * k) + 0.2;
      g::sv2(k, j) = 0.7 * std::sin(0.07 * g::xcj(j) - 0.2 * k);
    }
  }
  g::flux_adv_vface = tvd_unset;
  for (int e = 1; e <= g::nea; ++e) {
    if (g::idry_e(e)) continue;
    const int ge = g::ielg(e);
    for (int k = g::kbe(e); k <= kLev; ++k) g::flux_adv_vface(k, 1, e) = 0.05 * std::sin(1.3 * ge + 0.7 * k);
  }
  for (int e = 1; e <= g::nea2; ++e) {
    const int ge = g::ielg2(e);
    for (int k = 1; k <= kLev; ++k)
      for (int itr = 1; itr <= 2; ++itr)
        g::tr_el(itr, k, e) = std::sin(0.9 * ge + 0.4 * k * itr) + 0.1 * k;
  }
  // The left column is shallower than h_tvd; some elements have TVD off.
  g::h_tvd = 5.5;
  for (int e = 1; e <= g::nea; ++e) g::itvd_e(e) = g::ielg(e) % 7 == 0 ? 0 : 1;
}

/// What is compared, by global number: values of every held side and
/// element, and the limited fluxes of the resident ones.
struct Result {
  std::map<int, std::vector<double>> side, elem, side_res, elem_res;
};

Result run(const GlobalTables& t, const std::vector<int>& owner) {
  build_tvd_grid(t, owner, kLev);
  set_state(t);
  TvdWork full, horiz;
  full.prepare();
  full.full();
  horiz.prepare();
  horiz.horizontal();
  Result r;
  for (int j = 1; j <= g::nsa; ++j) {
    auto& v = r.side[g::islg(j)];
    for (int k = 1; k <= kLev; ++k) {
      v.push_back(full.fh(k, j));
      for (int i = 1; i <= 2; ++i) v.insert(v.end(), {full.rh(i, k, j), horiz.rh(i, k, j)});
    }
    if (j > g::ns) continue;
    auto& w = r.side_res[g::islg(j)];
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) w.insert(w.end(), {full.fmh(i, k, j), horiz.fmh(i, k, j)});
  }
  for (int e = 1; e <= g::nea; ++e) {
    auto& v = r.elem[g::ielg(e)];
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) v.push_back(full.rv(i, k, e));
    if (e > g::ne) continue;
    auto& w = r.elem_res[g::ielg(e)];
    for (int k = 1; k <= kLev; ++k)
      for (int i = 1; i <= 2; ++i) w.push_back(full.fmv(i, k, e));
  }
  return r;
}

/// Lines this rank wrote to its warning file.
int warning_lines() {
  fio::close(12);
  const std::string s = read_file("fort.12");
  std::remove("fort.12");
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

class TvdFluxMpi : public ::testing::TestWithParam<bool> {};

TEST_P(TvdFluxMpi, StripesGiveTheOneProcessResult) {
  const bool quads = GetParam();
  ScratchDir dir(quads ? "tvdflux_mpi_q" : "tvdflux_mpi_t");
  const GlobalTables t = build_tables(rect_grid(8, 3, 10, 10, /*seed=*/quads ? 0 : 7, quads));
  t.write_hgrid();

  Result one;
  {
    OneProcess solo;
    one = run(t, std::vector<int>(t.ne, 0));
  }
  EXPECT_EQ(warning_lines(), 0);
  // The fixture exercises the limiter: some ratios are set, some faces
  // limited, and the upwind and dry elements are there.
  int set = 0, limited = 0;
  for (const auto& [gs, v] : one.side)
    for (std::size_t i = 0; i < v.size(); ++i) set += i % 5 != 0 && v[i] > 0 && v[i] != 1;
  for (const auto& [gs, w] : one.side_res)
    for (double f : w) limited += f != 0;
  EXPECT_GT(set, 20);
  EXPECT_GT(limited, 20);

  const Result part = run(t, stripes(t, m::nproc));
  if (m::nproc > 1) {
    EXPECT_LT(g::ne, t.ne);
  }
  for (const auto& [gs, v] : part.side) EXPECT_EQ(v, one.side.at(gs)) << "side " << gs;
  for (const auto& [ge, v] : part.elem) EXPECT_EQ(v, one.elem.at(ge)) << "element " << ge;
  for (const auto& [gs, v] : part.side_res) EXPECT_EQ(v, one.side_res.at(gs)) << "side " << gs;
  for (const auto& [ge, v] : part.elem_res) EXPECT_EQ(v, one.elem_res.at(ge)) << "element " << ge;

  // Four-node elements upwind of an interface side look past the first
  // ghost tier, and say so in the warning file.
  int mine = warning_lines(), all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_SUM, m::comm);
  if (quads && m::nproc > 1) {
    EXPECT_GT(all, 0);
  } else {
    EXPECT_EQ(all, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, TvdFluxMpi, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Quads" : "Triangles"; });

}  // namespace
}  // namespace talvex::test
