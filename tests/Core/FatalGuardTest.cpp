//===-- tests/Core/FatalGuardTest.cpp - exceptions end the run cleanly -*- C++ -*-===//
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Core/fatal_guard.h"
#include "support/test_util.h"

namespace {

using talvex::test::abort_message;

TEST(FatalGuard, ExhaustedHeapAndOtherFailuresBecomeTheFatalExit) {
  talvex_glbl::it_hydro = 17;
  // A work array far beyond any heap: the allocation itself fails.
  std::string m = abort_message([] {
    talvex::abort_on_exception([] {
#if defined(__SANITIZE_ADDRESS__)
      throw std::bad_alloc();  // the sanitizer's allocator ends the process instead
#else
      std::vector<char> huge(std::size_t{1} << 62);
      huge[0] = 1;
#endif
    });
  });
  EXPECT_NE(m.find("MAIN: out of memory"), std::string::npos) << m;
  EXPECT_NE(m.find("step 17"), std::string::npos) << m;

  m = abort_message(
      [] { talvex::abort_on_exception([] { throw std::length_error("vector too long"); }); });
  EXPECT_NE(m.find("MAIN: internal error at step 17"), std::string::npos) << m;
  EXPECT_NE(m.find("vector too long"), std::string::npos) << m;

  // A fatal exit under way passes through unchanged, and a body that ends
  // normally returns.
  m = abort_message([] {
    talvex::abort_on_exception([] { talvex_msgp::parallel_abort("READER: bad value"); });
  });
  EXPECT_EQ(m, "READER: bad value");
  int ran = 0;
  talvex::abort_on_exception([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  talvex_glbl::it_hydro = 0;
}

}  // namespace
