//===-- tests/Hydro/ResultFilesTest.cpp - result, mapping and maxima files -*- C++ -*-===//
/// \file
/// \brief The result stacks opened at set-up, the mapping file written at
/// set-up and the end-of-run files, on a small hand-made local grid with
/// ghost items that must stay out of every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/glbl/results.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_finalize.h"
#include "Hydro/talvex_init/params.h"
#include "Hydro/talvex_init/result_files.h"
#include "Hydro/talvex_init/setup_hooks.h"
#include "support/test_util.h"

namespace {

namespace g = talvex_glbl;
namespace fio = talvex::fio;
using talvex::test::read_file;
using talvex::test::ScratchDir;
using talvex::test::write_file;

// s may hold at most 48 characters: for a longer one the unsigned difference wraps and the string
// constructor throws.
std::string pad48(const std::string& s) { return s + std::string(48 - s.size(), ' '); }

// T is deduced from the array alone, since a braced list takes no part in deduction; that lets
// callers write plain lists. The array gets the list's length and counts from 1.
template <class T>
void fill(talvex::FArray1<T>& a, std::vector<T> v) {
  a.allocate(static_cast<int>(v.size()));
  for (int i = 1; i <= static_cast<int>(v.size()); ++i) a(i) = v[i - 1];
}

/// Two resident triangles and one ghost, four resident nodes and one ghost,
/// five resident sides and two ghosts, on a hybrid grid of 5 levels (two
/// z-levels below the transition at 20 m, three S-levels).
void small_grid() {
  // For each kind of item the global, local and resident counts differ, so a writer that used the
  // wrong one would give different text. The ghosts come last: global element 9, node 14 and sides
  // 26 and 27 must not turn up in a file.
  g::ne_global = 20, g::np_global = 30, g::ns_global = 50;
  g::ne = 2, g::nea = 3, g::np = 4, g::npa = 5, g::ns = 5, g::nsa = 7;
  fill(g::ielg, {7, 3, 9});
  fill(g::iplg, {10, 11, 12, 13, 14});
  fill(g::islg, {21, 22, 23, 24, 25, 26, 27});
  fill(g::xnd, {0.0, 100.5, 100.5, 0.0, 200.0});
  fill(g::ynd, {0.0, 0.0, 50.25, 50.25, 0.0});
  fill(g::dp00, {10.0, 12.5, 12.5, 10.0, 15.0});
  fill(g::kbp00, {1, 2, 2, 1, 3});
  fill(g::i34, {3, 3, 3});
  g::elnode.allocate(4, 3);
  const int en[3][3] = {{1, 2, 3}, {1, 3, 4}, {2, 5, 3}};
  for (int e = 1; e <= 3; ++e)
    for (int j = 1; j <= 3; ++j) g::elnode(j, e) = en[e - 1][j - 1];
  g::ntrs = 0;
  g::ntrs(1) = g::ntrs(2) = 1;

  g::ivcor = 2, g::nvrt = 5, g::kz = 3;
  // Both arrays are filled up to nvrt entries. With kz = 3 the mapping file takes the first 2 of
  // ztot and the first 5 - 3 + 1 = 3 of sigma, which gives -100, -50, -1, -0.5, 0.
  fill(g::ztot, {-100.0, -50.0, -20.0, 0.0, 0.0});
  fill(g::sigma, {-1.0, -0.5, 0.0, 0.0, 0.0});
  g::h_s = 20, g::h_c = 5, g::theta_b = 0.5, g::theta_f = 2.5;
  g::nrec = 48, g::nspool = 12, g::dt = 150, g::h0 = 0.01;
  g::version = pad48("talvex test");
  g::start_time = pad48("01/01/2024 00:00 UTC");

  fill(g::eta2, {0.5, -0.25, 1.0, 2.0, 3.0});
  g::eta1.allocate(5);
  g::etaic.allocate(5);
}

// The switches are cleared after the tables are built, so only the outputs in the list are on.
// Zeroed ichan entries show later that a unit number came from open_result_stacks.
void output_table(std::vector<int> on) {
  talvex::build_output_tables();
  g::iof = 0;
  g::ichan = 0;
  for (int i : on) g::iof(i) = 1;
}

std::vector<std::string> listdir(const std::string& d) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(d)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// --- Result stacks ---------------------------------------------------------

TEST(ResultStacks, StemHoldsTheStackWithoutBlanksAndTheRankInFourDigits) {
  struct Case { int ifile, rank; const char* stem; };
  // The largest 32-bit number still fits the 12 characters, while rank 12345 does not fit four
  // digits and gives asterisks, as a Fortran i4.4 field does.
  const Case cases[] = {{1, 0, "1_0000"}, {12, 7, "12_0007"},
                        {2147483647, 9999, "2147483647_9999"}, {3, 12345, "3_****"}};
  for (const Case& c : cases) {
    g::ifile = c.ifile;
    talvex::set_stack_number_text();
    EXPECT_EQ(g::ifile_char.size(), 12u);
    EXPECT_EQ(g::ifile_len, static_cast<int>(std::to_string(c.ifile).size()));
    EXPECT_EQ(g::ifile_char, std::to_string(c.ifile) + std::string(12 - g::ifile_len, ' '));
    EXPECT_EQ(talvex::stack_stem(c.rank), c.stem);
  }
}

TEST(ResultStacks, EveryOutputGetsItsUnitButOnlySwitchedOnOnesAFile) {
  ScratchDir dir("rs_units");
  std::filesystem::create_directory("outputs");
  g::ifile = 12;
  talvex::set_stack_number_text();

  output_table({});
  talvex::open_result_stacks();
  // Units are handed out by position, 100 + i, whether or not the output is on, so a unit number
  // does not depend on the switches.
  for (int i = 1; i <= g::noutput; ++i) EXPECT_EQ(g::ichan(i), 100 + i);
  for (int u = 101; u <= 136; ++u) EXPECT_FALSE(fio::is_open(u)) << u;
  EXPECT_TRUE(listdir("outputs").empty());

  // An earlier run's stack of the same name is replaced.
  write_file("outputs/12_0000_hvel.64", "left by an earlier run");
  output_table({1, 27, 36});
  talvex::open_result_stacks();
  EXPECT_EQ(listdir("outputs"), (std::vector<std::string>{
                                    "12_0000_DOD2I_qav.62", "12_0000_elev.61", "12_0000_hvel.64"}));
  EXPECT_EQ(fio::unit_file(127), "outputs/12_0000_hvel.64");
  EXPECT_EQ(read_file("outputs/12_0000_hvel.64"), "");
}

// --- Mapping file ----------------------------------------------------------

const char* const kMapping =
    "         20         30          5          1          1          1"
    "          0          0          0          0          0          0          0          0\n"
    " local to global mapping:\n"
    " 2\n 1 7\n 2 3\n"
    " 4\n 1 10\n 2 11\n 3 12\n 4 13\n"
    " 5\n 1 21\n 2 22\n 3 23\n 4 24\n 5 25\n"
    " Header:\n";

TEST(MappingFile, ResidentItemsHeaderAndGridInOrder) {
  ScratchDir dir("map_sz");
  std::filesystem::create_directory("outputs");
  small_grid();
  talvex::write_mapping_file();
  EXPECT_FALSE(fio::is_open(10));
  // The name is blank-padded to 72 characters and lfdb is the length without the blanks: 20 + 52 =
  // 72.
  EXPECT_EQ(g::fdb, "local_to_global_0000" + std::string(52, ' '));
  EXPECT_EQ(g::lfdb, 20);
  // After the three 48-character lines come nrec, nspool * dt = 12 * 150 = 1800, nspool, nvrt, kz,
  // h0, h_s, h_c, theta_b and theta_f, then the levels. The last line holds np and ne, then x, y,
  // depth and bottom level of each resident node, then each resident element's node count and
  // local nodes, such as 3 1 2 3.
  EXPECT_EQ(read_file("outputs/local_to_global_0000"),
            std::string(kMapping) + pad48("DataFormat v5.0") + "\n" + pad48("talvex test") +
                "\n" + pad48("01/01/2024 00:00 UTC") + "\n" +
                " 48 1800. 12 5 3 0.01 20. 5. 0.5 2.5\n"
                " -100. -50. -1. -0.5 0.\n"
                " 4 2 0. 0. 10. 1 100.5 0. 12.5 2 100.5 50.25 12.5 2 0. 50.25 10. 1"
                " 3 1 2 3 3 1 3 4\n");
}

TEST(MappingFile, PerNodeVerticalGridHasNoZLevelsAndZeroParameters) {
  ScratchDir dir("map_sig");
  std::filesystem::create_directory("outputs");
  small_grid();
  // What the vertical-grid reader leaves for a grid with per-node levels.
  g::ivcor = 1, g::kz = 1;
  g::h_s = g::h_c = g::theta_b = g::theta_f = 0;
  g::ztot = 0;
  g::sigma = 0;
  talvex::write_mapping_file();
  const std::string t = read_file("outputs/local_to_global_0000");
  // With kz = 1 no z-level is written and all 5 - 1 + 1 = 5 values come from sigma. The leading
  // newline and the trailing 4 2 tie the two lines to their place just before the grid.
  EXPECT_NE(t.find("\n 48 1800. 12 5 1 0.01 0. 0. 0. 0.\n 0. 0. 0. 0. 0.\n 4 2 "),
            std::string::npos) << t;
}

// --- Phase 17 --------------------------------------------------------------

TEST(ResultFilesPhase, SavesElevationOpensTheStackOfTheStartAndLogs) {
  // A start with ihot 0 or 1 goes back to stack 1 whatever ifile held; with ihot 2 the stack
  // number already in ifile, 5, is kept.
  struct Case { int ihot, ifile_before; const char* stack; };
  for (const Case c : {Case{0, 5, "1_0000_elev.61"}, Case{1, 5, "1_0000_elev.61"},
                       Case{2, 5, "5_0000_elev.61"}}) {
    SCOPED_TRACE(c.ihot);
    ScratchDir dir("rf_phase");
    std::filesystem::create_directory("outputs");
    small_grid();
    output_table({1});
    fio::close(16);  // the table's own log line went to fort.16
    fio::open(16, "mirror.out", fio::Status::Replace);
    g::ihot = c.ihot;
    g::ifile = c.ifile_before;
    talvex::init_result_files();
    for (int ip = 1; ip <= g::npa; ++ip) {  // ghosts too
      EXPECT_EQ(g::eta1(ip), g::eta2(ip));
      EXPECT_EQ(g::etaic(ip), g::eta2(ip));
    }
    EXPECT_EQ(listdir("outputs"), (std::vector<std::string>{c.stack, "local_to_global_0000"}));
    EXPECT_TRUE(fio::is_open(101));
    fio::flush(16);
    EXPECT_EQ(read_file("mirror.out"), "Done initializing variables\nDone initializing outputs\n");
  }
  g::ihot = 0;
}

// --- End of run ------------------------------------------------------------

void maxima() {
  g::np = 2, g::npa = 3;
  fill(g::iplg, {10, 123456, 99});
  fill(g::xnd, {0.0, 1234.5, 7.0});
  fill(g::ynd, {-2.5, 0.001, 7.0});
  fill(g::elevmax, {1.25, -0.75, 7.0});
  fill(g::dav_maxmag, {0.5, 0.0, 7.0});
  g::dav_max.allocate(2, 3);
  g::dav_max(1, 1) = 0.3, g::dav_max(2, 1) = -0.4;
  // Node 3 is a ghost, and a 7 in a file would give it away. Node 2 gets no velocity here; its
  // components are expected as zeros.
  g::dav_max(1, 3) = g::dav_max(2, 3) = 7.0;
}

TEST(EndOfRun, MaximaOfResidentNodesWarningLogLineAndEveryFileClosed) {
  struct Case { double difnum; const char* warning; };
  // The limit itself, 0.5, gives no warning; only the value above it does.
  for (const Case c : {Case{0.0, ""}, Case{0.5, ""},
                       Case{0.75, " MAIN: max. diffusion # exceeds 0.5: 0.75\n"}}) {
    SCOPED_TRACE(c.difnum);
    ScratchDir dir("finalize");
    std::filesystem::create_directory("outputs");
    maxima();
    fio::open(12, "outputs/nonfatal_0000", fio::Status::Replace);
    fio::open(16, "mirror.out", fio::Status::Replace);
    fio::write(16, "(a)", "Done initializing outputs");
    fio::open(101, "outputs/1_0000_elev.61", fio::Status::Replace, fio::Form::Unformatted,
              fio::Access::Stream);
    // This unit is not passed to talvex_finalize, which has to find and close it by itself; 1999
    // lies far outside the numbers of the result stacks.
    fio::open(1999, "other", fio::Status::Replace);
    g::difnum_max_l2 = c.difnum;
    talvex::talvex_finalize();

    for (int u : {10, 12, 16, 101, 1999}) EXPECT_FALSE(fio::is_open(u)) << u;
    EXPECT_TRUE(fio::is_open(6));
    EXPECT_EQ(read_file("outputs/nonfatal_0000"), c.warning);
    // The ghost's row is missing, and numbers carry a mantissa below one as in Fortran: 1234.5
    // becomes 0.12345E+04.
    EXPECT_EQ(read_file("outputs/maxelev_0000"),
              " 2 1\n"
              "         10   0.000000000000E+00  -0.250000000000E+01   0.125000000000E+01\n"
              "     123456   0.123450000000E+04   0.100000000000E-02  -0.750000000000E+00\n");
    EXPECT_EQ(read_file("outputs/maxdahv_0000"),
              " 2 1\n"
              "         10   0.000000000000E+00  -0.250000000000E+01   0.500000000000E+00"
              "   0.300000000000E+00  -0.400000000000E+00\n"
              "     123456   0.123450000000E+04   0.100000000000E-02   0.000000000000E+00"
              "   0.000000000000E+00   0.000000000000E+00\n");
    // The date and time change from run to run, so only the number of their digits is fixed.
    // regex_match has to cover the whole text, so nothing may follow the closing line.
    EXPECT_TRUE(std::regex_match(
        read_file("mirror.out"),
        std::regex("Done initializing outputs\n\nRun completed successfully at "
                   "\\d{8}, \\d{6}\\.\\d{3}\n")))
        << read_file("mirror.out");
  }
  g::difnum_max_l2 = 0;
}

}  // namespace
