//===-- tests/Hydro/GridInputMpiTest.cpp - grid input on every process -*- C++ -*-===//
/// \file
/// \brief Every process reads the same "hgrid.gr3" and "vgrid.in" and must
/// hold identical whole-grid tables; only rank 0 writes the run-log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_fixtures.h"
#include "Hydro/grid_subs.h"
#include "support/test_util.h"

namespace talvex {
namespace {

using namespace talvex_glbl;

/// Order-sensitive digest of an integer table.
template <class A>
std::uint64_t digest(const A& a, std::uint64_t h = 1469598103934665603ULL) {
  for (int v : a) h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ULL;
  return h;
}

/// True when every rank passed the same value.
bool same_on_all(std::uint64_t v) {
  std::uint64_t lo = 0, hi = 0;
  MPI_Allreduce(&v, &lo, 1, MPI_UINT64_T, MPI_MIN, talvex_msgp::comm);
  MPI_Allreduce(&v, &hi, 1, MPI_UINT64_T, MPI_MAX, talvex_msgp::comm);
  return lo == hi;
}

TEST(GridInputMpi, EveryProcessBuildsTheSameTables) {
  test::ScratchDir dir("grid_mpi");
  test::fill_node_cycling();
  test::run_gridgen("annulus --nr 5 --ntheta 12 --angle 180 --open outer,start --vgrid sz "
                    "--nvrt 9 --kz 3",
                    ".");
  const bool root = talvex_msgp::myrank == 0;
  if (root) fio::open(16, "mirror.out", fio::Status::Replace);
  aquire_vgrid();
  hgrid_global_topology(true);
  EXPECT_EQ(nvrt, 9);
  EXPECT_EQ(ne_global, 120);

  std::uint64_t h = digest(i34gb);
  for (const auto* t : {&nmgb, &inegb, &ic3gb, &jsgb, &iond_global, &ilnd_global}) h = digest(*t, h);
  h = digest(isbnd_global, digest(nnegb, h));
  const int sizes[] = {ns_global, mnei, mnei_p, nope_global, nland_global, mnond_global};
  for (int s : sizes) h = (h ^ static_cast<std::uint32_t>(s)) * 1099511628211ULL;
  EXPECT_TRUE(same_on_all(h));
  test::expect_consistent_topology();

  hgrid_global_topology(false);  // the provisional call reports the ball bounds
  if (root) {
    fio::close(16);
    const std::string log = test::read_file("mirror.out");
    const std::string size_line = fio::format("(/a,4i10)", "Global Grid Size (ne,np,ns,nvrt): ",
                                              ne_global, np_global, ns_global, nvrt);
    EXPECT_NE(log.find(size_line + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(fio::list_string("mnei, mnei_p = ", mnei, mnei_p)), std::string::npos)
        << log;
  } else {
    EXPECT_FALSE(fio::file_exists("mirror.out"));
    EXPECT_FALSE(fio::file_exists("fort.16"));
  }
}

}  // namespace
}  // namespace talvex
