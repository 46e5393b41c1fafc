//===-- tests/support/test_main.cpp - GoogleTest entry for every test -*- C++ -*-===//
/// Starts the message-passing layer, makes parallel_abort throw AbortError so
/// that fatal messages can be tested in-process, runs the tests, and stops
/// the layer.  Under mpirun only rank 0 prints the test listing.
#include <gtest/gtest.h>

#include "Core/talvex_msgp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  talvex_msgp::parallel_init();
  talvex_msgp::abort_throws = true;
  if (talvex_msgp::myrank != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  int rc = RUN_ALL_TESTS();
  // Every rank must pass: the run fails when any rank failed.
  int worst = 0;
  MPI_Allreduce(&rc, &worst, 1, MPI_INT, MPI_MAX, talvex_msgp::comm);
  talvex_msgp::parallel_finalize();
  return worst;
}
