//===-- tests/Core/FArrayTest.cpp - Fortran-order arrays ---------*- C++ -*-===//
// Bounds checks are compiled in here whatever the build type; the checked
// test uses an element type of its own, so no other code shares its code.
#ifndef TALVEX_BOUNDS_CHECK
#define TALVEX_BOUNDS_CHECK
#endif
#include <gtest/gtest.h>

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

struct Probe {
  int v;
};
TEST(FArrayDeathTest, BoundsAreCheckedInDebugBuilds) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  FArray2<Probe> a(Range{0, 3}, 2);
  a(3, 2).v = 1;
  EXPECT_DEATH(a(4, 1), "index 4 of dimension 1 outside bounds 0:3");
  EXPECT_DEATH(a(0, 0), "dimension 2");
}
