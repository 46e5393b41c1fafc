//===-- bench/partition_bench.cpp - time of the element partition -*- C++ -*-===//
/// \file
/// \brief Times partition_hgrid (block split, provisional local grid, dual
/// graph, graph partitioner, owner gather) on the grid of a run directory.
///
/// An MPI program run by hand, for example on a channel of 200000 triangles:
///
///   /usr/bin/python3 tools/gridgen.py channel --length 20000 --width 10000
///       --nx 500 --ny 200 --vgrid sz --nvrt 20 --out /tmp/g200k   (one line)
///   mpirun -np 4 build/bench/partition_bench /tmp/g200k [repeats]
///
/// Rank 0 prints, per repeat, the slowest process's time of the whole call,
/// and the element counts of the smallest and largest subdomain.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_subs/partition.h"

int main(int argc, char** argv) {
  namespace g = talvex_glbl;
  using namespace talvex_msgp;
  parallel_init();
  if (argc < 2) {
    if (myrank == 0) std::fprintf(stderr, "usage: partition_bench RUN_DIR [repeats]\n");
    parallel_finalize();
    return 1;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  std::filesystem::current_path(argv[1]);

  g::nxq.allocate(3, 4, 4);
  for (int k = 3; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= k - 1; ++i) g::nxq(i, j, k) = j + i > k ? j + i - k : j + i;
  talvex::aquire_vgrid();

  for (int rep = 0; rep < repeats; ++rep) {
    parallel_barrier();
    const double t0 = MPI_Wtime();
    talvex::partition_hgrid();
    double t = MPI_Wtime() - t0, tmax = 0;
    MPI_Reduce(&t, &tmax, 1, MPI_DOUBLE, MPI_MAX, 0, comm);
    if (myrank == 0) {
      std::vector<int> count(nproc, 0);
      for (int ie = 1; ie <= g::ne_global; ++ie) ++count[g::iegrpv(ie)];
      std::printf("nproc %d ne_global %d: %.3f s, elements per rank %d..%d\n", nproc,
                  g::ne_global, tmax, *std::min_element(count.begin(), count.end()),
                  *std::max_element(count.begin(), count.end()));
    }
  }
  parallel_finalize();
  return 0;
}
