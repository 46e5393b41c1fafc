//===-- tests/Core/FArrayTest.cpp - Fortran-order arrays ---------*- C++ -*-===//
// Bounds checks are compiled in here whatever the build type; the checked
// test uses an element type of its own, so no other code shares its code.
#ifndef TALVEX_BOUNDS_CHECK
#define TALVEX_BOUNDS_CHECK
#endif
#include <gtest/gtest.h>

#include <utility>

#include "Core/farray.h"

using talvex::FArray;
using talvex::FArray1;
using talvex::FArray2;
using talvex::FArray3;
using talvex::Range;

TEST(FArray, FirstIndexFastestItemLast) {
  FArray3<int> a(4, 3, 2);  // (levels, components, items)
  int n = 0;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 4; ++i) a(i, j, k) = n++;
  for (int m = 0; m < 24; ++m) EXPECT_EQ(a.data()[m], m);
  EXPECT_EQ(a.col(1, 2), &a(1, 1, 2));
  EXPECT_EQ(a.item_extent(), 12);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.size(2), 3);
}

TEST(FArray, LowerBoundsAndFill) {
  FArray2<int> isbnd(Range{-2, 2}, 5);
  EXPECT_EQ(isbnd.lbound(1), -2);
  EXPECT_EQ(isbnd.ubound(1), 2);
  isbnd = 0;
  isbnd(-2, 1) = 7;
  isbnd(2, 5) = 9;
  EXPECT_EQ(isbnd.data()[0], 7);
  EXPECT_EQ(isbnd.data()[24], 9);
  FArray2<double> sparsem(Range{0, 3}, 2);
  sparsem(0, 2) = 1.5;
  EXPECT_EQ(sparsem.data()[4], 1.5);
  FArray1<int> empty(0);
  EXPECT_TRUE(empty.allocated());
  EXPECT_EQ(empty.size(), 0u);
  FArray1<int> none;
  EXPECT_FALSE(none.allocated());
  FArray2<int> copy = isbnd;
  EXPECT_EQ(copy(2, 5), 9);
  copy.deallocate();
  EXPECT_FALSE(copy.allocated());
  EXPECT_EQ(isbnd(2, 5), 9);
}

TEST(FArray, ColumnViewsUseTheArrayBounds) {
  // tr(0:2 components, 1:4 levels, 2 items); value 100 c + 10 k + j.
  FArray3<double> tr(Range{0, 2}, 4, 2);
  for (int j = 1; j <= 2; ++j)
    for (int k = 1; k <= 4; ++k)
      for (int c = 0; c <= 2; ++c) tr(c, k, j) = 100 * c + 10 * k + j;
  const auto item = tr.column(2);
  EXPECT_EQ(item(0, 1), 12);
  EXPECT_EQ(item(2, 4), 242);
  EXPECT_EQ(item.lbound(1), 0);
  EXPECT_EQ(item.ubound(2), 4);
  const auto col = tr.column(3, 1);
  EXPECT_EQ(col(1), 131);
  col(2) = -1;
  EXPECT_EQ(tr(2, 3, 1), -1);
  const FArray3<double>& ctr = tr;
  EXPECT_EQ(ctr.column(1)(1, 4), 141);
  FArray2<int> zs(Range{-1, 1}, Range{0, 1});
  zs(-1, 1) = 5;
  EXPECT_EQ(zs.column(1)(-1), 5);
  EXPECT_EQ(&zs.column(1)(1), &zs(1, 1));
}

