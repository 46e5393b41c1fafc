//===-- tests/Hydro/StationsMpiTest.cpp - stations across subdomains -*- C++ -*-===//
/// \file
/// \brief Stations on a strip split among the processes: each process finds
/// a station in its first resident element containing it (a station on a
/// subdomain interface on both sides), with the area coordinates of that
/// element, and rank 0 reports the same stations outside on 1, 2 and 4
/// processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/talvex_glbl.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/stations_grid.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;

TEST(StationsMpi, InterfaceStationFoundOnEachSideOutsideReportedOnce) {
  ScratchDir dir("stations_mpi");
  const GlobalTables t = build_tables(rect_grid(6, 2, 10, 10));
  const int rank = talvex_msgp::myrank, size = talvex_msgp::nproc;
  // Strip of 6 x 2 cells of 10 m cut at x = 30.
  build_local_grid(t, left_block_owners(t, size));
  std::filesystem::create_directory("outputs");
  fio::close(16);
  if (rank == 0) fio::open(16, "mirror.out", fio::Status::Replace);
  g::iout_sta = 1;
  g::ihot = 0;

  struct Station {
    double x, y;
    std::map<int, int> elem_by_rank;  // global element each rank finds
  };
  // Elements 5 (rank 0) and 8 (rank 1 on more than one process) share the
  // side x = 30, 0 < y < 10; node (30, 10) is a corner of both; element 21
  // is on rank 1 of 2 and rank 2 of 4.
  const bool split = size > 1;
  const std::vector<Station> stations = {
      {30, 4, split ? std::map<int, int>{{0, 5}, {1, 8}} : std::map<int, int>{{0, 5}}},
      {47, 12, {{size == 1 ? 0 : size == 2 ? 1 : 2, 21}}},
      {70, 5, {}},
      {30, 10, split ? std::map<int, int>{{0, 5}, {1, 8}} : std::map<int, int>{{0, 5}}},
      {-1e-3, 5, {}},
  };
  std::string text = "9*1\n" + std::to_string(stations.size()) + "\n";
  for (std::size_t j = 0; j < stations.size(); ++j)
    text += fio::list_string(int(j + 1), stations[j].x, stations[j].y, 0.0) + "\n";
  write_file("station.in", text);
  init_stations();

  for (int j = 1; j <= g::nout_sta; ++j) {
    const Station& s = stations[j - 1];
    auto it = s.elem_by_rank.find(rank);
    if (it == s.elem_by_rank.end()) {
      EXPECT_EQ(g::iep_sta(j), 0) << "station " << j;
      continue;
    }
    ASSERT_GT(g::iep_sta(j), 0) << "station " << j;
    ASSERT_LE(g::iep_sta(j), g::ne) << "station " << j;
    EXPECT_EQ(g::ielg(g::iep_sta(j)), it->second) << "station " << j;
    const auto a = exact_arco(t.def, it->second, s.x, s.y);
    for (int l = 1; l <= 3; ++l) EXPECT_NEAR(g::arco_sta(j, l), a[l - 1], 1e-14) << j;
  }
  if (rank == 0) {
    fio::close(16);
    EXPECT_EQ(read_file("mirror.out"),
              fio::list_string("Station pts outside domain:", 3) + "\n" +
                  fio::list_string("Station pts outside domain:", 5) + "\n" +
                  fio::list_string("done preparing station outputs") + "\n");
    for (int j = 1; j <= 9; ++j) EXPECT_TRUE(fio::is_open(250 + j));
  } else {
    for (int j = 1; j <= 9; ++j) EXPECT_FALSE(fio::is_open(250 + j));
    EXPECT_FALSE(std::filesystem::exists("outputs/staout_1"));
  }
}

}  // namespace
}  // namespace talvex::test
