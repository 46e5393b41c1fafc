//===-- tests/Core/TimersMpiTest.cpp - the timer report ---------*- C++ -*-===//
/// Runs on 1, 2 and 4 processes: every rank calls the report, rank 0 checks
/// the file that all of them wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Core/timers.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using talvex_glbl::wtimer;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;

// One folder shared by all ranks (named by rank 0), current for the test.
class SharedDir {
 public:
  // Collective: every rank must construct it, or the broadcast and the barrier would hang.
  SharedDir() {
    old_ = fs::current_path();
    // The 0 on other ranks is a placeholder that the broadcast overwrites with rank 0's process
    // id, so all of them build the same path.
    long id = myrank == 0 ? static_cast<long>(::getpid()) : 0;
    MPI_Bcast(&id, 1, MPI_LONG, 0, comm);
    dir_ = fs::temp_directory_path() / ("talvex_timers_" + std::to_string(id));
    if (myrank == 0) {
      fs::remove_all(dir_);
      fs::create_directories(dir_);
    }
    // Holds the other ranks back until rank 0 has made the folder; entering it earlier would
    // throw.
    MPI_Barrier(comm);
    fs::current_path(dir_);
  }
  // Also collective. It runs on every way out of a test, including the early return of ranks other
  // than 0 and a failed ASSERT, so the barrier still finds all ranks.
  ~SharedDir() {
    talvex::fio::reset_units();
    fs::current_path(old_);
    // Rank 0 may delete the folder only after each rank has gone back to its old one.
    MPI_Barrier(comm);
    // The overload with an error code does not throw, which matters in a destructor.
    std::error_code ec;
    if (myrank == 0) fs::remove_all(dir_, ec);
  }

 private:
  fs::path old_, dir_;
};

// Blank lines are kept as empty strings, and the newline at the end of the text adds no extra
// entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Index of the first line equal to `s`, or -1.
int find_line(const std::vector<std::string>& v, const std::string& s) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return static_cast<int>(i);
  return -1;
}

// The exact first 15 lines of the report, in order: a heading and the sections 00 to 13.
const char* kTitles[] = {
    "# ********** Timer Index Mapping **********", "# 00 -- Total", "# 01 -- Init Section",
    "# 02 -- Timestepping Section", "# 03 -- Forcings & Prep Section",
    "# 04 -- Backtracking Section", "# 05 -- Turbulence Closure Section",
    "# 06 -- Matrix Preparation Section", "# 07 -- Wave-Cont. Solver Section",
    "# 08 -- Momentum Eqs. Solve Section", "# 09 -- Transport Section",
    "# 10 -- Recomputing Levels Section", "# 11 -- Conservation Check Section",
    "# 12 -- Global Output Section", "# 13 -- Hotstart Section"};

// With zeros everywhere each number is known, so the whole file can be compared as text, line by
// line.
TEST(ReportTimers, AllZeroTimingsGiveTheFullLayout) {
  SharedDir dir;
  wtimer = 0.0;
  talvex::report_timers();
  // Rank 0 may read the file only after every rank has returned from the report.
  MPI_Barrier(comm);
  if (myrank != 0) return;
  const std::vector<std::string> v = lines_of(talvex::test::read_file("timer.out"));

  std::vector<std::string> want(std::begin(kTitles), std::end(kTitles));
  want.insert(want.end(), {"", ""});
  want.push_back("# ********** Average, Min & Max Times in secs **********");
  want.push_back(
      "ID        CompT     MinCompT RankMinCompT     MaxCompT RankMaxCompT        CommT"
      "     MinCommT RankMinCommT     MaxCommT RankMaxCommT");
  // Both pieces are 13 characters wide, the width of one column.
  const std::string z = " 0.000000E+00", r0 = "            0";
  // Average, minimum, its rank, maximum, its rank. All ranks tie at zero, so both ranks are 0. Two
  // halves, computation and communication, follow the two-digit id.
  const std::string half = z + z + r0 + z + r0;
  for (int i = 0; i < 14; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%02d", i);
    std::string row = id;
    row += half;
    row += half;
    want.push_back(row);
  }
  std::string ranks = "# Rank";
  for (int i = 0; i < 14; ++i) {
    std::string n = std::to_string(i);
    // Right-aligns the timer number over its column: 12 blanks before 9, 11 before 10.
    ranks += std::string(13 - n.size(), ' ') + n;
  }
  std::string zeros;
  for (int i = 0; i < 14; ++i) zeros += z;
  // Appends one table: two blank lines, two titles, the column heading and a row for each rank.
  auto block = [&](const char* t1, const char* t2) {
    want.insert(want.end(), {"", "", t1, t2, ranks});
    for (int r = 0; r < nproc; ++r) {
      char id[16];
      std::snprintf(id, sizeof id, "%04d", r);
      std::string row = "# ";
      row += id;
      row += zeros;
      want.push_back(row);
    }
  };
  block("# ********** Computation Times (sec) For Each MPI Task **********",
        "# ********** Rows = Ranks; Columns = Timers      **********");
  block("# ********** Communication Times For Each MPI Task **********",
        "# ********** Rows = Ranks; Columns = Timers        **********");
  // Must be an ASSERT, because the loop below indexes want by the size of v.
  ASSERT_EQ(v.size(), want.size());
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], want[i]) << "line " << i + 1;
}

// Values of fixed-width fields: widths in order.
std::vector<double> fields(const std::string& line, const std::vector<int>& widths) {
  std::vector<double> out;
  std::size_t p = 0;
  for (int w : widths) {
    // Cutting by width needs no blanks between columns. stod skips the leading blanks, but throws
    // on a field that is all blank.
    out.push_back(std::stod(line.substr(p, static_cast<std::size_t>(w))));
    p += static_cast<std::size_t>(w);
  }
  return out;
}

