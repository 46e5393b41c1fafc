//===-- Hydro/talvex_init/setup_logs.cpp - log and diagnostic files -*- C++ -*-===//
/// \file
/// \brief Phase 1 of set-up: the fatal-error file, the per-process warning
/// file, rank 0's budget, solver and run logs, the start stamp.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/phases.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::myrank;

namespace {
constexpr const char* version_text = "Talvex 3-D hydrodynamic model, version 1.0";
constexpr const char* total_header =
    "Time (days), volume, mass, potential E, kinetic E, total E, friction loss "
    "(Joule), energy leak (Joule)";
}  // namespace

// The highest rank is nproc - 1, so 10000 processes end at rank 9999, the last that "(i4.4)" can
// print; wider ranks would all become "****" and share one file name.
void check_process_count(int nproc) {
  if (nproc > talvex_msgp::max_nproc)
    talvex_msgp::abort_with(
        "TALVEX_INIT: at most 10000 processes (per-process file names hold the "
        "rank in four digits); processes =",
        nproc);
}

// Overwrites the trailing "0000" with the rank: rank 7 gives "nonfatal_0007" and lfdb = 13. The
// blanks that fill fdb up to fdb_len are not part of the name, so readers must cut it at lfdb.
void make_fdb(int rank) {
  std::string name = "nonfatal_0000";
  name.replace(name.size() - 4, 4, fio::format("(i4.4)", rank));
  lfdb = static_cast<int>(name.size());
  fdb = name;
  fdb.resize(fdb_len, ' ');
}

void check_outputs_dir() {
  std::error_code ec;
  // With the error_code overload a failed lookup returns false instead of throwing, so it too ends
  // in parallel_abort.
  if (!std::filesystem::is_directory("outputs", ec))
    talvex_msgp::parallel_abort(
        "TALVEX_INIT: the run directory has no directory outputs/ (create it "
        "before the run: per-process files are written there)");
}

// Local time as text without separators: 9:05:07 and 45 ms gives time "090507.045".
void wall_clock(std::string& date, std::string& time) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Taken from the same instant as tm, so the milliseconds belong to the second printed before
  // them.
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  date = fio::format("(i4.4,2i2.2)", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  time = fio::format("(3i2.2,a,i3.3)", tm.tm_hour, tm.tm_min, tm.tm_sec, std::string_view("."), ms);
}

void setup_logs() {
  check_process_count(talvex_msgp::nproc);

  // Rank 0 alone owns the fatal-error file; every rank passes in order.
  talvex_msgp::parallel_rrsync(1);
  if (myrank == 0) fio::open(11, "fatal_errors.11", fio::Status::Replace);
  talvex_msgp::parallel_rrsync(-1);

  // Per-process warning file.
  make_fdb(myrank);
  // Must precede the open of unit 12, which lies in that directory.
  check_outputs_dir();
  fio::open(12, "outputs/" + fdb.substr(0, static_cast<std::size_t>(lfdb)), fio::Status::Replace);

  if (myrank == 0) {
    fio::open(25, "total_TR.dat", fio::Status::Replace);
    fio::open(9, "flux.dat", fio::Status::Replace);
    fio::open(13, "total.dat", fio::Status::Replace);
    fio::write(13, "(a120)", std::string_view(total_header));
    fio::open(33, "CG_solver_info.dat", fio::Status::Replace);
    // Unit 16 is the run log of the later phases too; it is opened on rank 0 alone, so writes to
    // it need the myrank test.
    fio::open(16, "mirror.out", fio::Status::Replace);
  }

  std::string date, time;
  wall_clock(date, time);
  if (myrank == 0)
    fio::write(16, "(4a)", std::string_view("Run begins at "), date, std::string_view(", "), time);

  version = version_text;
  version.resize(version_len, ' ');
}

}  // namespace talvex
