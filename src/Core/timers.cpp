//===-- Core/timers.cpp - the timer report ----------------------*- C++ -*-===//
/// \file
/// \brief report_timers: reductions of the section timings and "timer.out".
///
/// The summary is written by rank 0; the per-process rows are appended in
/// two rank-ordered passes, one process at a time, so they appear in rank
/// order.  With one process the file stays open on its unit throughout.
#include "Core/timers.h"

#include <mpi.h>

#include <array>

#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"

namespace talvex {

namespace fio = talvex::fio;

void report_timers() {
  using namespace talvex_glbl;
  using namespace talvex_msgp;
  constexpr int ntimer = 21;  // entries 0..20
  constexpr int nshow = 14;   // sections 0..13 are written
  constexpr int unit = 36;

  // Communication of the phases counts in the time-stepping section, and the
  // total is set-up plus time stepping.
  for (int i = 3; i <= 13; ++i) wtimer(2, 2) += wtimer(i, 2);
  wtimer(0, 2) = wtimer(1, 2) + wtimer(2, 2);
  for (int i = 0; i < ntimer; ++i) wtimer(i, 1) -= wtimer(i, 2);

  std::array<double, ntimer> comp{}, comm_t{}, avg_comp{}, avg_comm{};
  for (int i = 0; i < ntimer; ++i) {
    comp[i] = wtimer(i, 1);
    comm_t[i] = wtimer(i, 2);
  }
  // The codes of these reductions are kept in ierr and not tested.
  ierr = MPI_Allreduce(comp.data(), avg_comp.data(), ntimer, rtype, MPI_SUM, comm);
  ierr = MPI_Allreduce(comm_t.data(), avg_comm.data(), ntimer, rtype, MPI_SUM, comm);
  for (int i = 0; i < ntimer; ++i) {
    avg_comp[i] /= nproc;
    avg_comm[i] /= nproc;
  }

  // Extremes with the rank that holds them (ties: lowest rank).
  struct Pair {
    double v, rank;
  };
  std::array<Pair, ntimer> mine_comp, mine_comm, min_comp, max_comp, min_comm, max_comm;
  for (int i = 0; i < ntimer; ++i) {
    mine_comp[i] = {comp[i], static_cast<double>(myrank)};
    mine_comm[i] = {comm_t[i], static_cast<double>(myrank)};
  }
  ierr = MPI_Allreduce(mine_comp.data(), min_comp.data(), ntimer, MPI_2DOUBLE_PRECISION,
                       MPI_MINLOC, comm);
  ierr = MPI_Allreduce(mine_comp.data(), max_comp.data(), ntimer, MPI_2DOUBLE_PRECISION,
                       MPI_MAXLOC, comm);
  ierr = MPI_Allreduce(mine_comm.data(), min_comm.data(), ntimer, MPI_2DOUBLE_PRECISION,
                       MPI_MINLOC, comm);
  ierr = MPI_Allreduce(mine_comm.data(), max_comm.data(), ntimer, MPI_2DOUBLE_PRECISION,
                       MPI_MAXLOC, comm);

  if (myrank == 0) {
    fio::open(unit, "timer.out", fio::Status::Replace);
    for (const char* line :
         {"********** Timer Index Mapping **********", "00 -- Total", "01 -- Init Section",
          "02 -- Timestepping Section", "03 -- Forcings & Prep Section",
          "04 -- Backtracking Section", "05 -- Turbulence Closure Section",
          "06 -- Matrix Preparation Section", "07 -- Wave-Cont. Solver Section",
          "08 -- Momentum Eqs. Solve Section", "09 -- Transport Section",
          "10 -- Recomputing Levels Section", "11 -- Conservation Check Section",
          "12 -- Global Output Section", "13 -- Hotstart Section"})
      fio::write(unit, "(2a)", "# ", line);
    fio::write(unit, "(/)");
    fio::write(unit, "(2a)", "# ", "********** Average, Min & Max Times in secs **********");
    fio::write(unit, "(11a)", "ID", "        CompT", "     MinCompT", " RankMinCompT",
               "     MaxCompT", " RankMaxCompT", "        CommT", "     MinCommT",
               " RankMinCommT", "     MaxCommT", " RankMaxCommT");
    for (int i = 0; i < nshow; ++i)
      fio::write(unit, "(i2.2,2(e13.6,2(e13.6,i13)))", i, avg_comp[i], min_comp[i].v,
                 static_cast<int>(min_comp[i].rank), max_comp[i].v,
                 static_cast<int>(max_comp[i].rank), avg_comm[i], min_comm[i].v,
                 static_cast<int>(min_comm[i].rank), max_comm[i].v,
                 static_cast<int>(max_comm[i].rank));
    if (nproc > 1) fio::close(unit);
  }

  // One block of per-process rows, appended in rank order.
  auto rows = [&](const char* title, const char* columns, const std::array<double, ntimer>& t) {
    if (nproc > 1)
      fio::open(unit, "timer.out", fio::Status::Old, fio::Form::Formatted,
                fio::Access::Sequential, 0, fio::Position::Append);
    if (myrank == 0) {
      fio::write(unit, "(/)");
      fio::write(unit, "(a)", title);
      fio::write(unit, "(a)", columns);
      std::array<int, nshow> ids;
      for (int i = 0; i < nshow; ++i) ids[i] = i;
      fio::write(unit, "(a,20i13)", "# Rank", fio::seq(ids.data(), nshow));
    }
    fio::write(unit, "(a,i4.4,20e13.6)", "# ", myrank, fio::seq(t.data(), nshow));
    if (nproc > 1) fio::close(unit);
  };

  parallel_rrsync(1);
  rows("# ********** Computation Times (sec) For Each MPI Task **********",
       "# ********** Rows = Ranks; Columns = Timers      **********", comp);
  parallel_rrsync(2);
  rows("# ********** Communication Times For Each MPI Task **********",
       "# ********** Rows = Ranks; Columns = Timers        **********", comm_t);
  parallel_rrsync(-2);
  // With one process the file stays open; make what was written visible.
  if (nproc == 1) fio::flush(unit);
}

}  // namespace talvex
