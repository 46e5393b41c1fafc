//===-- tests/Hydro/SetupTest.cpp - set-up phases 1, 3 and 4 -----*- C++ -*-===//
/// Log files of phase 1, the node-cycling tables and grid checks of phase 3,
/// and the sizing, allocation and failure messages of the state catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/phases.h"
#include "support/test_util.h"

namespace {

using namespace talvex_glbl;
using talvex::test::abort_message;

// Without a newline in the text, find gives npos and substr returns all of it, so a one-line file
// that lacks its line end works too.
std::string first_line(const std::string& path) {
  std::string t = talvex::test::read_file(path);
  return t.substr(0, t.find('\n'));
}

// --- Phase 1 -------------------------------------------------------------

TEST(SetupLogs, WritesEveryFileWithItsFirstLine) {
  // The outputs directory has to exist before setup_logs, which puts the per-process file there
  // and does not create the directory itself.
  talvex::test::ScratchDir dir("setup_logs");
  std::filesystem::create_directory("outputs");
  talvex::setup_logs();
  // Files stay open for the run; flush what was written before reading.
  for (int u : {9, 11, 12, 13, 16, 25, 33}) {
    // ASSERT rather than EXPECT, so that the test ends here instead of flushing a unit that is not
    // open.
    ASSERT_TRUE(talvex::fio::is_open(u)) << "unit " << u;
    talvex::fio::flush(u);
  }
  EXPECT_EQ(talvex::fio::unit_file(12), "outputs/nonfatal_0000");
  const std::string header = first_line("total.dat");
  // The title has 102 characters and stands right-justified in 120 columns, hence the 18 leading
  // blanks in the expected text.
  EXPECT_EQ(header.size(), 120u);
  EXPECT_EQ(header,
            std::string(18, ' ') +
                "Time (days), volume, mass, potential E, kinetic E, total E, friction loss "
                "(Joule), energy leak (Joule)");
  // Date and time change from run to run, so only their form is checked: eight digits, a comma,
  // then six digits with three decimals. regex_match has to cover the whole line, so trailing text
  // fails.
  EXPECT_TRUE(std::regex_match(first_line("mirror.out"),
                               std::regex(R"(Run begins at \d{8}, \d{6}\.\d{3})")))
      << first_line("mirror.out");
  for (const char* f : {"fatal_errors.11", "outputs/nonfatal_0000", "total_TR.dat", "flux.dat",
                        "CG_solver_info.dat"})
    EXPECT_EQ(talvex::test::read_file(f), "") << f;
  // The fixed length holds for an all-blank string too, so the next check asks for at least one
  // other character.
  EXPECT_EQ(version.size(), 48u);
  EXPECT_NE(version.find_first_not_of(' '), std::string::npos);
}

// The fatal-error file must be opened before the directory is needed, otherwise the abort message
// would have nowhere to go. The text is searched for within the file, so a prefix around it is
// allowed.
TEST(SetupLogs, MissingOutputsDirectoryEndsTheRunBeforeAnyPerProcessFile) {
  talvex::test::ScratchDir dir("setup_noout");
  const std::string m = abort_message([] { talvex::setup_logs(); });
  EXPECT_NE(m.find("outputs/"), std::string::npos) << m;
  EXPECT_FALSE(std::filesystem::exists("outputs"));
  // The fatal-error file was open and took the message.
  EXPECT_NE(talvex::test::read_file("fatal_errors.11").find(m), std::string::npos);
}

// Ranks start at 0, so 10000 processes use 0..9999, the last that fit the four digits of the
// per-process file name. The message has to give both the limit and the actual count.
TEST(SetupLogs, RefusesMoreThan10000Processes) {
  EXPECT_NO_THROW(talvex::check_process_count(10000));
  const std::string m = abort_message([] { talvex::check_process_count(10001); });
  EXPECT_NE(m.find("10000"), std::string::npos) << m;
  EXPECT_NE(m.find("10001"), std::string::npos) << m;
}

// "nonfatal_" has 9 characters and the rank 4, which gives lfdb = 13; the rest of the 72 in fdb is
// blank. A rank that does not fit shows as four asterisks, as in a Fortran integer field that is
// too narrow.
TEST(SetupLogs, PerProcessNameCarriesTheRankInFourDigits) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "nonfatal_0000"}, {3, "nonfatal_0003"}, {12, "nonfatal_0012"},
      {9999, "nonfatal_9999"}, {10000, "nonfatal_****"}};
  for (const auto& [rank, name] : cases) {
    talvex::make_fdb(rank);
    EXPECT_EQ(lfdb, 13);
    EXPECT_EQ(fdb.size(), 72u);
    EXPECT_EQ(fdb.substr(0, 13), name);
    EXPECT_EQ(fdb.find_first_not_of(' ', 13), std::string::npos);
  }
  // fdb and lfdb are global. Without this call, later code would see the name of the last case,
  // "nonfatal_****".
  talvex::make_fdb(talvex_msgp::myrank);
}

