//===-- Hydro/talvex_step/atmospheric.cpp - atmospheric forcing, wind stress -*- C++ -*-===//
/// \file
/// \brief Phase 3 of the step: wind, air pressure and heat flux of the step
/// at every node held (by the atmospheric option nws), the wind scaling by
/// windfactor and the surface stress tau that drives the momentum.
///
/// Wind and pressure come as a pair of records at wtime1 and wtime2,
/// wtiminc apart, interpolated in time; a new record is read when the time
/// reaches wtime2.  Every process reads the same records and keeps the
/// values of the nodes it holds, so no exchange follows.
#include <cmath>
#include <string>

#include "Core/fortran_io.h"
#include "Core/glbl/properties.h"
#include "Core/glbl/step.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_step/forcing.h"
#include "Hydro/talvex_step/phases.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::parallel_abort;

namespace {

constexpr int wind_unit = 22;
constexpr int sflux_unit = 23;

/// Ends the run for an atmospheric record that cannot be read.
[[noreturn]] void unreadable(int unit, long rec, fio::ReadStatus st) {
  parallel_abort("STEP: " + std::string(st == fio::ReadStatus::End ? "end of file" : "bad value") +
                 " in record " + std::to_string(rec) + " of \"" + fio::unit_file(unit) +
                 "\", line " + std::to_string(fio::line_number(unit)));
}

/// Ends the run for an atmospheric record holding a value that is not a
/// finite number.
[[noreturn]] void not_finite(int unit, long rec) {
  refuse_not_finite(fio::unit_file(unit), "record " + std::to_string(rec) + ", line " +
                                              std::to_string(fio::line_number(unit)));
}

/// Number (from 1) of the wind record at time t.
long wind_record(double t) { return std::lround(t / wtiminc) + 1; }

/// One "wind.th" record of nws 1: time, u, v.
void read_uniform_wind(long rec, double& t, double& u, double& v) {
  fio::ListReader r(wind_unit, true);
  r >> t >> u >> v;
  if (r.status() != fio::ReadStatus::Ok) unreadable(wind_unit, rec, r.status());
  if (!all_finite(t, u, v)) not_finite(wind_unit, rec);
}

/// One "wind.th" record of nws 4 into wind_uvp: time, then u, v and
/// pressure of every node of the whole grid.
void read_grid_wind(long rec, double& t) {
  if (!wind_uvp.allocated() || wind_uvp.size(1) != np_global)
    talvex_msgp::allocate_or_abort(wind_uvp, "MAIN: failed to alloc. (71)", np_global, 3);
  fio::ListReader r(wind_unit, true);
  r >> t >> fio::mseq(&wind_uvp(1, 1), 3 * static_cast<std::size_t>(np_global));
  if (r.status() != fio::ReadStatus::Ok) unreadable(wind_unit, rec, r.status());
  if (!all_finite(t, fio::mseq(&wind_uvp(1, 1), 3 * static_cast<std::size_t>(np_global))))
    not_finite(wind_unit, rec);
}

/// The later-record fields of nws 4 from wind_uvp at the nodes held.
void grid_wind_to_later_record() {
  for (int g = 1; g <= np_global; ++g) {
    const llist_type& h = ipgl(g);
    if (h.rank != talvex_msgp::myrank) continue;
    windx2(h.id) = wind_uvp(g, 1);
    windy2(h.id) = wind_uvp(g, 2);
    pr2(h.id) = wind_uvp(g, 3);
  }
}

void read_sflux_record() {
  fio::ListReader r(sflux_unit, true);
  double t = 0;
  r >> t >> fluxsu00 >> srad00;
  if (r.status() != fio::ReadStatus::Ok) unreadable(sflux_unit, it_main + 1, r.status());
  if (!all_finite(t, fluxsu00, srad00)) not_finite(sflux_unit, it_main + 1);
}

/// Moves the pair on by one interval.
void roll_times() {
  wtime1 = wtime2;
  wtime2 += wtiminc;
}

void interpolate_wind(bool with_pressure) {
  const double rat = (time_stamp - wtime1) / wtiminc;
  for (int i = 1; i <= npa; ++i) {
    windx(i) = windx1(i) + rat * (windx2(i) - windx1(i));
    windy(i) = windy1(i) + rat * (windy2(i) - windy1(i));
  }
  if (with_pressure)
    for (int i = 1; i <= npa; ++i) pr(i) = pr1(i) + rat * (pr2(i) - pr1(i));
}

}  // namespace

