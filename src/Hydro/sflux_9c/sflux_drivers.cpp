//===-- Hydro/sflux_9c/sflux_drivers.cpp - atmospheric forcing drivers -*- C++ -*-===//
/// \file
/// \brief The drivers of the gridded-atmosphere reader.  Each of get_wind,
/// get_rad and get_precip_flux sets up its family's two data sets at its
/// first call (echoing the settings to the run log) and then only reads the
/// bracketing records and interpolates; surf_fluxes adds the bulk turbulent
/// fluxes and the surface's long-wave emission.
#include "Hydro/sflux_9c/sflux_drivers.h"

#include <cmath>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/sflux_9c/bulk_fluxes.h"
#include "Hydro/sflux_9c/netcdf_io.h"

namespace talvex {

namespace {

namespace nio = netcdf_io;
using talvex_msgp::parallel_abort;

constexpr double kDeg = 0.017453292519943295;
// The float literal widened to double gives about 273.1499939 instead of 273.15. get_wind
// subtracts this offset and surf_fluxes adds it, so changing its precision shifts both
// temperatures.
constexpr double kKelvin = double(273.15f);

/// A family's first-call flag and its two data sets.
struct Family {
  // Cleared at the very end of first_call, once both sets are prepared.
  bool first = true;
  sflux_dataset set1, set2;
};
// State shared by all calls in the process. It makes the drivers unsuitable for concurrent first
// calls, and it lasts until reset_sflux_drivers replaces it.
Family air, rad, prc;

bool rotate_first = true;
FArray1<double> rotate_angle;

/// One echo line: two blanks, the key in 22 columns, " = ", the value.
template <class V>
void echo(const std::string& key, const V& value) {
  std::string k = key;
  // Shorter keys are padded so that the equal signs line up; a longer key would be kept whole.
  // "air_1_max_window_hours" has exactly 22 characters.
  if (k.size() < 22) k.resize(22, ' ');
  std::string v;
  if constexpr (std::is_same_v<V, std::string>) v = trim(value);
  else v = trim(fio::list_string(value));
  fio::write_line(16, "  " + k + " = " + v);
}

// Holds pointers to the settings instead of their values, because a driver builds this record
// before first_call has read the inputs file. Copied values would still be the defaults.
struct FamilyKeys {
  const char* heading;
  const char* prefix;  // "air", "rad", "prc"
  std::string *file1, *file2;
  double *win1, *win2, *rw1, *rw2;
  bool *fail1, *fail2;
  std::vector<std::pair<const char*, std::string*>> names;
};

/// First call of a driver: the inputs file, the two sets' settings, the
/// echo and the preparation of both sets (set 1 first).
void first_call(Family& fam, const FamilyKeys& k) {
  // Must come before the pointers are followed below. When another family has already read the
  // file, this returns at once.
  get_sflux_inputs();
  fam.set1.name = *k.file1;
  fam.set1.max_window_hours = *k.win1;
  fam.set1.relative_weight = *k.rw1;
  fam.set1.fail_if_missing = *k.fail1;
  fam.set2.name = *k.file2;
  fam.set2.max_window_hours = *k.win2;
  fam.set2.relative_weight = *k.rw2;
  fam.set2.fail_if_missing = *k.fail2;
  // Rank 0 alone writes the echo, while the two get_dataset_info calls below run on every rank.
  if (talvex_msgp::myrank == 0) {
    fio::write_line(16, "");
    fio::write_line(16, k.heading);
    echo("start_year", nio::start_year);
    echo("start_month", nio::start_month);
    echo("start_day", nio::start_day);
    echo("start_hour", nio::start_hour);
    echo("utc_start", nio::utc_start);
    echo("start_frac_jdate", nio::start_frac_jdate);
    const std::string p = k.prefix;
    echo(p + "_1_file", *k.file1);
    echo(p + "_1_max_window_hours", *k.win1);
    echo(p + "_1_fail_if_missing", *k.fail1);
    echo(p + "_1_relative_weight", *k.rw1);
    echo(p + "_2_file", *k.file2);
    echo(p + "_2_max_window_hours", *k.win2);
    echo(p + "_2_fail_if_missing", *k.fail2);
    echo(p + "_2_relative_weight", *k.rw2);
    for (const auto& [key, var] : k.names) echo(key, *var);
    fio::flush(16);
  }
  get_dataset_info(fam.set1);
  get_dataset_info(fam.set2);
  fam.first = false;
}

// Fills out[0..npa-1], so the caller's array needs room for npa values.
void combine(double time_now, const Family& fam, const std::string& var, double* out) {
  combine_sflux_data(time_now, fam.set1, fam.set2, fam.set1.exist, fam.set2.exist, var, out,
                     talvex_glbl::npa);
}

// Converts model seconds to the day numbers of the sets' time lists. With a start of D + 0.5, t =
// 43200 gives D + 1.0.
double time_now(double t) { return nio::start_frac_jdate + t / 86400.0; }

/// Reads a node property file (title, counts, one "number x y value" line
/// per global node) and calls f(local index, value) for the nodes held here.
template <class F>
void read_node_values(int unit, const std::string& file, F f) {
  using namespace talvex_glbl;
  fio::open(unit, file, fio::Status::Old);
  std::string title;
  if (!fio::read_line(unit, title)) parallel_abort(file + ": the file is empty");
  int nef = 0, npf = 0;
  fio::read_list(unit, nef, npf);
  // The loop below uses the file's count as the range of global node numbers passed to ipgl, so a
  // file made for another grid has to stop here.
  if (npf != np_global)
    talvex_msgp::abort_with(file + ": node count differs from the grid's:", npf, np_global);
  for (int k = 1; k <= npf; ++k) {
    int num = 0;
    double x = 0, y = 0, c = 0;
    fio::read_list(unit, num, x, y, c);
    // The node is identified by its position k in the list, not by the number read into num, so
    // the file must list nodes in global order. The coordinates are read just to reach the fourth
    // column.
    const llist_type& h = ipgl(k);
    if (h.id != 0 && h.rank == talvex_msgp::myrank) f(h.id, c);
  }
  fio::close(unit);
}

}  // namespace

void get_wind(double t, double* u, double* v, double* p, double* T, double* q) {
  if (air.first)
    first_call(air, {"get_wind: sflux_inputs", "air", &nio::air_1_file, &nio::air_2_file,
                     &nio::air_1_max_window_hours, &nio::air_2_max_window_hours,
                     &nio::air_1_relative_weight, &nio::air_2_relative_weight,
                     &nio::air_1_fail_if_missing, &nio::air_2_fail_if_missing,
                     {{"uwind_name", &nio::uwind_name},
                      {"vwind_name", &nio::vwind_name},
                      {"prmsl_name", &nio::prmsl_name},
                      {"stmp_name", &nio::stmp_name},
                      {"spfh_name", &nio::spfh_name}}});
  const double tn = time_now(t);
  combine(tn, air, nio::uwind_name, u);
  combine(tn, air, nio::vwind_name, v);
  combine(tn, air, nio::prmsl_name, p);
  combine(tn, air, nio::stmp_name, T);
  combine(tn, air, nio::spfh_name, q);
  const int n = talvex_glbl::npa;
  // The sets' temperature is in kelvin, whereas callers, turb_fluxes among them, expect degrees
  // Celsius.
  for (int i = 0; i < n; ++i) T[i] -= kKelvin;
  // Needs both components complete, since the rotation mixes u and v at each node.
  rotate_winds(u, v, n);
}

void get_rad(double t, double* sw, double* lw) {
  if (rad.first)
    first_call(rad, {"get_rad:  sflux_inputs", "rad", &nio::rad_1_file, &nio::rad_2_file,
                     &nio::rad_1_max_window_hours, &nio::rad_2_max_window_hours,
                     &nio::rad_1_relative_weight, &nio::rad_2_relative_weight,
                     &nio::rad_1_fail_if_missing, &nio::rad_2_fail_if_missing,
                     {{"dlwrf_name", &nio::dlwrf_name}, {"dswrf_name", &nio::dswrf_name}}});
  const double tn = time_now(t);
  combine(tn, rad, nio::dlwrf_name, lw);
  combine(tn, rad, nio::dswrf_name, sw);
  const int n = talvex_glbl::npa;
  for (int i = 1; i <= n; ++i) {
    // The output arrays count from 0 and the model's own arrays from 1, hence the two different
    // indices.
    const double s = sw[i - 1] * (1.0 - talvex_glbl::albedo(i));
    sw[i - 1] = (s >= 0.0) ? s : 0.0;  // negative or not a number
  }
}

void get_precip_flux(double t, double* prate) {
  if (prc.first)
    first_call(prc, {"get_precip_flux:  sflux_inputs", "prc", &nio::prc_1_file,
                     &nio::prc_2_file, &nio::prc_1_max_window_hours,
                     &nio::prc_2_max_window_hours, &nio::prc_1_relative_weight,
                     &nio::prc_2_relative_weight, &nio::prc_1_fail_if_missing,
                     &nio::prc_2_fail_if_missing, {{"prate_name", &nio::prate_name}}});
  combine(time_now(t), prc, nio::prate_name, prate);
}

void rotate_winds(double* u, double* v, int n) {
  // The angles are allocated for the n of the first call, so later calls must not pass a larger n.
  if (rotate_first) {
    try {
      rotate_angle.allocate(n);
    } catch (const std::bad_alloc&) {
      // Turns a failed allocation into a run abort that names the array and the routine.
      check_allocation("rotate_angle", "rotate_winds", 1);
    }
    rotate_angle = 0;
    read_node_values(10, "windrot_geo2proj.gr3", [n](int ip, double a) {
      // The file's angles are in degrees. Local nodes numbered beyond n have no entry in
      // rotate_angle and are passed over.
      if (ip <= n) rotate_angle(ip) = a * kDeg;
    });
    rotate_first = false;
  }
  for (int i = 1; i <= n; ++i) {
    const double speed = std::sqrt(u[i - 1] * u[i - 1] + v[i - 1] * v[i - 1]);
    // The negated arguments give the direction the wind blows from, clockwise from north, so
    // adding the angle turns the wind clockwise. For u = 10, v = 0 the direction is -90 degrees;
    // an angle of 90 makes it 0, and the result is u = 0, v = -10.
    const double dir = std::atan2(-u[i - 1], -v[i - 1]) + rotate_angle(i);
    u[i - 1] = -std::sin(dir) * speed;
    v[i - 1] = -std::cos(dir) * speed;
  }
}

void surf_fluxes(double t, const double* u, const double* v, const double* p, const double* T,
                 const double* q, double* sw, double* sen, double* lat, double* lw_up,
                 double* lw_down, double* tau_x, double* tau_y, int nws, double f0, double s0) {
  using namespace talvex_glbl;
  // Fills sw and lw_down first, because the nws = 3 branch at the end replaces them.
  get_rad(t, sw, lw_down);
  turb_fluxes(npa, u, v, p, T, q, sen, lat, tau_x, tau_y);
  const double sigma = double(5.67e-8f);
  for (int i = 1; i <= npa; ++i) {
    const double ts = tr_nd(1, nvrt, i) + kKelvin;
    const double t2 = ts * ts;
    // Emission of a black body, with no emissivity factor. Water at 15 deg C has ts = 288.15 and
    // gives about 391 W/m2.
    lw_up[i - 1] = sigma * (t2 * t2);
  }
  // Runs last so that the file's factors override the heat fluxes computed above; the stresses
  // tau_x and tau_y keep their bulk values. The file is read again at every such call. A factor of
  // 0.5 with f0 = 100 gives sen = 50.
  if (nws == 3)
    read_node_values(31, "sflux.gr3", [&](int l, double c) {
      if (l > npa) return;
      sen[l - 1] = c * f0;
      sw[l - 1] = c * s0;
      lat[l - 1] = 0;
      lw_up[l - 1] = 0;
      lw_down[l - 1] = 0;
    });
}

void reset_sflux_drivers() {
  air = Family{};
  rad = Family{};
  prc = Family{};
  // Makes the next rotate_winds call allocate and read the angles again, which is needed because
  // the array is released below.
  rotate_first = true;
  rotate_angle.deallocate();
  netcdf_io::reset_settings();
}

}  // namespace talvex
