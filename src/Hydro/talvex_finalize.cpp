//===-- Hydro/talvex_finalize.cpp - end of run ------------------*- C++ -*-===//
/// \file
/// \brief talvex_finalize: the per-process maxima files, the diffusion
/// warning, the "Run completed" line and the closing of every file.
///
/// Every process writes its own files; rank 0 alone writes to the run log,
/// after a barrier that every process reaches only with its files closed
/// whole.
#include "Hydro/talvex_finalize.h"

#include <string>

#include "Core/fortran_io.h"
#include "Core/glbl/results.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/solver_subs.h"
#include "Hydro/talvex_init/phases.h"
#include "Hydro/talvex_init/result_files.h"

namespace talvex {

using namespace talvex_glbl;

namespace {
constexpr int kMaxUnit = 10;
constexpr int kLastUnit = 2000;  // units 1..2000 are closed at the end
constexpr int kLogUnit = 16;     // the run log ("mirror.out", rank 0)
}  // namespace

void write_maxima_files() {
  fio::open(kMaxUnit, per_process_output("maxelev_0000"), fio::Status::Replace);
  fio::write_list(kMaxUnit, np, talvex_msgp::nproc);
  for (int ip = 1; ip <= np; ++ip)
    fio::write(kMaxUnit, "(i11,3(1x,e20.12))", iplg(ip), xnd(ip), ynd(ip), elevmax(ip));
  fio::close(kMaxUnit);

  fio::open(kMaxUnit, per_process_output("maxdahv_0000"), fio::Status::Replace);
  fio::write_list(kMaxUnit, np, talvex_msgp::nproc);
  for (int ip = 1; ip <= np; ++ip)
    fio::write(kMaxUnit, "(i11,5(1x,e20.12))", iplg(ip), xnd(ip), ynd(ip), dav_maxmag(ip),
               dav_max(1, ip), dav_max(2, ip));
  fio::close(kMaxUnit);
}

void talvex_finalize() {
  // Only the process whose value is excessive warns; the run still ends
  // normally.
  if (difnum_max_l2 > 0.5)
    fio::write_list(12, "MAIN: max. diffusion # exceeds 0.5:", difnum_max_l2);

  write_maxima_files();

  if (ihydraulics != 0) finalize_hydraulic_structures();

  // The count of unconverged solves goes to the run log and the warnings
  // file before that file is closed with the others below.
  if (talvex_msgp::myrank == 0 && jcg_unconverged > 0) {
    const std::string text = fio::list_string(
        "WARNING: ", jcg_unconverged, " solves of JCG did not converge (mxitn reached)");
    for (int unit : {16, 12})
      if (fio::is_open(unit)) fio::write(unit, "(a)", text);
  }

  // Every result stack, series and input still open is closed first: the
  // file system may report a failed write only at the close, and the run
  // is reported complete only when every file is whole.  Standard output
  // stays usable for the messaging layer's own stop; it is only flushed.
  for (int u = 1; u <= kLastUnit; ++u)
    if (u != 6 && u != kLogUnit && fio::is_open(u)) fio::close(u);
  // A process whose files fail ends the run before it reaches the barrier,
  // so rank 0 never reports a run whose files on another process are cut.
  talvex_msgp::parallel_barrier();

  std::string date, time;
  wall_clock(date, time);
  if (talvex_msgp::myrank == 0)
    fio::write(kLogUnit, "(/4a)", "Run completed successfully at ", date, ", ", time);
  fio::close(kLogUnit);
  fio::flush(6);
}

}  // namespace talvex
