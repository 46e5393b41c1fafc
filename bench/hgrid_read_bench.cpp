//===-- bench/hgrid_read_bench.cpp - whole-grid topology of a large grid -*- C++ -*-===//
/// \file
/// \brief Time to read "hgrid.gr3" and build the whole-grid topology (all
/// passes, balls, neighbours, side numbers, segments) for generated channels
/// of about 25k, 100k and 400k triangles; the grid for 100k should take well
/// under a second.
///
/// Run from the build tree: bench/hgrid_read_bench (the grid generator is
/// found in the source tree, or through TALVEX_SOURCE_DIR).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/grid_subs.h"

namespace {

namespace fs = std::filesystem;

void fill_node_cycling() {
  using namespace talvex_glbl;
  nxq.allocate(3, 4, 4);
  for (int k = 3; k <= 4; ++k)
    for (int j = 1; j <= k; ++j)
      for (int i = 1; i <= k - 1; ++i) nxq(i, j, k) = j + i > k ? j + i - k : j + i;
}

/// Generates a channel of nx x ny cells (2 nx ny triangles) into a folder of
/// its own and returns the folder.
fs::path make_grid(int nx, int ny) {
  const char* src = std::getenv("TALVEX_SOURCE_DIR");
  const fs::path tree = src ? fs::path(src) : fs::path(__FILE__).parent_path().parent_path();
  const std::string tool = (tree / "tools" / "gridgen.py").string();
  fs::path dir = fs::temp_directory_path() /
                 ("talvex_hgrid_bench_" + std::to_string(nx) + "x" + std::to_string(ny));
  if (!fs::exists(dir / "hgrid.gr3")) {
    const std::string cmd = "/usr/bin/python3 " + tool + " channel --length 50000 --width 10000" +
                            " --nx " + std::to_string(nx) + " --ny " + std::to_string(ny) +
                            " --depth '5+0.001*x' --open west,east --vgrid none --out " +
                            dir.string();
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return dir;
}

void BM_HgridGlobalTopology(benchmark::State& state) {
  const int nx = static_cast<int>(state.range(0));
  const int ny = nx / 2;
  const fs::path dir = make_grid(nx, ny);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  fill_node_cycling();
  talvex::fio::open(16, "mirror.out", talvex::fio::Status::Replace);
  for (auto _ : state) talvex::hgrid_global_topology(true);
  talvex::fio::close(16);
  fs::current_path(old);
  state.counters["elements"] = talvex_glbl::ne_global;
  state.counters["sides"] = talvex_glbl::ns_global;
  state.SetItemsProcessed(state.iterations() * talvex_glbl::ne_global);
}
BENCHMARK(BM_HgridGlobalTopology)->Arg(160)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  talvex_msgp::parallel_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  talvex_msgp::parallel_finalize();
  return 0;
}