// --- Phase 3 -------------------------------------------------------------

TEST(SetupGrid, NodeCyclingTables) {
  talvex::build_node_cycling();
  // The extents are asserted first so that the loops below do not index outside a table of another
  // shape.
  ASSERT_EQ(nx.size(1), 3);
  ASSERT_EQ(nx.size(2), 2);
  // nx(i, j): node j places after node i of a triangle.
  const int nx_want[2][3] = {{2, 3, 1}, {3, 1, 2}};
  // The wanted rows are indexed by j and the columns by i, both from 0. The entries follow mod(i +
  // j - 1, 3) + 1: for i = 3, j = 1 that is mod(3, 3) + 1 = 1.
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(nx(i, j), nx_want[j - 1][i - 1]) << i << "," << j;
  // nxq(i, j, k), rows i = 1..3 for each j; 0 where i > k-1.
  const int tri[3][3] = {{2, 3, 0}, {3, 1, 0}, {1, 2, 0}};
  const int quad[4][3] = {{2, 3, 4}, {3, 4, 1}, {4, 1, 2}, {1, 2, 3}};
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) {
      // A triangle node has two other nodes, so the third entry is 0, and there is no node 4, so j
      // = 4 is 0 throughout. For four nodes the entry is mod(i + j - 1, 4) + 1.
      EXPECT_EQ(nxq(i, j, 3), j <= 3 ? tri[j - 1][i - 1] : 0) << i << "," << j << ",3";
      EXPECT_EQ(nxq(i, j, 4), quad[j - 1][i - 1]) << i << "," << j << ",4";
    }
  // Side j of a triangle joins nxq(1,j,3) and nxq(2,j,3): side 1 is 2-3.
  EXPECT_EQ(nxq(1, 1, 3), 2);
  EXPECT_EQ(nxq(2, 1, 3), 3);
}

TEST(SetupGrid, FourNodeElementIsRefusedWithTheMessageOfTheOptions) {
  const std::string opts = "INIT: quad grid does not work for certain options";
  const std::string mods = "INIT:quad not working for certain modules";
  struct Case {
    int indvel, inunfl;
    std::string msg;
  };
  // The first message is expected when indvel is 0 or inunfl is 1, the second when indvel is
  // nonzero and inunfl is 0. No pair in the table lets a four-node element through.
  const std::vector<Case> cases = {
      {0, 0, opts}, {0, 1, opts}, {1, 1, opts}, {-1, 1, opts}, {1, 0, mods}, {-1, 0, mods}};
  for (const auto& c : cases) {
    EXPECT_EQ(abort_message([&] { talvex::check_quad_grid(true, c.indvel, c.inunfl); }), c.msg)
        << c.indvel << " " << c.inunfl;
    EXPECT_NO_THROW(talvex::check_quad_grid(false, c.indvel, c.inunfl));
  }
  // Through the global state, as set-up calls it after the grid is read.
  lhas_quad = true;
  indvel = 1;
  inunfl = 0;
  EXPECT_EQ(abort_message([] { talvex::check_quad_grid(lhas_quad, indvel, inunfl); }), mods);
  // Put back so that later tests in this process see a grid without four-node elements; inunfl is
  // already 0.
  lhas_quad = false;
  indvel = 0;
}

