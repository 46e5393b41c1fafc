//===-- tests/Core/ParallelMpiTest.cpp - process control --------*- C++ -*-===//
/// Runs on 1, 2 and 4 processes: the fatal exit's lines and files, and the
/// rank-ordered sections.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "Core/talvex_msgp.h"
#include "support/test_util.h"

using namespace talvex_msgp;
namespace fio = talvex::fio;
using talvex::test::read_file;
using talvex::test::ScratchDir;

TEST(ParallelAbort, WritesTheMessageLineAndClosesUnits) {
  ScratchDir dir("abort");
  if (myrank == 0) fio::open(11, "fatal_errors.11", fio::Status::Replace);
  fio::open(40, "other.txt", fio::Status::Replace);
  std::string msg = "MAIN: something failed";
  try {
    parallel_abort(msg);
    FAIL();
  } catch (const AbortError& e) {
    ASSERT_EQ(e.lines.size(), 1u);
    EXPECT_EQ(e.lines[0], fio::format("(i4)", myrank) + ": ABORT: MAIN: something failed");
    EXPECT_EQ(e.code, 1);  // never a success code
  }
  EXPECT_FALSE(fio::is_open(40));
  EXPECT_FALSE(fio::is_open(11));
  if (myrank == 0) {
    EXPECT_EQ(read_file("fatal_errors.11"), "   0: ABORT: MAIN: something failed\n");
  }
}

TEST(ParallelAbort, MpiErrorLineOnlyWithNonZeroCode) {
  try {
    parallel_abort("X", 0);
  } catch (const AbortError& e) {
    EXPECT_EQ(e.lines.size(), 1u);
    EXPECT_EQ(e.code, 1);
  }
  try {
    parallel_abort("X", MPI_ERR_TAG);
  } catch (const AbortError& e) {
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[1].substr(0, 17), fio::format("(i4)", myrank) + ": MPI ERROR: ");
    EXPECT_EQ(e.lines[1].size(), 4u + 13u + 80u);
    EXPECT_EQ(e.code, MPI_ERR_TAG);
  }
  try {
    parallel_abort();
  } catch (const AbortError& e) {
    EXPECT_TRUE(e.lines.empty());
    EXPECT_EQ(e.code, 1);
  }
  // errmsg travels with all its 2000 characters.
  try {
    abort_with("Failed to find parameter:", "dt");
  } catch (const AbortError& e) {
    EXPECT_EQ(e.lines[0].size(), 4u + 9u + 2000u);
    EXPECT_EQ(e.message(), " Failed to find parameter:dt");
  }
  // A rank of 10000 or more overflows its four columns.
  EXPECT_EQ(fio::format("(i4,2a)", 10000, ": ABORT: ", "x"), "****: ABORT: x");
}

TEST(ParallelRrsync, SectionsRunStrictlyInRankOrder) {
  // Every rank appends its rank to a shared file inside the sections; the
  // file shows the order in which the sections really ran.
  // The file is named by rank 0's process id, so that runs on other
  // process counts (and other checkouts) going on at the same time never
  // write into it.
  long id = myrank == 0 ? static_cast<long>(::getpid()) : 0;
  MPI_Bcast(&id, 1, MPI_LONG, 0, comm);
  const std::string path = "/tmp/talvex_rrsync_order_" + std::to_string(id) + ".txt";
  if (myrank == 0) std::remove(path.c_str());
  parallel_barrier();
  auto append = [&](int pass) {
    std::ofstream f(path, std::ios::app);
    f << pass << ":" << myrank << "\n";
  };
  parallel_rrsync(1);
  append(1);
  parallel_rrsync(2);
  append(2);
  parallel_rrsync(-2);
  // Every rank leaves the closing barrier only when all have written.
  std::string got = read_file(path);
  std::string want;
  for (int pass = 1; pass <= 2; ++pass)
    for (int r = 0; r < nproc; ++r) want += std::to_string(pass) + ":" + std::to_string(r) + "\n";
  EXPECT_EQ(got, want);
  parallel_rrsync(0);  // does nothing
  parallel_rrsync(1);
  parallel_rrsync(-1);
  parallel_barrier();
  if (myrank == 0) std::remove(path.c_str());
}

TEST(ParallelAbort, FailedMpiCallsReachTheAbortWithTheirCode) {
  // The model's communicator returns error codes instead of ending the
  // run inside the library, so the caller's message is written.
  int token = 1;
  try {
    check_mpi(MPI_Send(&token, 1, itype, nproc + 5, 1, comm), "TEST: send to no rank");
    FAIL();
  } catch (const AbortError& e) {
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.message(), "TEST: send to no rank");
    EXPECT_NE(e.code, 0);
  }
}
