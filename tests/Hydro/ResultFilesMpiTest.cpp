//===-- tests/Hydro/ResultFilesMpiTest.cpp - per-process result files -*- C++ -*-===//
/// \file
/// \brief Set-up's result and mapping files and the end-of-run maxima files
/// on every rank of a real partition: each rank writes files of its own
/// rank only, and together the ranks' files describe the whole grid once.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/results.h"
#include "Hydro/grid_fixture.h"
#include "Hydro/grid_subs.h"
#include "Hydro/grid_views.h"
#include "Hydro/mpi_compare.h"
#include "Hydro/talvex_finalize.h"
#include "Hydro/talvex_init/params.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace talvex::test {
namespace {

namespace g = talvex_glbl;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;

// Drops the displacements, since the coverage checks need only the joined list and not which rank
// an item came from. Every rank has to make the call, as it gathers from all of them.
std::vector<int> allgather(const std::vector<int>& mine) {
  std::vector<int> displ;
  return allgather_lists(mine, displ);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> v;
  std::istringstream s(read_file(path));
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

/// "index value" pairs of one map; the index must count up from 1.
std::vector<int> read_map(const std::vector<std::string>& L, std::size_t& k) {
  // The caller's k moves past the count and its n rows, so consecutive calls read consecutive
  // maps. A file that ends too soon makes at() throw instead of reading past the vector.
  const int n = std::stoi(L.at(k++));
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) {
    std::istringstream s(L.at(k++));
    int idx = 0, gl = 0;
    s >> idx >> gl;
    EXPECT_EQ(idx, i);
    v.push_back(gl);
  }
  return v;
}

TEST(ResultFilesMpi, EachRankWritesItsOwnFilesAndTogetherTheyCoverTheGrid) {
  ScratchDir dir("rfmpi");
  std::filesystem::create_directory("outputs");
  GlobalTables t = build_tables(rect_grid(8, 5, 10, 10, /*seed=*/11));
  t.write_hgrid();
  t.install();
  // Each rank passes the same seed, because all must agree on the owner of an element; otherwise
  // the check that every element turns up exactly once would fail.
  const std::vector<int> owner = random_owners(t.ne, nproc, 23);
  g::iegrpv.allocate(t.ne);
  for (int e = 1; e <= t.ne; ++e) g::iegrpv(e) = owner[e - 1];
  hgrid_local_lists(true);
  hgrid_local_geometry(true);

  // Four levels with kz = 2 mean one z-level below the transition and three S-levels from it up,
  // the transition at -10 being shared: 2 + 3 - 1 = 4.
  g::ivcor = 2, g::nvrt = 4, g::kz = 2;
  g::ztot.allocate(4), g::sigma.allocate(4);
  g::ztot(1) = -30, g::ztot(2) = -10;
  g::sigma(1) = -1, g::sigma(2) = -0.5, g::sigma(3) = 0;
  g::h_s = 10, g::h_c = 5, g::theta_b = 0, g::theta_f = 1;
  g::nrec = 10, g::nspool = 6, g::dt = 100, g::h0 = 0.05;
  g::ntrs = 0;
  g::ntrs(1) = g::ntrs(2) = 1;
  g::dp00 = g::dp;
  g::kbp00.allocate(g::npa);
  // init_result_files copies eta2 into eta1 and etaic for every local node, ghosts included, so
  // all three need npa entries before it runs.
  g::eta2.allocate(g::npa), g::eta1.allocate(g::npa), g::etaic.allocate(g::npa);
  // Maxima that follow from the global node, so every copy agrees.
  g::elevmax.allocate(g::npa), g::dav_maxmag.allocate(g::npa), g::dav_max.allocate(2, g::npa);
  for (int ip = 1; ip <= g::npa; ++ip) {
    g::elevmax(ip) = 0.25 * g::iplg(ip);
    g::dav_maxmag(ip) = 0.5 * g::iplg(ip);
    g::dav_max(1, ip) = -g::iplg(ip);
    g::dav_max(2, ip) = 2.0 * g::iplg(ip);
  }
  build_output_tables();
  g::iof = 0;
  g::iof(1) = g::iof(16) = 1;
  g::ihot = 0;

  init_result_files();
  // Adds the two maxima files to the three from set-up and closes what is open, so the files can
  // be read back below.
  talvex_finalize();

  const std::string r = fio::format("(i4.4)", myrank);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("outputs"))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1_" + r + "_dahv.62", "1_" + r + "_elev.61",
                                             "local_to_global_" + r, "maxdahv_" + r,
                                             "maxelev_" + r}));

  // Mapping file: counts, maps, header, resident grid.
  const std::vector<std::string> L = lines_of("outputs/local_to_global_" + r);
  EXPECT_EQ(L.at(0), fio::format("(1000(1x,i10))", t.ne, t.np, 4, nproc, 1, 1, 0, 0, 0, 0, 0,
                                 0, 0, 0));
  std::size_t k = 2;
  // The three initialisers run from left to right, each continuing at the k the one before left
  // behind, which matches the file's order.
  const std::vector<int> elems = read_map(L, k), nodes = read_map(L, k), sides = read_map(L, k);
  EXPECT_EQ(static_cast<int>(elems.size()), g::ne);
  EXPECT_EQ(static_cast<int>(nodes.size()), g::np);
  EXPECT_EQ(static_cast<int>(sides.size()), g::ns);
  EXPECT_EQ(L.at(k), " Header:");
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(L.at(k + j).size(), 48u);
  EXPECT_EQ(L.at(k + 4), " 10 600. 6 4 2 0.05 10. 5. 0. 1.");
  // Only the first kz - 1 = 1 z-level is written, then the three S-levels; -10 is left out because
  // sigma = -1 stands for the same level.
  EXPECT_EQ(L.at(k + 5), " -30. -1. -0.5 0.");
  ASSERT_EQ(L.size(), k + 7);
  std::istringstream grid(L.at(k + 6));
  int np_ = 0, ne_ = 0;
  grid >> np_ >> ne_;
  EXPECT_EQ(np_, g::np);
  EXPECT_EQ(ne_, g::ne);
  for (int gn : nodes) {
    float x = 0, y = 0, d = 0;
    int kb = -1;
    grid >> x >> y >> d >> kb;
    EXPECT_EQ(x, static_cast<float>(t.def.x[gn - 1])) << gn;
    EXPECT_EQ(y, static_cast<float>(t.def.y[gn - 1])) << gn;
    EXPECT_EQ(d, static_cast<float>(t.def.depth[gn - 1])) << gn;
    EXPECT_EQ(kb, 0);
  }
  for (int ge : elems) {
    int n = 0;
    grid >> n;
    std::vector<int> nd(n);
    // The value read is a local number, turned into a global one through the node map read above;
    // at() throws for 0 or for a ghost's number above np.
    for (int& v : nd) grid >> v, v = nodes.at(v - 1);  // resident local nodes only
    EXPECT_EQ(nd, t.def.elems[ge - 1]) << ge;
  }
  // Tested before the next extraction, which is meant to fail and would set the same fail bit.
  EXPECT_TRUE(grid) << L.at(k + 6);
  std::string rest;
  EXPECT_FALSE(grid >> rest) << rest;

  // Every element on exactly one rank; every node and side on one at least.
  auto check_cover = [](std::vector<int> all, int n, bool once) {
    std::sort(all.begin(), all.end());
    // Nodes and sides on a partition boundary are resident on several ranks, so their repeats are
    // dropped; for elements a repeat stays in and makes the lists differ.
    if (!once) all.erase(std::unique(all.begin(), all.end()), all.end());
    std::vector<int> want(n);
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(all, want);
  };
  check_cover(allgather(elems), t.ne, true);
  check_cover(allgather(nodes), t.np, false);
  check_cover(allgather(sides), t.ns, false);

  // Maxima files: the resident nodes in local order, with their values.
  const std::vector<std::string> E = lines_of("outputs/maxelev_" + r);
  const std::vector<std::string> D = lines_of("outputs/maxdahv_" + r);
  EXPECT_EQ(E.at(0), fio::list_string(g::np, nproc));
  EXPECT_EQ(D.at(0), fio::list_string(g::np, nproc));
  ASSERT_EQ(E.size(), nodes.size() + 1);
  ASSERT_EQ(D.size(), nodes.size() + 1);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::istringstream se(E[i + 1]), sd(D[i + 1]);
    int ge = 0, gd = 0;
    double xe, ye, em, xd, yd, mag, u, v;
    se >> ge >> xe >> ye >> em;
    sd >> gd >> xd >> yd >> mag >> u >> v;
    const int gn = nodes[i];
    EXPECT_EQ(ge, gn);
    EXPECT_EQ(gd, gn);
    EXPECT_EQ(xe, t.def.x[gn - 1]);
    EXPECT_EQ(yd, t.def.y[gn - 1]);
    // For node 13 these are 3.25, 6.5, -13 and 26, quarters that survive the trip through decimal
    // text unchanged.
    EXPECT_DOUBLE_EQ(em, 0.25 * gn);
    EXPECT_DOUBLE_EQ(mag, 0.5 * gn);
    EXPECT_DOUBLE_EQ(u, -gn);
    EXPECT_DOUBLE_EQ(v, 2.0 * gn);
  }

  // Rank 0 alone logs; its last line closes the run.
  if (myrank == 0) {
    // The test never opens unit 16 itself, so the log goes to the default name fort.16.
    const std::string log = read_file("fort.16");
    EXPECT_NE(log.find("Done initializing variables\nDone initializing outputs\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("\n\nRun completed successfully at "), std::string::npos) << log;
  } else {
    EXPECT_FALSE(std::filesystem::exists("fort.16"));
  }
}

}  // namespace
}  // namespace talvex::test