double wind_drag_coefficient(double wspeed) {
  constexpr double lo = static_cast<double>(0.000988f), hi = static_cast<double>(0.00376f);
  const double cd = 0.001 * (static_cast<double>(0.61f) + static_cast<double>(0.063f) * wspeed);
  if (std::isnan(cd)) return lo;
  return cd < lo ? lo : cd > hi ? hi : cd;
}

void step_atmospheric_forcing(int) {
  const double t = time_stamp;
  switch (nws) {
    case 0:
      windx1 = 0;
      windy1 = 0;
      windx2 = 0;
      windy2 = 0;
      windx = 0;
      windy = 0;
      break;
    case 1:
      if (t >= wtime2) {
        roll_times();
        double tr = 0, u = 0, v = 0;
        read_uniform_wind(wind_record(wtime2), tr, u, v);
        for (int i = 1; i <= npa; ++i) {
          windx1(i) = windx2(i), windy1(i) = windy2(i);
          windx2(i) = u, windy2(i) = v;
        }
      }
      interpolate_wind(false);
      break;
    case 4:
      if (t >= wtime2) {
        roll_times();
        for (int i = 1; i <= npa; ++i)
          windx1(i) = windx2(i), windy1(i) = windy2(i), pr1(i) = pr2(i);
        double tr = 0;
        read_grid_wind(wind_record(wtime2), tr);
        grid_wind_to_later_record();
      }
      interpolate_wind(true);
      break;
    case 2:
    case 3:
      if (t >= wtime2) {
        if (ihconsv != 0) {
          for (int i = 1; i <= npa; ++i) sflux(i) = -fluxsu(i) - fluxlu(i) - (hradu(i) - hradd(i));
          if (talvex_msgp::myrank == 0) fio::write_list(16, "heat budge model completes...");
        }
        roll_times();
        for (int i = 1; i <= npa; ++i) {
          windx1(i) = windx2(i), windy1(i) = windy2(i), pr1(i) = pr2(i);
          airt1(i) = airt2(i), shum1(i) = shum2(i);
        }
      }
      interpolate_wind(true);
      if (nws == 3) read_sflux_record();
      break;
    default: break;  // 5 and 6: wind and pressure come from elsewhere
  }

  if (nws >= 1)
    for (int i = 1; i <= npa; ++i) windx(i) *= windfactor(i), windy(i) *= windfactor(i);

  // Surface stress over the water density.
  tau = 0;
  const bool drag_law = nws == 1 || nws >= 4 || ((nws == 2 || nws == 3) && ihconsv == 0) ||
                        iwind_form == -1;
  constexpr double rho_air_over_water = static_cast<double>(0.001293f);
  if (nws != 0) {
    for (int i = 1; i <= npa; ++i) {
      if (drag_law) {
        const double w = std::sqrt(windx(i) * windx(i) + windy(i) * windy(i));
        const double cd = wind_drag_coefficient(w);
        tau(1, i) = rho_air_over_water * cd * w * windx(i) * rampwind;
        tau(2, i) = rho_air_over_water * cd * w * windy(i) * rampwind;
      } else if (idry(i) != 1) {
        const double f2 = windfactor(i) * windfactor(i);
        tau(1, i) = -f2 * tauxz(i) / 1000 * rampwind;
        tau(2, i) = -f2 * tauyz(i) / 1000 * rampwind;
      }
    }
  }
  if (talvex_msgp::myrank == 0) fio::write_list(16, "done adjusting wind stress ...");
}

}  // namespace talvex
