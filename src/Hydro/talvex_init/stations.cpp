//===-- Hydro/talvex_init/stations.cpp - output stations --------*- C++ -*-===//
/// \file
/// \brief Set-up of the output stations: "station.in", the resident element
/// and area coordinates of each station, the station buffers, and the nine
/// station series files "outputs/staout_1".."outputs/staout_9".
///
/// A station is located by every process that has a resident element
/// containing it (one on a subdomain interface by each of its processes);
/// one of them, chosen here once, reports it at every output.  Stations
/// found by no process are reported in the run log and the run goes on.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/misc_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kStationUnit = 32;
/// A station belongs to an element when its smallest area coordinate there
/// is above this; between it and 0 the position is moved just inside.
constexpr double kInsideTolerance = -1e-8;

void read_station_file() {
  nvar_sta = 9;
  talvex_msgp::allocate_fitting_or_abort(iof_sta, "Sta. allocation failure (1)", nvar_sta);
  fio::open(kStationUnit, "station.in", fio::Status::Old);
  read_finite(kStationUnit, fio::mseq(iof_sta.data(), static_cast<std::size_t>(nvar_sta)));
  // A series is written for flag 1 only, and a continued run positions only
  // those: any other value would leave a series to be overwritten.
  for (int j = 1; j <= nvar_sta; ++j)
    if (iof_sta(j) != 0 && iof_sta(j) != 1)
      abort_with("MAIN: station output flags must be 0 or 1 in station.in, line " +
                     std::to_string(fio::line_number(kStationUnit)) + ", variable " +
                     std::to_string(j) + " :",
                 iof_sta(j));
  read_finite(kStationUnit, nout_sta);
  if (nout_sta > ne_global) parallel_abort("MAIN: too many stations");
  if (nout_sta < 0)
    abort_with("MAIN: negative number of stations in station.in, line " +
                   std::to_string(fio::line_number(kStationUnit)) + " :",
               nout_sta);

  const char* msg = "MAIN: sta. allocation failure";
  using talvex_msgp::allocate_fitting_or_abort;
  allocate_fitting_or_abort(xsta, msg, nout_sta);
  allocate_fitting_or_abort(ysta, msg, nout_sta);
  allocate_fitting_or_abort(zsta, msg, nout_sta);
  allocate_fitting_or_abort(zstal, msg, nout_sta);
  allocate_fitting_or_abort(iep_sta, msg, nout_sta);
  allocate_fitting_or_abort(iep_flag, msg, nout_sta);
  allocate_fitting_or_abort(sta_held, msg, nout_sta);
  allocate_fitting_or_abort(arco_sta, msg, nout_sta, 4);
  allocate_fitting_or_abort(sta_out, msg, nout_sta, nvar_sta);
  allocate_fitting_or_abort(sta_out_gb, msg, nout_sta, nvar_sta);
  allocate_fitting_or_abort(sta_out3d, msg, nvrt, nout_sta, nvar_sta);
  allocate_fitting_or_abort(sta_out3d_gb, msg, nvrt, nout_sta, nvar_sta);
  allocate_fitting_or_abort(zta_out3d, msg, nvrt, nout_sta, nvar_sta);
  allocate_fitting_or_abort(zta_out3d_gb, msg, nvrt, nout_sta, nvar_sta);

  // The station index on each line is not used: line i is station i.
  for (int j = 1; j <= nout_sta; ++j) {
    int index = 0;
    read_finite(kStationUnit, index, xsta(j), ysta(j), zstal(j));
  }
  fio::close(kStationUnit);
}

/// iep_sta and arco_sta: the first resident element, in local order, whose
/// smallest area coordinate of the station is above the tolerance.
void locate_stations() {
  iep_sta = 0;
  const double origin[3] = {0, 0, 0}, frame[9] = {0};  // planar grid: not used
  int left = nout_sta;
  for (int i = 1; i <= ne && left > 0; ++i) {
    for (int j = 1; j <= nout_sta; ++j) {
      if (iep_sta(j) != 0) continue;
      double xt = xsta(j), yt = ysta(j), arco[3];
      area_coord(0, i, origin, frame, xt, yt, arco);
      const double amin = std::min({arco[0], arco[1], arco[2]});
      if (!(amin > kInsideTolerance)) continue;
      iep_sta(j) = i;
      --left;
      if (amin < 0) area_coord(1, i, origin, frame, xt, yt, arco);
      for (int l = 1; l <= 3; ++l) arco_sta(j, l) = arco[l - 1];
    }
  }
}

/// The process that reports each station (iep_flag): of the processes that
/// hold it, the one whose element has the lowest global number, the element
/// one process would take (the first resident element that holds it), so
/// that the series do not depend on the decomposition and a wet element is
/// not averaged with the dry marker of its neighbour.  Rank 0 notes which
/// stations some process holds (sta_held) and lists in the run log those
/// that none does.
void choose_reporting_elements() {
  const std::size_t nsta = static_cast<std::size_t>(std::max(nout_sta, 1));
  constexpr int kNone = std::numeric_limits<int>::max();
  std::vector<int> mine(nsta, kNone), lowest(nsta, kNone);
  for (int j = 1; j <= nout_sta; ++j)
    if (iep_sta(j) != 0) mine[static_cast<std::size_t>(j - 1)] = ielg(iep_sta(j));
  talvex_msgp::check_mpi(MPI_Allreduce(mine.data(), lowest.data(), nout_sta, talvex_msgp::itype,
                                       MPI_MIN, talvex_msgp::comm),
                         "MAIN: reduce station elements");
  for (int j = 1; j <= nout_sta; ++j) {
    const std::size_t k = static_cast<std::size_t>(j - 1);
    iep_flag(j) = iep_sta(j) != 0 && mine[k] == lowest[k] ? 1 : 0;
    sta_held(j) = lowest[k] != kNone ? 1 : 0;
  }
  if (talvex_msgp::myrank != 0) return;
  for (int j = 1; j <= nout_sta; ++j)
    if (sta_held(j) == 0) fio::write_list(16, "Station pts outside domain:", j);
}

/// Rank 0 opens the nine series files; after a continued hot start the
/// series go on, so their files must exist and keep their lines.
void open_station_series() {
  if (talvex_msgp::myrank != 0) return;
  const fio::Status status = ihot == 2 ? fio::Status::Old : fio::Status::Replace;
  for (int j = 1; j <= nvar_sta; ++j)
    fio::open(units::station_series(j), "outputs/staout_" + std::to_string(j), status);
  fio::write_list(16, "done preparing station outputs");
}

}  // namespace

void init_stations() {
  if (iout_sta == 0) return;
  read_station_file();
  locate_stations();
  choose_reporting_elements();
  open_station_series();
}

}  // namespace talvex