struct Probe {
  int v;
};
TEST(FArrayDeathTest, BoundsAreCheckedInDebugBuilds) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  FArray2<Probe> a(Range{0, 3}, 2);
  a(3, 2).v = 1;
  EXPECT_DEATH(a(4, 1), "index 4 of dimension 1 outside bounds 0:3");
  EXPECT_DEATH(a(0, 0), "dimension 2");
  // A column view checks its item when made and its level when read.
  const auto c = a.column(2);
  EXPECT_EQ(c(3).v, 1);
  EXPECT_DEATH(c(-1), "index -1 of dimension 1 outside bounds 0:3");
  EXPECT_DEATH(a.column(3), "index 3 of dimension 2 outside bounds 1:2");
  FArray3<Probe> b(2, 3, 4);
  EXPECT_DEATH(b.column(4)(1, 4), "index 4 of dimension 2 outside bounds 1:3");
  EXPECT_DEATH(b.column(0, 1), "index 0 of dimension 2");
  // An array moved away from is unallocated: reading it is reported.
  FArray2<Probe> taken(std::move(a));
  EXPECT_EQ(taken(3, 2).v, 1);
  EXPECT_DEATH(a(0, 1), "index 0 of dimension 1 outside bounds 1:0");
}

// Arrays with lower bounds of every sign: each value lands at the position
// the bounds give it (worked out here from the extents), through the array,
// its copy, the array it was moved to and its views, and after a
// reallocation with other bounds.
TEST(FArray, BoundsOfEverySignThroughCopyMoveAndReallocation) {
  struct Case {
    Range r1, r2, r3;
  };
  const Case cases[] = {{{1, 3}, {1, 2}, {1, 2}},
                        {{0, 2}, {0, 1}, {0, 3}},
                        {{-2, 0}, {-1, 1}, {-3, -2}},
                        {{-1, 1}, {2, 4}, {5, 6}}};
  for (const Case& c : cases) {
    const long n1 = c.r1.hi - c.r1.lo + 1, n2 = c.r2.hi - c.r2.lo + 1;
    auto position = [&](long i, long j, long k) {
      return (i - c.r1.lo) + n1 * ((j - c.r2.lo) + n2 * (k - c.r3.lo));
    };
    auto value = [](long i, long j, long k) { return static_cast<double>(100 * i + 10 * j + k); };
    FArray3<double> a(c.r1, c.r2, c.r3);
    for (long k = c.r3.lo; k <= c.r3.hi; ++k)
      for (long j = c.r2.lo; j <= c.r2.hi; ++j)
        for (long i = c.r1.lo; i <= c.r1.hi; ++i) a(i, j, k) = value(i, j, k);
    auto matches = [&](const FArray3<double>& b) {
      for (long k = c.r3.lo; k <= c.r3.hi; ++k)
        for (long j = c.r2.lo; j <= c.r2.hi; ++j)
          for (long i = c.r1.lo; i <= c.r1.hi; ++i)
            if (b.data()[position(i, j, k)] != value(i, j, k) || b(i, j, k) != value(i, j, k) ||
                b.column(k)(i, j) != value(i, j, k) || b.column(j, k)(i) != value(i, j, k) ||
                b.col(j, k)[i - c.r1.lo] != value(i, j, k))
              return false;
      return true;
    };
    EXPECT_TRUE(matches(a));
    FArray3<double> copy(a);
    FArray3<double> assigned;
    assigned = a;
    a(c.r1.lo, c.r2.lo, c.r3.lo) = -1;  // the copies hold values of their own
    EXPECT_TRUE(matches(copy));
    EXPECT_TRUE(matches(assigned));
    FArray3<double> moved(std::move(copy));
    EXPECT_TRUE(matches(moved));
    FArray3<double> moved_to(2, 2, 2);
    moved_to = std::move(assigned);
    EXPECT_TRUE(matches(moved_to));
    // A moved-from array is unallocated, with nothing to read or copy.
    for (const FArray3<double>* gone : {&copy, &assigned}) {
      EXPECT_FALSE(gone->allocated());
      EXPECT_EQ(gone->size(), 0u);
      EXPECT_EQ(FArray3<double>(*gone).size(), 0u);
    }
    // Reallocated with the bounds of another case, then read back.
    moved.allocate(Range{-4, -3}, Range{0, 0}, Range{7, 9});
    moved(-3, 0, 9) = 5;
    EXPECT_EQ(moved.data()[5], 5);
    EXPECT_EQ(moved.column(0, 9)(-3), 5);
  }
}
