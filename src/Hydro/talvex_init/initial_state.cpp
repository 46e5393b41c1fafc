//===-- Hydro/talvex_init/initial_state.cpp - initial state of a run -*- C++ -*-===//
/// \file
/// \brief Set-up phase 15: the elevation, the resting velocities, the first
/// levels, the roughness heights, the mean temperature and salinity profile
/// of "ts.ic", on a cold start the initial tracers and the first records of
/// the atmospheric and nudging inputs; then the sediment model's set-up.
///
/// Every process reads each whole-grid input in full and keeps the values
/// of the nodes it holds (resident or ghost).  Value checks apply to every
/// line, held here or not, so every process takes the same decision.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/constants.h"
#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/initial_state.h"
#include "Core/glbl/properties.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i.h"
#include "Hydro/misc_subs.h"
#include "Hydro/misc_subs/eos.h"
#include "Hydro/misc_subs/levels.h"
#include "Hydro/talvex_init/initial_state.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

/// A module's three-letter name without trailing blanks.
std::string module_name(int m) {
  std::string s = tr_mname(m);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

/// The value x lies in [lo, hi] (a NaN does not).
bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

/// Spline work of the profiles: first derivatives (not used), the heights
/// of one column and the values there.
std::vector<double> yp_buf, zbuf, vbuf;

void reserve_columns(int n) {
  if (static_cast<int>(zbuf.size()) < n) zbuf.resize(n), vbuf.resize(n);
  if (static_cast<int>(yp_buf.size()) < n) yp_buf.resize(n);
}

/// Reads the profile file of a tracer with flag_ic 2 into (z, v) and
/// checks it ("Change nz_r2:", "Initial invalid Tr at", "Inverted z-level
/// (10):").
void read_tracer_profile(const std::string& file, std::vector<double>& z,
                         std::vector<double>& v) {
  fio::open(10, file, fio::Status::Old);
  int n = 0;
  read_finite(10, n);
  if (n < 2) abort_with("Change nz_r2:", n);
  check_count_fits(n, 6, file, "the level count");  // a line "1 0 0" per level
  z.assign(n + 1, 0.0);
  v.assign(n + 1, 0.0);
  for (int l = 1; l <= n; ++l) {
    int idx = 0;
    read_finite(10, idx, z[l], v[l]);
    if (!(v[l] >= 0)) abort_with("Initial invalid Tr at", l, v[l]);
    if (l > 1 && !(z[l - 1] < z[l])) abort_with("Inverted z-level (10):", l);
  }
  fio::close(10);
  z.erase(z.begin());
  v.erase(v.begin());
}

/// Reads one record of the nudging data of module m (a time record, then
/// np_global node records of ntrs(m) x nvrt values) into `dst`.
void read_nudging_record(int m, FArray3<float>& dst) {
  const int unit = units::nudging(m);
  const int nt = ntrs(m), n = nt * nvrt;
  if (!trnd_rec4.allocated() || static_cast<int>(trnd_rec4.size()) < n)
    talvex_msgp::allocate_or_abort(trnd_rec4, "INIT: alloc failed (56)", std::max(ntracers, nt),
                                   nvrt);
  float t = 0;
  auto refuse = [&] {
    parallel_abort("INIT: " + fio::unit_file(unit) + " ends before its first two records");
  };
  if (!fio::read_record(unit, {fio::mbytes(t)})) refuse();
  check_finite(&t, 1, fio::unit_file(unit), "a snapshot time");
  float* buf = trnd_rec4.data();
  for (int i = 1; i <= np_global; ++i) {
    if (!fio::read_record(unit, {fio::mbytes(buf, static_cast<std::size_t>(n))})) refuse();
    check_finite(buf, static_cast<std::size_t>(n), fio::unit_file(unit),
                 "the record of node " + std::to_string(i));
    if (const int ip = held_node(i))
      for (int k = 1; k <= nvrt; ++k)
        for (int l = 1; l <= nt; ++l) dst(irange_tr(1, m) + l - 1, k, ip) = buf[l - 1 + nt * (k - 1)];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Node initial-condition files
// ---------------------------------------------------------------------------

void read_node_ic(int unit, const std::string& file,
                  const std::function<void(int, double, int)>& line) {
  read_gr3(unit, file, nullptr, line);
}

// ---------------------------------------------------------------------------
// Mean temperature and salinity profile
// ---------------------------------------------------------------------------

void read_mean_profile() {
  fio::open(32, "ts.ic", fio::Status::Old);
  int n = 0;
  read_finite(32, n);
  nz_r = n;
  if (nz_r <= 1) abort_with("Change nz_r:", nz_r);
  check_count_fits(nz_r, 8, "ts.ic", "the level count");  // a line "1 0 0 0" per level
  const char* msg = "INIT: z_r allocation failure";
  talvex_msgp::allocate_or_abort(z_r, msg, nz_r);
  talvex_msgp::allocate_or_abort(tem1, msg, nz_r);
  talvex_msgp::allocate_or_abort(sal1, msg, nz_r);
  talvex_msgp::allocate_or_abort(cspline_ypp, msg, nz_r, 2);
  for (int l = 1; l <= nz_r; ++l) {
    int idx = 0;
    read_finite(32, idx, z_r(l), tem1(l), sal1(l));
    if (!within(tem1(l), tempmin, tempmax) || !within(sal1(l), saltmin, saltmax))
      abort_with("Initial invalid S,T at", l, tem1(l), sal1(l));
    if (l > 1 && !(z_r(l - 1) < z_r(l))) abort_with("Inverted z-level (0):", l);
  }
  fio::close(32);
  reserve_columns(nz_r);
  cubic_spline(nz_r, z_r.data(), tem1.data(), 0.0, 0.0, cspline_ypp.col(1), yp_buf.data());
  cubic_spline(nz_r, z_r.data(), sal1.data(), 0.0, 0.0, cspline_ypp.col(2), yp_buf.data());
}

void profile_tracers() {
  reserve_columns(nvrt);
  const double ttop = tem1(nz_r), stop = sal1(nz_r);
  const double zlo = z_r(1), zhi = z_r(nz_r);
  // Values of spline m (1 temperature, 2 salinity) at the first n heights
  // of zbuf, into vbuf.
  auto eval = [&](int n, int m) {
    eval_cubic_spline(nz_r, z_r.data(), m == 1 ? tem1.data() : sal1.data(), cspline_ypp.col(m),
                      n, zbuf.data(), 0, zlo, zhi, vbuf.data());
  };

  for (int i = 1; i <= npa; ++i) {
    if (idry(i) == 1) {
      for (int k = 1; k <= nvrt; ++k) tr_nd0(1, k, i) = ttop, tr_nd0(2, k, i) = stop;
      continue;
    }
    const int kb = kbp(i);
    if (z_r(1) > znl(kb, i)) parallel_abort("MAIN: node depth too big for ts.ic");
    const int n = nvrt - kb + 1;
    for (int k = kb; k <= nvrt; ++k) zbuf[k - kb] = znl(k, i);
    for (int m = 1; m <= 2; ++m) {
      eval(n, m);
      for (int k = kb; k <= nvrt; ++k) tr_nd0(m, k, i) = vbuf[k - kb];
      for (int k = 1; k < kb; ++k) tr_nd0(m, k, i) = tr_nd0(m, kb, i);
    }
  }

  for (int e = 1; e <= nea; ++e) {
    if (idry_e(e) == 1) {
      for (int k = 1; k <= nvrt; ++k) tr_el(1, k, e) = ttop, tr_el(2, k, e) = stop;
      continue;
    }
    const int kb = kbe(e);
    if (z_r(1) > ze(kb, e)) parallel_abort("MAIN: ele. depth too big for ts.ic");
    const int n = nvrt - kb;
    for (int k = kb + 1; k <= nvrt; ++k) zbuf[k - kb - 1] = (ze(k, e) + ze(k - 1, e)) / 2;
    for (int m = 1; m <= 2; ++m) {
      eval(n, m);
      for (int k = kb + 1; k <= nvrt; ++k) tr_el(m, k, e) = vbuf[k - kb - 1];
      for (int k = 1; k <= kb; ++k) tr_el(m, k, e) = tr_el(m, kb + 1, e);
    }
  }
}

// ---------------------------------------------------------------------------
// Tracers
// ---------------------------------------------------------------------------

void prisms_from_nodes(const FArray3<double>& nd, int m) {
  for (int e = 1; e <= nea; ++e) {
    const int nn = i34(e);
    for (int k = 2; k <= nvrt; ++k) {
      double s = 0;
      for (int j = 1; j <= nn; ++j) {
        const int ip = elnode(j, e);
        s += (nd(m, k, ip) + nd(m, k - 1, ip)) / 2;
      }
      tr_el(m, k, e) = s / nn;
    }
    tr_el(m, 1, e) = tr_el(m, 2, e);
  }
}

void cold_start_temp_salt() {
  if (ibc == 1 && ibtp == 0) {
    // Barotropic run without transport: the tracers only set the density.
    flag_ic(1) = flag_ic(2) = 1;
    for (int i = 1; i <= npa; ++i)
      for (int k = 1; k <= nvrt; ++k) tr_nd0(1, k, i) = 10, tr_nd0(2, k, i) = 0;
    for (int e = 1; e <= nea; ++e)
      for (int k = 1; k <= nvrt; ++k) tr_el(1, k, e) = 10, tr_el(2, k, e) = 0;
  } else if (flag_ic(1) == 1) {
    read_node_ic(31, "temp.ic", [](int i, double v, int ip) {
      if (!within(v, tempmin, tempmax)) abort_with("Initial invalid T at", i, v);
      if (ip)
        for (int k = 1; k <= nvrt; ++k) tr_nd0(1, k, ip) = v;
    });
    read_node_ic(32, "salt.ic", [](int i, double v, int ip) {
      if (!within(v, saltmin, saltmax)) abort_with("Initial invalid S at", i, v);
      if (ip)
        for (int k = 1; k <= nvrt; ++k) tr_nd0(2, k, ip) = v;
    });
    prisms_from_nodes(tr_nd0, 1);
    prisms_from_nodes(tr_nd0, 2);
  } else if (flag_ic(1) != 2) {
    // A transported temperature and salinity must start from a file: any
    // other initial-condition type would leave them without values.
    if (flag_ic(1) == 0) abort_with("INIT: type 0 i.c.:", 1);
    parallel_abort("INIT: Check  flag_ic!!!");
  }
  // flag_ic(1) = 2: the profile values of ts.ic stand.
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k)
      for (int m = 1; m <= 2; ++m) tr_nd(m, k, i) = tr_nd0(m, k, i);
}

void init_module_tracers() {
  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k)
      for (int m = 3; m <= ntracers; ++m) tr_nd(m, k, i) = 0;

  std::vector<double> zp, vp, ypp;
  for (int mod = 3; mod <= ntr_modules; ++mod) {
    if (ntrs(mod) <= 0) continue;
    const std::string mname = module_name(mod);
    for (int m = irange_tr(1, mod); m <= irange_tr(2, mod); ++m) {
      const std::string n = std::to_string(m - irange_tr(1, mod) + 1);
      if (flag_ic(mod) == 1) {
        read_node_ic(10, mname + "_hvar_" + n + ".ic", [m](int i, double v, int ip) {
          if (!(v >= 0)) abort_with("Initial invalid tracer at:", i, v);
          if (ip)
            for (int k = 1; k <= nvrt; ++k) tr_nd(m, k, ip) = v;
        });
      } else if (flag_ic(mod) == 2) {
        read_tracer_profile(mname + "_vvar_" + n + ".ic", zp, vp);
        const int np2 = static_cast<int>(zp.size());
        ypp.assign(np2, 0.0);
        reserve_columns(std::max(np2, nvrt));
        cubic_spline(np2, zp.data(), vp.data(), 0.0, 0.0, ypp.data(), yp_buf.data());
        for (int i = 1; i <= npa; ++i) {
          const int kb = kbp(i);
          if (kb == 0) continue;
          for (int k = kb; k <= nvrt; ++k) zbuf[k - kb] = znl(k, i);
          eval_cubic_spline(np2, zp.data(), vp.data(), ypp.data(), nvrt - kb + 1, zbuf.data(), 0,
                            zp.front(), zp.back(), vbuf.data());
          for (int k = kb; k <= nvrt; ++k) tr_nd(m, k, i) = vbuf[k - kb];
          for (int k = 1; k < kb; ++k) tr_nd(m, k, i) = tr_nd(m, kb, i);
        }
      } else if (flag_ic(mod) == 0) {
        abort_with("INIT: type 0 i.c.:", mod);
      } else {
        parallel_abort("INIT: Check  flag_ic!!!");
      }
    }
    for (int m = irange_tr(1, mod); m <= irange_tr(2, mod); ++m) prisms_from_nodes(tr_nd, m);
  }

  for (int i = 1; i <= npa; ++i)
    for (int k = 1; k <= nvrt; ++k)
      for (int m = 3; m <= ntracers; ++m) tr_nd0(m, k, i) = tr_nd(m, k, i);
}

// ---------------------------------------------------------------------------
// First forcing records
// ---------------------------------------------------------------------------

void first_forcing_records() {
  // Tolerance of the record times, held in single precision.
  const double ttol = sp(1e-4f);
  if (nws == 1) {
    fio::open(22, "wind.th", fio::Status::Old);
    double t1 = 0, u1 = 0, v1 = 0, t2 = 0, u2 = 0, v2 = 0;
    read_finite(22, t1, u1, v1);
    read_finite(22, t2, u2, v2);
    if (!(std::abs(t1) <= ttol) || !(std::abs(t2 - wtiminc) <= ttol))
      parallel_abort("check time stamp in wind.th");
    for (int i = 1; i <= npa; ++i) {
      windx1(i) = u1, windy1(i) = v1;
      windx2(i) = u2, windy2(i) = v2;
    }
    wtime1 = 0;
    wtime2 = wtiminc;
  } else if (nws == 4) {
    fio::open(22, "wind.th", fio::Status::Old);
    if (!wind_rec_buf.allocated())
      talvex_msgp::allocate_or_abort(wind_rec_buf, "MAIN: failed to alloc. (71)", 3, np_global);
    const std::size_t n = static_cast<std::size_t>(np_global);
    double t[2] = {0, 0};
    FArray1<double>* dst[2][3] = {{&windx1, &windy1, &pr1}, {&windx2, &windy2, &pr2}};
    for (int r = 0; r < 2; ++r) {
      read_finite(22, t[r], fio::mseq(wind_rec_buf.col(1), n, 3),
                     fio::mseq(wind_rec_buf.col(1) + 1, n, 3),
                     fio::mseq(wind_rec_buf.col(1) + 2, n, 3));
      for (int i = 1; i <= np_global; ++i)
        if (const int ip = held_node(i))
          for (int c = 1; c <= 3; ++c) (*dst[r][c - 1])(ip) = wind_rec_buf(c, i);
    }
    if (!(std::abs(t[0]) <= ttol) || !(std::abs(t[1] - wtiminc) <= ttol))
      parallel_abort("check time stamp in wind.th (4)");
    wtime1 = 0;
    wtime2 = wtiminc;
  } else if (nws == 2 || nws == 3) {
    wtime1 = 0;
    wtime2 = wtiminc;
    if (nws == 3) {
      fio::open(23, "sflux.th", fio::Status::Old);
      skip_line(23);
      double t = 0;
      read_finite(23, t, fluxsu00, srad00);
    }
  } else if (nws == 0) {
    windx1 = 0.0, windy1 = 0.0, windx2 = 0.0, windy2 = 0.0, windx = 0.0, windy = 0.0;
  }

  for (int m = 1; m <= ntr_modules; ++m) {
    if (ntrs(m) <= 0 || inu_tr(m) != 2) continue;
    if (!fio::is_open(units::nudging(m)))
      parallel_abort("INIT: nudging data of " + module_name(m) + " not open");
    read_nudging_record(m, trnd_nu1);
    read_nudging_record(m, trnd_nu2);
  }
  time_nu_tr = step_nu_tr;
}

// ---------------------------------------------------------------------------
// Phase 15
// ---------------------------------------------------------------------------

void init_initial_state() {
  const bool root = talvex_msgp::myrank == 0;

  // Elevation and resting velocities.
  if (ic_elev == 1) {
    read_node_ic(32, "elev.ic", [](int, double v, int ip) {
      if (ip) eta2(ip) = v;
    });
  } else {
    eta2 = 0.0;
  }
  su2 = 0.0;
  sv2 = 0.0;
  we = 0.0;

  if (izonal5 != 0) {
    if (root) fio::write_list(6, "Calling Zonal flow calculation in Williamson test.");
    zonal_flow();
  }

  // First levels: equal step arguments, no earlier wet/dry state.
  if (inunfl == 1)
    levels1(0, 0);
  else
    levels0(0, 0);

  // Roughness height from the drag coefficient: bottom layer height times
  // the log-law factor.
  if (nchi == 0) {
    const double kappa = sp(0.4f);
    for (int i = 1; i <= npa; ++i) {
      if (idry(i) == 1 || cdp(i) == 0) {
        rough_p(i) = 0;
      } else {
        const int kb = kbp(i);
        rough_p(i) = (znl(kb + 1, i) - znl(kb, i)) * std::exp(-kappa / std::sqrt(cdp(i)));
      }
    }
  }
  for (int i = 1; i <= npa; ++i) kbp00(i) = kbp(i);

  if (ibcc_mean == 1 || (ihot == 0 && flag_ic(1) == 2)) {
    read_mean_profile();
    profile_tracers();
  }

  if (ihot == 0) {
    cold_start_temp_salt();
    first_forcing_records();
  }

  init_module_tracers();

  if (root) fio::write_list(16, "done init. tracers..");
  dod2i_init();
  if (root) fio::write_list(16, "done initializing cold start");
}

}  // namespace talvex