TEST(ReportTimers, ReducesOverRanksAndWritesRowsInRankOrder) {
  SharedDir dir;
  // Per rank r: wall time 100 + 10 i + r and communication 0.1 (i+1)(r+1)
  // for every section; section 5 the same on every rank (ties); section 4
  // largest on rank 0.
  auto wall = [](int i, int r) { return i == 5 ? 7.0 : i == 4 ? 50.0 - r : 100.0 + 10 * i + r; };
  // The factor r + 1 makes the values differ between ranks, so a wrong reduction or a row in the
  // wrong place shows up.
  auto com = [](int i, int r) { return i == 5 ? 1.0 : i == 4 ? 0.0 : 0.1 * (i + 1) * (r + 1); };
  for (int i = 0; i <= 20; ++i) wtimer(i, 1) = wall(i, myrank), wtimer(i, 2) = com(i, myrank);
  talvex::report_timers();

  // Expected computation and communication of section i on rank r after
  // the folding of sections 3..13 into 2 and of 1 and 2 into 0.
  auto comm_of = [&](int i, int r) {
    // On rank 0 section 2 adds up to 0.3 + 0.4 + 0 + 1.0 + 8.4 = 10.1, and section 0 to 0.2 + 10.1
    // = 10.3. The value first stored for section 0 is replaced, not added.
    double c2 = com(2, r);
    for (int k = 3; k <= 13; ++k) c2 += com(k, r);
    if (i == 2) return c2;
    if (i == 0) return com(1, r) + c2;
    return com(i, r);
  };
  // Computation is what remains of the wall time: for section 2 on rank 0, 120 - 10.1 = 109.9.
  auto comp_of = [&](int i, int r) { return wall(i, r) - comm_of(i, r); };
  // Every rank folded its own table in place.
  for (int i = 0; i <= 13; ++i) {
    // The report changes wtimer itself, so a test has to fill the table again before each call.
    EXPECT_DOUBLE_EQ(wtimer(i, 2), comm_of(i, myrank)) << i;
    EXPECT_DOUBLE_EQ(wtimer(i, 1), comp_of(i, myrank)) << i;
  }
  MPI_Barrier(comm);
  if (myrank != 0) return;
  const std::vector<std::string> v = lines_of(talvex::test::read_file("timer.out"));
  const int head = find_line(v, "ID        CompT     MinCompT RankMinCompT     MaxCompT RankMaxCompT"
                                "        CommT     MinCommT RankMinCommT     MaxCommT RankMaxCommT");
  ASSERT_GE(head, 0);
  for (int i = 0; i < 14; ++i) {
    const std::vector<double> f =
        fields(v[static_cast<std::size_t>(head + 1 + i)], {2, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13});
    EXPECT_EQ(f[0], i);
    for (int col = 0; col < 2; ++col) {
      auto val = [&](int r) { return col == 0 ? comp_of(i, r) : comm_of(i, r); };
      // Starting from rank 0 with strict comparisons gives a tie to the lowest rank. Section 5
      // computes for 7 - 1 = 6 on every rank, so both of its ranks must be 0.
      double sum = 0, mn = val(0), mx = val(0);
      int rmn = 0, rmx = 0;
      for (int r = 0; r < nproc; ++r) {
        sum += val(r);
        if (val(r) < mn) mn = val(r), rmn = r;
        if (val(r) > mx) mx = val(r), rmx = r;
      }
      // Field 0 is the id; computation starts at field 1 and communication at field 6.
      const double* g = &f[1 + 5 * col];
      // The tolerance is relative because the file holds rounded digits. The small constant covers
      // expected zeros, such as the communication of section 4.
      EXPECT_NEAR(g[0], sum / nproc, 1e-6 * std::fabs(sum / nproc) + 1e-12) << i << " " << col;
      EXPECT_NEAR(g[1], mn, 1e-6 * std::fabs(mn) + 1e-12) << i << " " << col;
      EXPECT_EQ(g[2], rmn) << i << " " << col;
      EXPECT_NEAR(g[3], mx, 1e-6 * std::fabs(mx) + 1e-12) << i << " " << col;
      EXPECT_EQ(g[4], rmx) << i << " " << col;
    }
  }
  // The per-process rows follow in rank order in both blocks.
  const struct {
    const char* title;
    bool is_comp;
  } blocks[] = {{"# ********** Computation Times (sec) For Each MPI Task **********", true},
                {"# ********** Communication Times For Each MPI Task **********", false}};
  for (const auto& [title, is_comp] : blocks) {
    const int t = find_line(v, title);
    ASSERT_GE(t, 0) << title;
    for (int r = 0; r < nproc; ++r) {
      // Rows start three lines below the first title, after the second title and the column
      // heading.
      const std::string& row = v[static_cast<std::size_t>(t + 3 + r)];
      char id[16];
      std::snprintf(id, sizeof id, "%04d", r);
      // Checks the rank label before its six characters are cut off to parse the 14 columns.
      ASSERT_EQ(row.substr(0, 6), std::string("# ") + id);
      std::vector<int> w(14, 13);
      const std::vector<double> f = fields(row.substr(6), w);
      for (int i = 0; i < 14; ++i) {
        const double want = is_comp ? comp_of(i, r) : comm_of(i, r);
        EXPECT_NEAR(f[static_cast<std::size_t>(i)], want, 1e-6 * std::fabs(want) + 1e-12);
      }
    }
  }
}

}  // namespace