TEST(SetupGrid, FewerSidesThanNodesOrElementsIsRefused) {
  struct Case {
    int nsa, npa, nea;
    bool ok;
  };
  // The order is nsa, npa, nea. Equal counts and an empty local grid pass; 9 sides fail against 10
  // nodes and, separately, against 10 elements.
  for (const Case& c : std::vector<Case>{{10, 10, 10, true}, {12, 8, 6, true}, {9, 10, 5, false},
                                         {9, 5, 10, false}, {0, 0, 0, true}}) {
    if (c.ok)
      EXPECT_NO_THROW(talvex::check_side_count(c.nsa, c.npa, c.nea));
    else
      EXPECT_EQ(abort_message([&] { talvex::check_side_count(c.nsa, c.npa, c.nea); }),
                "npa>nsa.or.nea>nsa");
  }
}

// --- Phase 4 -------------------------------------------------------------

/// Sizes of a small local grid, all different so that a swapped extent shows.
class StateAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_nproc_ = talvex_msgp::nproc;
    // Sets the rank-indexed arrays to 0..2 without three processes being started; TearDown
    // restores the true count.
    talvex_msgp::nproc = 3;
    ne = 5, nea = 7, nea2 = 9;
    np = 6, npa = 8;
    ns = 11, nsa = 13;
    nvrt = 4;
    ntracers = 2;
    nope_global = 0, mnond_global = 0, neta_global = 0;
    mnei_p = 6;
    nonhydro = 0;
    talvex::setup_detail::refuse_allocation.clear();
  }
  void TearDown() override {
    talvex_msgp::nproc = saved_nproc_;
    talvex::setup_detail::refuse_allocation.clear();
    mnei_p = 0;
    nonhydro = 0;
  }
  int saved_nproc_ = 1;
};

// Returns lower and upper bound of each dimension in turn, so a shifted lower bound shows where a
// size alone would not. An empty dimension appears as 1, 0.
template <class A>
std::vector<long> shape(const A& a) {
  std::vector<long> s;
  for (int d = 1; d <= A::rank; ++d) {
    s.push_back(a.lbound(d));
    s.push_back(a.ubound(d));
  }
  return s;
}

