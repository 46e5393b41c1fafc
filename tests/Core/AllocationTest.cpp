//===-- tests/Core/AllocationTest.cpp - allocation that ends the run -*- C++ -*-===//
#include <gtest/gtest.h>

#include <vector>

#include "Core/farray.h"
#include "Core/talvex_msgp.h"
#include "support/test_util.h"

namespace {

using talvex::FArray1;
using talvex::FArray3;
using talvex::Range;
using talvex::test::abort_message;
using talvex_msgp::allocate_fitting_or_abort;
using talvex_msgp::allocate_or_abort;
using talvex_msgp::allocation_fits;
using talvex_msgp::keep_or_allocate;

// The byte rule: the byte count must fit in a 4-byte signed integer,
// 2^31 - 1 = 2147483647 bytes.
TEST(Allocation, ByteCountMustFitInAFourByteInteger) {
  struct Case {
    std::size_t value_bytes;
    long n1, n2;
    bool fits;
  };
  const Case cases[] = {
      {8, (1L << 28) - 1, 1, true},         // 2^31 - 8 bytes
      {8, 1L << 28, 1, false},              // 2^31 bytes
      {1, (1L << 31) - 1, 1, true},         // 2^31 - 1 bytes exactly
      {4, 1L << 14, (1L << 15) - 1, true},  // 2^31 - 2^16 bytes over two extents
      {4, 1L << 14, 1L << 15, false},       // 2^31 bytes over two extents
      {8, -5, 1L << 40, true},              // a negative extent makes the array empty
      {8, 1L << 40, 1L << 40, false},       // the product overflows 64 bits
      {8, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(allocation_fits(c.value_bytes, c.n1, c.n2), c.fits)
        << c.value_bytes << " x " << c.n1 << " x " << c.n2;
}

TEST(Allocation, ARangeCountsItsEntries) {
  // Range{-1, 1} has 3 entries: 8 x 3 x 2^26 = 1.5 x 2^30 fits, x 2^27 does not.
  EXPECT_TRUE(allocation_fits(8, Range{-1, 1}, 1L << 26));
  EXPECT_FALSE(allocation_fits(8, Range{-1, 1}, 1L << 27));
  EXPECT_TRUE(allocation_fits(8, Range{5, 4}, 1L << 40));  // empty range
}

TEST(Allocation, TooLargeAStateArrayEndsTheRunWithTheCallersMessage) {
  FArray3<double> a;
  EXPECT_EQ(abort_message([&] {
              allocate_fitting_or_abort(a, "MAIN: dynamical arrays allocation failure", 2, 1 << 14,
                                        1 << 14);
            }),
            "MAIN: dynamical arrays allocation failure");
  EXPECT_FALSE(a.allocated());
  // Within the rule the array is had, values zero.
  allocate_fitting_or_abort(a, "m", 2, 3, 4);
  ASSERT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a(2, 3, 4), 0);
}

TEST(Allocation, AWorkBufferIsKeptOnlyWhileItsBoundsAreTheSame) {
  FArray3<double> a;
  keep_or_allocate(a, "m", 2, 3, 4);
  ASSERT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 24u);
  a(2, 3, 4) = 7;
  keep_or_allocate(a, "m", 2, 3, 4);  // same bounds: values stay
  EXPECT_EQ(a(2, 3, 4), 7);
  keep_or_allocate(a, "m", 4, 3, 2);  // same count, other shape: fresh and zero
  EXPECT_EQ(a.size(1), 4);
  EXPECT_EQ(a(2, 3, 2), 0);
  a = 5;
  keep_or_allocate(a, "m", Range{0, 3}, 3, 2);  // other lower bound: fresh
  EXPECT_EQ(a.lbound(1), 0);
  EXPECT_EQ(a(0, 1, 1), 0);

  // A vector is kept while it holds enough values, and lengthened with
  // its values kept and the new ones zero.
  std::vector<int> v{1, 2, 3};
  keep_or_allocate(v, "m", 2);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
  keep_or_allocate(v, "m", 5);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 0, 0}));
  // allocate_or_abort always gives fresh zero values.
  allocate_or_abort(v, "m", 2);
  EXPECT_EQ(v, (std::vector<int>{0, 0}));
  FArray1<int> b;
  allocate_or_abort(b, "m", -3);  // a negative count gives an empty array
  EXPECT_TRUE(b.allocated());
  EXPECT_EQ(b.size(), 0u);
}

}  // namespace
