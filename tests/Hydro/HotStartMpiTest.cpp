//===-- tests/Hydro/HotStartMpiTest.cpp - hot start on several processes -*- C++ -*-===//
/// \file
/// \brief Every process reads the whole hot-start file and each item that
/// it holds, resident or ghost, gets the record of its global number, on 1,
/// 2 and 4 processes alike.
#include <gtest/gtest.h>

#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Hydro/stations_grid.h"
#include "Hydro/talvex_init/hot_start.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

// Writes a hot-start file whose values encode their own global number, level and position, reads
// it back with read_hotstart_file, and checks the arrays of each process against the same
// formulas. The three value functions serve both writing and checking, so a value that lands on a
// wrong item or slot shows up as a mismatch. Eighths and whole numbers are exact in a double,
// which is why the checks can compare for equality.
double ev(int e, int k, int j) { return 1e3 * j + e + k / 8.0; }
double sv(int s, int k, int j) { return 1e3 * j + s + k / 8.0; }
double nv(int n, int k, int j) { return 1e4 * j + n + k / 8.0; }

TEST(HotStartMpi, HeldItemsGetTheirGlobalRecords) {
  ScratchDir dir("hot_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 2, 10, 10));
  // Must precede the allocations below, which take their sizes from the local counts and the level
  // count.
  build_local_grid(t, stripes(t, talvex_msgp::nproc));  // nvrt 3
  g::ntracers = 2;
  g::ihot = 2;
  g::dt = 100, g::ihfskip = 36;  // the stored step 36 at 3600 s, on a stack boundary
  const int nv3 = g::nvrt, nt = g::ntracers;
  g::idry_e.allocate(g::nea), g::we.allocate(nv3, g::nea), g::tr_el.allocate(nt, nv3, g::nea2);
  g::idry_s.allocate(g::nsa), g::su2.allocate(nv3, g::nsa), g::sv2.allocate(nv3, g::nsa);
  g::eta2.allocate(g::npa), g::idry.allocate(g::npa);
  g::tr_nd.allocate(nt, nv3, g::npa), g::tr_nd0.allocate(nt, nv3, g::npa);
  for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon})
    a->allocate(nv3, g::npa);

  // Each process writes its own copy of the whole-grid file, sides first
  // in descending global order.
  fio::open(36, "hotstart.in", fio::Status::Replace, fio::Form::Unformatted);
  const double time = 3600;
  // The stack agrees with the step: 36 / 36 + 1 = 2.
  const int step = 36, stack = 2;
  fio::write_record(36, {fio::bytes(time), fio::bytes(step), fio::bytes(stack)});
  std::vector<double> v;
  for (int e = g::ne_global; e >= 1; --e) {
    v.clear();
    for (int k = 1; k <= nv3; ++k)
      for (int j = 0; j <= nt; ++j) v.push_back(ev(e, k, j));
    const int dry = e % 2;
    fio::write_record(36, {fio::bytes(e), fio::bytes(dry), fio::bytes(v.data(), v.size())});
  }
  for (int s = g::ns_global; s >= 1; --s) {
    v.clear();
    for (int k = 1; k <= nv3; ++k)
      for (int j = 0; j < 4; ++j) v.push_back(sv(s, k, j));
    const int dry = s % 3;
    fio::write_record(36, {fio::bytes(s), fio::bytes(dry), fio::bytes(v.data(), v.size())});
  }
  for (int n = 1; n <= g::np_global; ++n) {
    v.clear();
    // With two tracers a level holds 11 values: two for tr_nd, two for tr_nd0, then seven single
    // fields. Node 5, level 2, j = 4 gives 40005.25, expected in q2.
    for (int k = 1; k <= nv3; ++k)
      for (int j = 0; j < 2 * nt + 7; ++j) v.push_back(nv(n, k, j));
    const double eta = n / 4.0;
    const int dry = n % 2;
    fio::write_record(36, {fio::bytes(n), fio::bytes(eta), fio::bytes(dry),
                           fio::bytes(v.data(), v.size())});
  }
  // Depths form a group of their own after all node records.
  for (int n = g::np_global; n >= 1; --n) {
    const double d = 3.0 + n;
    fio::write_record(36, {fio::bytes(n), fio::bytes(d)});
  }
  fio::close(36);

  double tr = 0;
  int it = 0, st = 0;
  read_hotstart_file(tr, it, st);
  EXPECT_EQ(tr, time);
  EXPECT_EQ(it, step);
  EXPECT_EQ(st, stack);
  // Running to nea, not ne, takes in the ghosts; ielg gives the global number that the expected
  // values are built from.
  for (int l = 1; l <= g::nea; ++l) {
    const int e = g::ielg(l);
    ASSERT_EQ(g::idry_e(l), e % 2) << e;
    for (int k = 1; k <= nv3; ++k) {
      ASSERT_EQ(g::we(k, l), ev(e, k, 0)) << e;
      for (int m = 1; m <= nt; ++m) { ASSERT_EQ(g::tr_el(m, k, l), ev(e, k, m)) << e; }
    }
  }
  for (int l = 1; l <= g::nsa; ++l) {
    const int s = g::islg(l);
    ASSERT_EQ(g::idry_s(l), s % 3) << s;
    for (int k = 1; k <= nv3; ++k) {
      ASSERT_EQ(g::su2(k, l), sv(s, k, 0)) << s;
      ASSERT_EQ(g::sv2(k, l), sv(s, k, 1)) << s;
    }
  }
  for (int l = 1; l <= g::npa; ++l) {
    const int n = g::iplg(l);
    ASSERT_EQ(g::eta2(l), n / 4.0) << n;
    ASSERT_EQ(g::idry(l), n % 2) << n;
    ASSERT_EQ(g::dp(l), 3.0 + n) << n;
    for (int k = 1; k <= nv3; ++k) {
      // j runs on through the three loops in the order written, so the array list below must keep
      // its order.
      int j = 0;
      for (int m = 1; m <= nt; ++m) { ASSERT_EQ(g::tr_nd(m, k, l), nv(n, k, j++)) << n; }
      for (int m = 1; m <= nt; ++m) { ASSERT_EQ(g::tr_nd0(m, k, l), nv(n, k, j++)) << n; }
      for (auto* a : {&g::q2, &g::xl, &g::dfv, &g::dfh, &g::dfq1, &g::dfq2, &g::qnon}) {
        ASSERT_EQ((*a)(k, l), nv(n, k, j++)) << n;
      }
    }
  }
  // Shows that the loops above really covered ghost elements; a single process need not have any.
  if (talvex_msgp::nproc > 1) {
    EXPECT_GT(g::nea, g::ne);  // ghosts were filled too
  }
}

}  // namespace
}  // namespace talvex::test
