//===-- Hydro/talvex_step/station_output.cpp - station output ---*- C++ -*-===//
/// \file
/// \brief Phase 22 of the step: the values of the selected station
/// variables at the stations of "station.in", one line per variable every
/// nspool_sta steps in "outputs/staout_" + variable.
///
/// Every process interpolates, by the area coordinates found at set-up, in
/// the resident elements that hold a station; rank 0 writes the values.  A
/// station on a subdomain interface is held on both sides and is reported
/// from the element with the lowest global number, as on one process.
/// Markers:
/// -999 for a profile variable in a dry element, -9999 for a station that
/// no process holds.
#include "Hydro/talvex_step/station_output.h"

#include <mpi.h>

#include <algorithm>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;

namespace {

constexpr double kDryStation = -999.0;
constexpr double kNoStation = -9999.0;

/// Node value of a two-dimensional station variable (1..4).
double surface_value(int j, int nd) {
  switch (j) {
    case 1: return eta2(nd);
    case 2: return pr(nd);
    case 3: return windx(nd);
    default: return windy(nd);
  }
}

/// Value at height z of the profile v(k) of node nd over its levels
/// kbp(nd)..nvrt.
/// (A node whose levels are not set yet, kbp 0, counts from level 1.)
template <class V>
double profile_at(int nd, double z, V&& v) {
  const int kb = std::max(1, kbp(nd));
  if (z <= znl(kb, nd)) return v(kb);
  if (z >= znl(nvrt, nd)) return v(nvrt);
  for (int kk = kb; kk < nvrt; ++kk)
    if (z >= znl(kk, nd) && z <= znl(kk + 1, nd)) {
      const double r = (z - znl(kk, nd)) / (znl(kk + 1, nd) - znl(kk, nd));
      return (1 - r) * v(kk) + r * v(kk + 1);
    }
  talvex_msgp::parallel_abort("MAIN: impossible (71)");
}

/// Value at height z of node nd's profile of variable j (5..9).
double profile_value(int j, int nd, double z) {
  switch (j) {
    case 7: return station_profile_value(uu2, nd, z);
    case 8: return station_profile_value(vv2, nd, z);
    case 9: return station_profile_value(ww2, nd, z);
    default: break;
  }
  // Tracers: tracer m = j - 4 of tr_nd(m, k, nd).
  return profile_at(nd, z, [&](int k) { return tr_nd(j - 4, k, nd); });
}

void station_values(int j) {
  for (int i = 1; i <= nout_sta; ++i) {
    const int ie = iep_sta(i);
    if (ie == 0) {
      sta_out(i, j) = 0;
      continue;
    }
    double s = 0;
    if (j <= 4) {
      for (int n = 1; n <= i34(ie); ++n) s += arco_sta(i, n) * surface_value(j, elnode(n, ie));
    } else if (idry_e(ie) == 1) {
      s = kDryStation;
    } else {
      for (int n = 1; n <= i34(ie); ++n)
        s += arco_sta(i, n) * profile_value(j, elnode(n, ie), zstal(i));
    }
    sta_out(i, j) = s;
  }
}

}  // namespace

double station_profile_value(const FArray2<double>& v, int nd, double z) {
  return profile_at(nd, z, [&](int k) { return v(k, nd); });
}

void step_station_output(int it) {
  using talvex_msgp::comm;
  const bool output_step = it % nspool_sta == 0;
  // iep_flag (set up with the stations) marks the stations this process
  // reports: a station on the edge between elements of two processes is
  // reported from the element with the lowest global number alone.
  if (output_step)
    for (int j = 1; j <= nvar_sta; ++j) {
      if (iof_sta(j) == 0) continue;
      if (j < 1 || j > 9) talvex_msgp::parallel_abort("MAIN: unknown sta. output");
      station_values(j);
    }

  // Only the holder of the reporting element adds its value; the others add
  // zeros, so the sum is that value exactly.  The sums are formed only at
  // output steps, when rank 0 writes them: every process takes the same
  // branch, so the reductions still match.
  if (output_step) {
    for (int j = 1; j <= nvar_sta; ++j)
      for (int i = 1; i <= nout_sta; ++i)
        if (iep_flag(i) == 0) sta_out(i, j) = 0;
    talvex_msgp::check_mpi(MPI_Reduce(sta_out.data(), sta_out_gb.data(), nout_sta * nvar_sta,
                                      talvex_msgp::rtype, MPI_SUM, 0, comm),
                           "STEP: reduce station values");
  }
  if (talvex_msgp::myrank != 0) return;

  if (output_step)
    for (int j = 1; j <= nvar_sta; ++j) {
      if (iof_sta(j) == 0) continue;
      for (int i = 1; i <= nout_sta; ++i)
        if (sta_held(i) == 0) sta_out_gb(i, j) = kNoStation;
      fio::write(units::station_series(j), "(e14.6,6000(1x,e14.6))", time_stamp,
                 fio::seq(sta_out_gb.col(j), static_cast<std::size_t>(nout_sta)));
    }
  fio::write_list(16, "done station outputs...");
}

}  // namespace talvex