TEST_F(StateAllocation, ExtentsFollowTheCatalogue) {
  nope_global = 2, mnond_global = 3, neta_global = 5;
  talvex::allocate_state();
  // Bounds (lo, hi) per dimension for arrays whose extents are easy to get
  // wrong: lower bounds 0, the max(1, nope_global) ones, the item index last,
  // resident-only extents and the two-tier element set.
  const std::vector<std::pair<const char*, std::vector<long>>> cases = {
      {"rrqst", shape(rrqst)},
      {"sparsem", shape(sparsem)},
      {"fun_lat", shape(fun_lat)},
      {"kbp_e", shape(kbp_e)},
      {"isidenei2", shape(isidenei2)},
      {"delj", shape(delj)},
      {"idry_e_2t", shape(idry_e_2t)},
      {"tr_el", shape(tr_el)},
      {"flux_adv_vface", shape(flux_adv_vface)},
      {"bdy_frc", shape(bdy_frc)},
      {"dldxy", shape(dldxy)},
      {"sdbt", shape(sdbt)},
      {"trth", shape(trth)},
      {"ath", shape(ath)},
      {"ath2", shape(ath2)},
      {"uthnd", shape(uthnd)},
      {"eth", shape(eth)},
      {"dr_dxy", shape(dr_dxy)},
      {"trnd_nu", shape(trnd_nu)},
  };
  // Entries pair with the table above by position, so a new array needs its line at the same place
  // in both. trth, for example, is 2 tracers, 4 levels, 3 boundary nodes and max(1, 2) = 2
  // boundaries.
  const std::vector<std::vector<long>> want = {
      {0, 2},
      {0, 6, 1, 6},
      {0, 2, 1, 8},
      {1, 6},
      {1, 4, 1, 11},
      {1, 11},
      {1, 9},
      {1, 2, 1, 4, 1, 9},
      {1, 4, 1, 2, 1, 7},
      {1, 2, 1, 4, 1, 7},
      {1, 4, 1, 2, 1, 7},
      {1, 2, 1, 4, 1, 13},
      {1, 2, 1, 4, 1, 3, 1, 2},
      {1, 2, 1, 2, 1, 2, 1, 5},
      {1, 2, 1, 4, 1, 5, 1, 2, 1, 5},
      {1, 4, 1, 3, 1, 2},
      {1, 3, 1, 2},
      {1, 2, 1, 4, 1, 7},
      {1, 2, 1, 4, 1, 8},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(cases[k].second, want[k]) << cases[k].first;
  EXPECT_EQ(rstat.size(), 3u);
  EXPECT_EQ(rstat.lbound(1), 0);
  // Checked when compiling: a change of these arrays to double precision stops the build.
  static_assert(std::is_same_v<decltype(ath2)::value_type, float>);
  static_assert(std::is_same_v<decltype(trnd_nu1)::value_type, float>);
}

// With nope_global = 0 an extent of max(1, nope_global) is 1. trth still holds nothing, because
// its node dimension runs 1..0, and trobc is allocated with size 0, which differs from not being
// allocated.
TEST_F(StateAllocation, NoOpenBoundaryKeepsOneSlotForTheBoundaryTypes) {
  talvex::allocate_state();
  EXPECT_EQ(iettype.size(), 1u);
  EXPECT_EQ(ifltype.size(), 1u);
  EXPECT_EQ(shape(itrtype), (std::vector<long>{1, 10, 1, 1}));
  EXPECT_EQ(shape(trth), (std::vector<long>{1, 2, 1, 4, 1, 0, 1, 1}));
  EXPECT_TRUE(trobc.allocated());
  EXPECT_EQ(trobc.size(), 0u);
  EXPECT_EQ(eth.size(), 0u);
}

TEST_F(StateAllocation, QnonIsZeroAndIhydroOnlyWithTheNonHydrostaticCorrection) {
  // An earlier test may have left ihydro allocated, which would hide whether this call allocates
  // it.
  ihydro.deallocate();
  talvex::allocate_state();
  EXPECT_FALSE(ihydro.allocated());
  ASSERT_EQ(qnon.size(), 4u * 8u);
  for (double v : qnon) EXPECT_EQ(v, 0.0);
  nonhydro = 1;
  talvex::allocate_state();
  EXPECT_EQ(shape(ihydro), (std::vector<long>{1, 8}));
}

// refuse_allocation names the array whose allocation is made to fail. Arrays of one group share a
// message, such as kbe and sny. nonhydro = 1 is needed for ihydro to be allocated, and so refused,
// at all.
TEST_F(StateAllocation, AFailedAllocationReportsTheMessageOfItsGroup) {
  nonhydro = 1;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rrqst", "main: rrqst allocation failure"},
      {"rstat", "main: rstat allocation failure"},
      {"srqst", "main: srqst allocation failure"},
      {"sstat", "main: sstat allocation failure"},
      {"kbe", "MAIN: grid geometry arrays allocation failure"},
      {"sny", "MAIN: grid geometry arrays allocation failure"},
      {"eta1", "MAIN: dynamical arrays allocation failure"},
      {"albedo", "MAIN: dynamical arrays allocation failure"},
      {"iettype", "MAIN: 1st bnd forcings allocation failure"},
      {"trth", "MAIN: 1st bnd forcings allocation failure"},
      {"sdbt", "MAIN: other allocation failure"},
      {"uv_nudge", "MAIN: other allocation failure"},
      {"trnd_nu1", "INIT: alloc failed (56)"},
      {"qnon", "MAIN: Nonhydro allocation failure (1)"},
      {"ihydro", "MAIN: Nonhydro allocation failure"},
  };
  for (const auto& [name, msg] : cases) {
    talvex::setup_detail::refuse_allocation = name;
    EXPECT_EQ(abort_message([] { talvex::allocate_state(); }), msg) << name;
  }
  // Without the correction ihydro is never allocated, so it cannot fail.
  nonhydro = 0;
  talvex::setup_detail::refuse_allocation = "ihydro";
  EXPECT_NO_THROW(talvex::allocate_state());
}

TEST_F(StateAllocation, ByteCountBeyondFourByteIntegerFailsAndKeepsEarlierGroups) {
  // sparsem (0:mnei_p, np) of 8-byte reals: 6 * 44739243 * 8 bytes > 2^31-1.
  mnei_p = 44739242;
  // The product is 2147483664 bytes, 17 above the limit, while one column entry fewer per node
  // gives 2147483616 and fits. Both arrays are released first, so finding them allocated
  // afterwards shows that this call did it before the failure.
  kbe.deallocate();
  eta1.deallocate();
  EXPECT_EQ(abort_message([] { talvex::allocate_state(); }), "MAIN: other allocation failure");
  EXPECT_TRUE(kbe.allocated());
  EXPECT_TRUE(eta1.allocated());
}

}  // namespace
