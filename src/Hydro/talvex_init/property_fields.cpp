//===-- Hydro/talvex_init/property_fields.cpp - property fields -*- C++ -*-===//
/// \file
/// \brief Set-up phases that fill the physical properties of the grid and
/// the constants of the physics options: first values of the forcing,
/// maxima and turbulence arrays with the flux regions (phase 5), the run
/// length, hydrostatic regions and pre-processing exit (phase 11), and the
/// node and element property files, friction, Coriolis, mixing, Kriging,
/// nudging and TVD switches (phase 12).
///
/// Every process reads each whole-grid file in full and keeps the values of
/// the items it holds (resident or ghost).  Line i of a node property file is
/// global node i, whatever node number the line carries; line i of an
/// element file is global element i.  A value check applies to every line,
/// held here or not, so every process takes the same decision.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/constants.h"
#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/properties.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/boundary_conditions.h"
#include "Hydro/talvex_init/property_fields.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_omega = 1.4584e-4;  // twice the Earth's rotation rate (1/s)

/// A real truncated toward zero, held within the integer range so that a
/// huge value still fails the caller's range check.
int trunc_int(double v) {
  if (!(v == v)) return INT_MIN;
  return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

/// The nearest integer, halves away from zero (within the integer range).
int nearest_int(double v) {
  if (!(v == v)) return INT_MIN;
  return static_cast<int>(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

/// Reads a whole node property file, whose counts must be the grid's
/// ("count_msg" on a mismatch): `line(i, value, ip)` for every global node i,
/// ip its local number or 0 when not held here.
template <class F>
void read_node_file(int unit, const std::string& file, const std::string& count_msg, F line) {
  read_gr3(unit, file, grid_counts(count_msg), line);
}

/// Reads a node property file into a field of the held nodes, after the
/// check `ok(i, value)` of every line.
template <class A, class Ok>
void read_node_field(int unit, const std::string& file, const std::string& count_msg, A& a,
                     Ok ok) {
  read_node_file(unit, file, count_msg, [&](int i, double v, int ip) {
    ok(i, v);
    if (ip) a(ip) = v;
  });
}

/// Reads an element property file (no header, "number value" per line).
template <class F>
void read_elem_file(int unit, const std::string& file, F line) {
  fio::open(unit, file, fio::Status::Old);
  for (int i = 1; i <= ne_global; ++i) {
    int num = 0;
    double v = 0;
    read_finite(unit, num, v);
    line(i, v, held_elem(i));
  }
  fio::close(unit);
}

}  // namespace

// ---------------------------------------------------------------------------
// Phase 5: first values and flux regions
// ---------------------------------------------------------------------------

void init_first_values() {
  if (iflux != 0) {
    talvex_msgp::allocate_or_abort(iflux_e, "MAIN: iflux_e alloc", nea);
    iflux_e = 0;
    max_flreg = -1;
    read_elem_file(32, "fluxflag.prop", [](int, double v, int ie) {
      const int f = trunc_int(v);
      if (f < -1) parallel_abort("MAIN: fluxflag.prop has <-1");
      if (ie) iflux_e(ie) = f;
      max_flreg = std::max(max_flreg, f);
    });
    if (max_flreg < 1) parallel_abort("INIT: fluxflag.prop flag wrong");
  }

  tempmin = 0;
  tempmax = 40;
  saltmin = 0;
  saltmax = 42;
  pr1 = 0.0;
  pr2 = 0.0;
  pr = prmsl_ref;
  // -99: not assigned by any boundary condition yet.
  uthnd = -99.0;
  vthnd = -99.0;
  eta_mean = -99.0;
  uth = -99.0;
  vth = -99.0;
  fluxsu00 = 0;
  srad00 = 0;
  elevmax = sp(-1e34f);
  dav_maxmag = -1.0;
  dav_max = 0.0;
  tr_el = 0.0;
  timer_ns = 0.0;
  wsett = 0.0;
  for (auto* a : {&airt1, &shum1, &airt2, &shum2, &srad, &fluxsu, &fluxlu, &hradu, &hradd,
                  &sflux, &windx, &windy, &fluxevp, &fluxprc})
    *a = 0.0;
  q2 = 0.0;
  xl = 0.0;
  dfq1 = 0.0;
  dfq2 = 0.0;
  ifort12 = 0;
}

// ---------------------------------------------------------------------------
// Phase 11: run length, hydrostatic regions, pre-processing exit
// ---------------------------------------------------------------------------

void init_run_length(int& ntime) {
  const double steps = rnday * 86400 / dt + 0.5;
  if (!(steps < double(INT_MAX))) abort_with("INIT: too many time steps:", steps);
  ntime = static_cast<int>(steps);
  nrec = std::min(ntime, ihfskip) / nspool;

  if (nonhydro == 1) {
    if (ihydro_region == 1) {
      read_node_file(32, "hydro_region.gr3", "Check hydro_region.gr3", [](int, double v, int ip) {
        if (!ip) return;
        ihydro(ip) = nearest_int(v);
        if (ihydro(ip) != 0 && ihydro(ip) != 1) parallel_abort("MAIN: check hydro_region.gr3");
      });
    } else {
      ihydro = 0;
    }
  }
}

void end_preprocessing_run() {
  if (ipre == 0) return;
  fio::write_list(6, "Pre-processing completed successfully!");
  fio::flush(6);
  talvex_msgp::parallel_finalize();
  std::exit(0);
}

// ---------------------------------------------------------------------------
// Phase 12: property fields, friction, Coriolis, mixing, nudging, TVD flags
// ---------------------------------------------------------------------------

void set_closure_constants(const std::string& mid_key, const std::string& stab_key) {
  const std::string m = mid_key.substr(0, 2), s = stab_key.substr(0, 2);
  cmiu0 = std::sqrt(0.3);
  a2_cm03 = 2 / (cmiu0 * cmiu0 * cmiu0);
  eps_min = sp(1e-12f);
  struct Row {
    const char* id;
    float p, m, n, schk, schpsi, cpsi1, cpsi2, q2min, psimin;
  };
  static const Row rows[] = {
      {"KE", 3, 1.5f, -1, 1, 1.3f, 1.44f, 1.92f, 7.6e-6f, 1e-12f},
      {"KL", 0, 1, 1, 2.44f, 2.44f, 0.9f, 0.5f, 5e-6f, 1e-8f},
      {"KW", -1, 0.5f, -1, 2, 2, 0.555f, 0.833f, 7.6e-6f, 1e-12f},
      {"MY", 0, 1, 1, 0, 0, 0.9f, 0.5f, 5e-6f, 1e-8f},
      {"UB", 2, 1, -0.67f, 0.8f, 1.07f, 1, 1.22f, 7.6e-6f, 1e-12f},
  };
  const Row* r = nullptr;
  for (const Row& row : rows)
    if (m == row.id) r = &row;
  if (!r) abort_with("Unknown turb_met:", mid_key);
  if (m == "MY") {
    if (s != "GA") abort_with("MY must use Galperins ASM:", stab_key);
  } else if (s != "GA" && s != "KC") {
    abort_with("Unknown turb_stab:", stab_key);
  }
  rpub = sp(r->p);
  rmub = sp(r->m);
  rnub = sp(r->n);
  schk = sp(r->schk);
  schpsi = sp(r->schpsi);
  cpsi1 = sp(r->cpsi1);
  cpsi2 = sp(r->cpsi2);
  q2min = sp(r->q2min);
  psimin = sp(r->psimin);

  ubs0 = 22.728403707415772;
  ubs1 = 0.9245631499706721;
  ubs2 = -0.0064200002378225355;
  ubs4 = 23.799999237060547;
  ubs5 = 0.23999999463558197;
  ubs6 = 0.04670241461824903;
  ubd0 = 424.82997276306196;
  ubd1 = 27.131998523801585;
  ubd2 = 3.0498888281903858;
  ubd3 = 0.2303999897003175;
  ubd4 = 0.13866000349205415;
  ubd5 = -0.0008953856731774352;
}

namespace {

void read_bed_and_filters() {
  // Bed deformation.  ibdef, the number of steps over which "bdef.gr3" is
  // applied, keeps its parameter value; without a deformation it is 1.
  bdef = 0.0;
  if (imm == 1) {
    read_node_field(32, "bdef.gr3", "Check bdef.gr3", bdef, [](int, double) {});
  } else {
    ibdef = 1;
  }

  // Shapiro filter strength per side.
  if (ishapiro == 1) {
    shapiro = shapiro0;
  } else if (ishapiro == -1) {
    FArray1<double> node(npa);
    read_node_field(32, "shapiro.gr3", "Check shapiro.gr3", node, [](int, double) {});
    for (int j = 1; j <= nsa; ++j) {
      shapiro(j) = (node(isidenode(1, j)) + node(isidenode(2, j))) / 2;
      if (shapiro(j) < 0 || shapiro(j) > 0.5)
        abort_with("MAIN: shapiro.gr3 gives a side strength outside [0, 0.5]:", islg(j),
                   shapiro(j));
    }
  }

  // Horizontal tracer diffusivity, the same at every level.
  if (ihdif != 0) {
    read_node_file(32, "hdif.gr3", "Check hdif.gr3", [](int i, double v, int ip) {
      if (v < 0) abort_with("hdif out of bound:", v, i);
      if (ip)
        for (int k = 1; k <= nvrt; ++k) hdif(k, ip) = v;
    });
  } else {
    hdif = 0.0;
  }

  // Momentum advection switches.
  if (nadv != 0) {
    iadv = nadv;
  } else {
    read_node_file(10, "adv.gr3", "Check adv.gr3", [](int i, double v, int ip) {
      const int a = trunc_int(v);
      if (a < 0 || a > 2) abort_with("Unknown iadv", i);
      if (ip) iadv(ip) = a;
    });
  }
}

void read_friction() {
  switch (nchi) {
    case -1:
      read_node_field(32, "manning.gr3", "Check manning.gr3", rmanning, [](int, double v) {
        if (v < 0) abort_with("Negative Manning", v);
      });
      break;
    case 0:
      read_node_field(32, "drag.gr3", "Check drag.gr3", cdp, [](int, double v) {
        if (v < 0) abort_with("Negative bottom drag", v);
      });
      for (int j = 1; j <= nsa; ++j) cd(j) = (cdp(isidenode(1, j)) + cdp(isidenode(2, j))) / 2;
      break;
    case 1:
      read_node_field(32, "rough.gr3", "Check rough.gr3", rough_p, [](int, double) {});
      break;
    default:
      abort_with("Unknown bfric", nchi);
  }
}

void set_coriolis(double cpp_lat_rad) {
  if (ncor == -1 || ncor == 0) {
    cori = coriolis;
    return;
  }
  if (ncor != 1) return;
  const bool root = talvex_msgp::myrank == 0;
  if (ics == 1 && root) fio::write_list(16, "Check slam0 and sfea0 as variable Coriolis is used");
  read_hgrid_ll(false);
  const double f0 = two_omega * std::sin(cpp_lat_rad);
  const double beta = two_omega * std::cos(cpp_lat_rad);
  if (root) fio::open(31, "coriolis.out", fio::Status::Replace);
  for (int j = 1; j <= nsa; ++j) {
    const int n1 = isidenode(1, j), n2 = isidenode(2, j);
    const double phi = (ylat(n1) + ylat(n2)) / 2;
    cori(j) = ics == 1 ? f0 + beta * (phi - cpp_lat_rad) : two_omega * std::sin(phi);
    if (root) fio::write_list(31, j, xlon(n1) * 180 / pi, ylat(n1) * 180 / pi, cori(j));
  }
  if (root) fio::close(31);
}

void read_atmosphere() {
  if (nws == 2 || nws == 3) read_hgrid_ll(false);

  windfactor = 1.0;
  if (nws > 0 && iwindoff != 0) {
    read_node_field(32, "windfactor.gr3", "Check windfactor.gr3", windfactor, [](int i, double v) {
      if (v < 0) abort_with("Wind scaling factor must be positive:", i, v);
    });
  }

  if (nws == 4) talvex_msgp::allocate_or_abort(wind_rec_buf, "MAIN: failed to alloc. (71)", 3,
                                               np_global);
  if (nws == 5 || nws == 6)
    talvex_msgp::allocate_or_abort(wind_rec_buf, "MAIN: failed to alloc. (72)", 3, npa);

  if (ihconsv != 0) {
    if (talvex_msgp::myrank == 0) {
      fio::write_list(16, "Warning: you have chosen a heat conservation model");
      fio::write_list(16, "which assumes start time specified in sflux_inputs.txt!");
    }
    read_node_field(32, "albedo.gr3", "Check albedo.gr3", albedo, [](int i, double v) {
      if (v < 0 || v > 1) abort_with("Albedo out of bound:", i, v);
    });
    read_node_file(32, "watertype.gr3", "Check watertype.gr3", [](int i, double v, int ip) {
      const int w = trunc_int(v);
      if (w < 1 || w > 7) abort_with("Unknown water type:", i, w);
      if (ip) iwater_type(ip) = w;
    });
  }
}

void read_vertical_mixing() {
  if (itur == 0) {
    dfv = dfv0;
    dfh = dfh0;
  } else if (itur == -1) {
    fio::open(10, "vvd.in", fio::Status::Old);
    skip_line(10);
    for (int k = 1; k <= nvrt; ++k) {
      int lev = 0;
      double vis = 0, dif = 0;
      read_finite(10, lev, vis, dif);
      for (int i = 1; i <= npa; ++i) {
        dfv(k, i) = vis;
        dfh(k, i) = dif;
      }
    }
    fio::close(10);
  } else if (itur == -2) {
    open_gr3(10, "hvd.mom", nullptr);
    open_gr3(32, "hvd.tran", nullptr);
    for (int i = 1; i <= np_global; ++i) {
      const double vis = gr3_node_value(10), dif = gr3_node_value(32);
      if (const int ip = held_node(i))
        for (int k = 1; k <= nvrt; ++k) {
          dfv(k, ip) = vis;
          dfh(k, ip) = dif;
        }
    }
    fio::close(10);
    fio::close(32);
  } else if (itur == 3 || itur == 4) {
    cmiu0 = std::sqrt(0.3);
    open_gr3(31, "diffmin.gr3", grid_counts("Check diffmin.gr3"));
    open_gr3(32, "diffmax.gr3", grid_counts("Check diffmax.gr3"));
    for (int i = 1; i <= np_global; ++i) {
      const double lo = gr3_node_value(31), hi = gr3_node_value(32);
      if (lo > hi) abort_with("diffmin > diffmax:", i);
      if (const int ip = held_node(i)) {
        diffmin(ip) = lo;
        diffmax(ip) = hi;
      }
    }
    fio::close(31);
    fio::close(32);
    if (itur == 4) abort_with("Compile with GOTM:", itur);
    set_closure_constants(mid, stab);
    for (int i = 1; i <= npa; ++i) {
      xlmin2(i) = 2 * q2min * 0.1 * std::max(h0, dp(i));
      for (int k = 1; k <= nvrt; ++k) {
        q2(k, i) = q2min;
        xl(k, i) = xlmin2(i);
      }
    }
    dfv = 0.0;
    dfh = 0.0;
    dfq1 = 0.0;
    dfq2 = 0.0;
  }
}

void read_kriging_switches() {
  if (inter_mom != -1) {
    krvel = inter_mom;
    return;
  }
  FArray1<double> node(npa);
  read_node_field(32, "krvel.gr3", "Check krvel.gr3", node, [](int i, double v) {
    if (v < 0 || v > 1) abort_with("Unknown interpolation flag in krvel.gr3:", i);
  });
  for (int e = 1; e <= nea; ++e) {
    double lo = node(elnode(1, e));
    for (int j = 2; j <= i34(e); ++j) lo = std::min(lo, node(elnode(j, e)));
    krvel(e) = trunc_int(lo);
  }
}

void read_nudging() {
  if (inu_elev == 1) {
    read_node_field(10, "elev_nudge.gr3", "Check elev_nudge.gr3", elev_nudge, [](int i, double v) {
      if (v < 0 || v * dt > 1) abort_with("Wrong nudging factor at node (1):", i, v);
    });
  }
  if (inu_uv == 1) {
    read_node_field(10, "uv_nudge.gr3", "Check uv_nudge.gr3", uv_nudge, [](int i, double v) {
      if (v < 0 || v * dt > 1) abort_with("Wrong nudging factor at node (2):", i, v);
    });
  }
  for (int m = 1; m <= ntr_modules; ++m) {
    if (ntrs(m) <= 0 || inu_tr(m) == 0) continue;
    std::string name = tr_mname(m);
    name.erase(name.find_last_not_of(' ') + 1);
    read_node_file(10, name + "_nudge.gr3", "Check " + name + "_nudge.gr3",
                   [m](int i, double v, int ip) {
                     if (v < 0 || v > 1) abort_with("Wrong nudging factor at node (1):", i, v);
                     if (ip) tr_nudge(m, ip) = v;
                   });
    // Three-dimensional nudging values: read by the initial state and the
    // time step from this open unit.
    if (inu_tr(m) == 2)
      fio::open(units::nudging(m), name + "_nu.in", fio::Status::Old, fio::Form::Unformatted);
  }
}

void read_tvd_flags() {
  itvd_e = 0;
  if (itr_met <= 1) return;
  read_elem_file(32, "tvd.prop", [](int i, double v, int ie) {
    const int f = nearest_int(v);
    if (f != 0 && f != 1) abort_with("Unknown TVD flag:", i, f);
    if (ie) itvd_e(ie) = f;
  });
}

}  // namespace

void init_property_fields() {
  read_bed_and_filters();
  read_friction();
  // The projection centre, in radians, for the beta plane.
  set_coriolis(cpp_lat * pi / 180);
  read_atmosphere();
  read_vertical_mixing();
  read_kriging_switches();
  islip = 0;
  read_nudging();
  read_tvd_flags();
}

}  // namespace talvex
