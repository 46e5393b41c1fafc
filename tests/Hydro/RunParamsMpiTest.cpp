//===-- tests/Hydro/RunParamsMpiTest.cpp - "param.in" on every process -*- C++ -*-===//
/// \file
/// \brief Every process reads "param.in" itself and reaches the same values;
/// only rank 0 writes the run log; pre-processing runs on one process only.
#include <mpi.h>

#include <cstdlib>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/params.h"
#include "support/test_util.h"

namespace {

using namespace talvex_glbl;

std::string example_text() {
  // EXPECT_NE does not end the function, so the fallback "." below keeps a missing variable from
  // building a string from a null pointer.
  const char* src = std::getenv("TALVEX_SOURCE_DIR");
  EXPECT_NE(src, nullptr) << "TALVEX_SOURCE_DIR not set";
  return talvex::test::read_file(std::string(src ? src : ".") + "/examples/param.in");
}

TEST(RunParamsMpi, SameValuesOnEveryRankAndLogOnRankZero) {
  talvex::test::ScratchDir dir("run_params_mpi");
  talvex::test::write_file("param.in", example_text());
  talvex::fio::open(16, "mirror.out", talvex::fio::Status::Replace);
  talvex::read_run_params();
  talvex::fio::close(16);

  // The integers travel as one sum, which lets a single buffer of doubles carry everything.
  double mine[4] = {dt, rmaxvel2, coriolis, static_cast<double>(ihfskip + ntracers + noutput)};
  double lo[4], hi[4];
  // The smallest and largest values are equal just when all ranks hold the same one; every rank
  // must take part in both reductions.
  MPI_Allreduce(mine, lo, 4, MPI_DOUBLE, MPI_MIN, talvex_msgp::comm);
  MPI_Allreduce(mine, hi, 4, MPI_DOUBLE, MPI_MAX, talvex_msgp::comm);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(lo[k], hi[k]) << k;

  const std::string log = talvex::test::read_file("mirror.out");
  // Every rank opened mirror.out, so on the others the file is there but must stay empty.
  if (talvex_msgp::myrank == 0)
    EXPECT_NE(log.find("done reading param.in"), std::string::npos);
  else
    EXPECT_TRUE(log.empty());

  talvex::test::write_file("param.in", "ipre = 1\n" + example_text());
  if (talvex_msgp::nproc > 1) {
    // With several processes the setting aborts the run, so the message is caught here; a single
    // process accepts it.
    EXPECT_EQ(talvex::test::abort_message([] { talvex::read_run_params(); }),
              "ipre/=0 is not enabled for nproc>1");
  } else {
    talvex::read_run_params();
    EXPECT_EQ(ipre, 1);
  }
}

}  // namespace
