//===-- Hydro/talvex_init/boundary_conditions.cpp - open boundaries -*- C++ -*-===//
/// \file
/// \brief Phase 8 of set-up: tidal potential and open-boundary conditions
/// from "bctides.in", the geographic grid "hgrid.ll" when the potential is
/// used, and the first two records of every boundary time history.
///
/// Each history holds the two records that bracket the current time; the
/// time step interpolates between them and reads on from where this phase
/// leaves the file, so every history stays open on its unit.
#include "Hydro/talvex_init/boundary_conditions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/state.h"
#include "Core/held.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr double pi = 3.141592653589793;
constexpr int unit_bctides = 31;
constexpr int unit_ll = 32;

/// Degrees in the input files, radians in the model.
double rad(double deg) { return deg * pi / 180; }

/// Name of the history of tracer m of module i: module name, "_", the
/// tracer's number within the module, ".th" (TEM_1.th).
std::string tracer_history_name(int i, int m) {
  std::string num = fio::format("(i3)", m - irange_tr(1, i) + 1);
  num.erase(0, num.find_first_not_of(' '));
  return trim_right(tr_mname(i)) + "_" + num + ".th";
}

// --- "bctides.in" blocks -------------------------------------------------------

void read_tidal_potential() {
  for (auto* a : {&tamp, &tfreq, &tnf, &tear}) a->deallocate();
  jspc.deallocate();
  read_finite(unit_bctides, ntip, tip_dp);
  if (ntip <= 0) return;
  // A constituent takes a name line and a line of five values.
  check_count_fits(ntip, 12, "bctides.in", "the count of tidal potential constituents ntip");
  const char* msg = "MAIN: allocation failure for tamp etc";
  talvex_msgp::allocate_or_abort(tamp, msg, ntip);
  talvex_msgp::allocate_or_abort(tnf, msg, ntip);
  talvex_msgp::allocate_or_abort(tfreq, msg, ntip);
  talvex_msgp::allocate_or_abort(jspc, msg, ntip);
  talvex_msgp::allocate_or_abort(tear, msg, ntip);
  read_hgrid_ll();
  for (int i = 1; i <= ntip; ++i) {
    skip_line(unit_bctides);
    read_finite(unit_bctides, jspc(i), tamp(i), tfreq(i), tnf(i), tear(i));
    if (jspc(i) < 0 || jspc(i) > 2) abort_with("Illegal tidal species #", jspc(i));
    tear(i) = rad(tear(i));
  }
}

void read_forcing_frequencies() {
  for (auto* a : {&amig, &ff, &face}) a->deallocate();
  for (auto* a : {&emo, &efa, &umo, &ufa, &vmo, &vfa}) a->deallocate();
  read_finite(unit_bctides, nbfr);
  if (nbfr <= 0) return;
  // A frequency takes a name line and a line of three values.
  check_count_fits(nbfr, 8, "bctides.in", "the count of forcing frequencies nbfr");
  const char* msg = "MAIN: allocation failure for amig etc";
  for (auto* a : {&amig, &ff, &face}) talvex_msgp::allocate_or_abort(*a, msg, nbfr);
  for (auto* a : {&emo, &efa, &umo, &ufa, &vmo, &vfa})
    talvex_msgp::allocate_or_abort(*a, msg, nope_global, mnond_global, nbfr);
  for (int f = 1; f <= nbfr; ++f) {
    skip_line(unit_bctides);
    read_finite(unit_bctides, amig(f), ff(f), face(f));
    face(f) = rad(face(f));
  }
}

void read_elevation_block(int k) {
  const int nond = nond_global(k);
  const int type = iettype(k);
  switch (type) {
    case 0: return;
    case 1: ++nettype; return;
    case 2: read_finite(unit_bctides, eth(1, k)); return;
    case 3:
    case 4:
    case 5:
      if (type != 3) {
        ++nettype2;
        nnode_et += nond;
      }
      if (type == 4) return;
      for (int f = 1; f <= nbfr; ++f) {
        skip_line(unit_bctides);
        for (int j = 1; j <= nond; ++j) {
          read_finite(unit_bctides, emo(k, j, f), efa(k, j, f));
          efa(k, j, f) = rad(efa(k, j, f));
        }
      }
      return;
    default: parallel_abort("Invalid iettype");
  }
}

void read_flow_block(int k) {
  const int nond = nond_global(k);
  const int type = ifltype(k);
  switch (type) {
    case 0: return;
    case 1: ++nfltype; return;
    case 2: read_finite(unit_bctides, qthcon(k)); return;
    case 3:
      for (int f = 1; f <= nbfr; ++f) {
        skip_line(unit_bctides);
        read_finite(unit_bctides, vmo(k, 1, f), vfa(k, 1, f));
        vfa(k, 1, f) = rad(vfa(k, 1, f));
      }
      return;
    case 4:
    case -4:
    case 5:
    case -5:
      if (type < 0) {
        if (iettype(k) == 0) abort_with("vel. obc needs elev. to be specified: ", k);
        read_finite(unit_bctides, vobc1(k), vobc2(k));
      }
      ++nfltype2;
      nnode_fl += nond;
      if (std::abs(type) == 5) {
        for (int f = 1; f <= nbfr; ++f) {
          skip_line(unit_bctides);
          for (int j = 1; j <= nond; ++j) {
            read_finite(unit_bctides, umo(k, j, f), ufa(k, j, f), vmo(k, j, f), vfa(k, j, f));
            ufa(k, j, f) = rad(ufa(k, j, f));
            vfa(k, j, f) = rad(vfa(k, j, f));
          }
        }
      }
      return;
    case -1: {
      // Flather radiation: mean elevation per node (kept where the node is
      // held), then the mean normal velocity profile of every node.
      if (iettype(k) != 0) abort_with("Flather obc requires iettype=0:", k);
      skip_line(unit_bctides);
      for (int j = 1; j <= nond; ++j) {
        double eta = 0;
        read_finite(unit_bctides, eta);
        if (const int ip = held_node(iond_global(k, j))) eta_mean(ip) = eta;
      }
      skip_line(unit_bctides);
      for (int j = 1; j <= nond; ++j)
        read_finite(unit_bctides, fio::mseq(&uthnd(1, j, k), static_cast<std::size_t>(nvrt)));
      return;
    }
    case -2:
      // Stage-discharge coefficients of this boundary.
      if (iettype(k) != 0) abort_with("Discharge obc requires iettype=0:", k);
      read_finite(unit_bctides, fio::mseq(&disch_coef(1, k), 4));
      return;
    default: abort_with("Invalid ifltype:", type);
  }
}

/// Tracer blocks of boundary k, one per module with tracers, in module
/// order; `types` holds the tracer types of the boundary line.
void read_tracer_blocks(int k, const std::vector<int>& types) {
  for (int i = 1; i <= ntr_modules; ++i) trobc(i, k) = 0;
  std::size_t icount = 0;
  for (int i = 1; i <= ntr_modules; ++i) {
    if (ntrs(i) <= 0) continue;
    if (icount == types.size()) parallel_abort("INIT:icount/=ntrmod");
    itrtype(i, k) = types[icount++];
    switch (itrtype(i, k)) {
      case 0: break;
      case 1:
        read_finite(unit_bctides, trobc(i, k));
        ++ntrtype1(i);
        // A second boundary of this type finds the files open already.
        for (int m = irange_tr(1, i); m <= irange_tr(2, i); ++m)
          fio::open(units::tracer_history(m), tracer_history_name(i, m), fio::Status::Old);
        break;
      case 2:
        read_finite(unit_bctides, fio::mseq(&trth(irange_tr(1, i), 1, 1, k),
                                               static_cast<std::size_t>(ntrs(i))));
        read_finite(unit_bctides, trobc(i, k));
        break;
      case 3: read_finite(unit_bctides, trobc(i, k)); break;
      case 4:
        read_finite(unit_bctides, trobc(i, k));
        nnode_tr2(i) += nond_global(k);
        break;
      default: abort_with("Wrong itrtype:", k, itrtype(i, k));
    }
    if (trobc(i, k) < 0 || trobc(i, k) > 1)
      abort_with("Tr. obc nudging factor wrong:", trobc(i, k), k);
  }
  if (icount != types.size()) parallel_abort("INIT:icount/=ntrmod");
}

// --- Time histories --------------------------------------------------------------

/// First two records of a text history of n values per record into
/// ath(1..n, m, 1..2, kind); the start check; the held times and interval.
void start_text_history(int unit, int n, int m, int kind, const char* message) {
  double t1 = 0, t2 = 0;
  const auto nv = static_cast<std::size_t>(n);
  read_finite(unit, t1, fio::mseq(&ath(1, m, 1, kind), nv));
  read_finite(unit, t2, fio::mseq(&ath(1, m, 2, kind), nv));
  check_history_start(t1, t2, message);
  th_dt(m, kind) = t2;
  th_time(m, 1, kind) = 0;
  th_time(m, 2, kind) = t2;
}

/// Opens a binary history of records of one time and n values (4-byte
/// reals) and reads records 1 and 2: times into t, values into buf(n, 2).
void read_binary_pair(int unit, const std::string& file, std::size_t n, float t[2],
                      std::vector<float>& buf) {
  fio::open(unit, file, fio::Status::Old, fio::Form::Unformatted, fio::Access::Direct,
            static_cast<long>(4 + 4 * n));
  buf.assign(2 * n, 0.0f);
  for (int r = 1; r <= 2; ++r)
    if (!fio::read_direct(unit, r, {fio::mbytes(t[r - 1]), fio::mbytes(&buf[(r - 1) * n], n)}))
      abort_with("TALVEX_INIT: " + file + " has no record", r);
  for (int r = 1; r <= 2; ++r) {
    if (!std::isfinite(t[r - 1])) refuse_not_finite(file, "record " + std::to_string(r));
    check_finite(&buf[(r - 1) * n], n, file, "record " + std::to_string(r));
  }
}

void start_binary_histories() {
  th_dt2 = 0;
  std::vector<float> buf;
  float t[2];
  if (nettype2 > 0) {
    const auto n = static_cast<std::size_t>(nnode_et);
    read_binary_pair(units::kElev2D, "elev2D.th", n, t, buf);
    check_history_start(t[0], t[1], "TALVEX_INIT: elev2D.th start wrong");
    for (int r = 1; r <= 2; ++r)
      for (int j = 1; j <= nnode_et; ++j) ath2(1, 1, j, r, 1) = buf[(r - 1) * n + (j - 1)];
    th_dt2(1) = t[1];
    th_time2(1, 1) = 0;
    th_time2(2, 1) = t[1];
  }
  if (nfltype2 > 0) {
    // Per node, per level: u, v.
    const auto n = static_cast<std::size_t>(2) * nvrt * nnode_fl;
    read_binary_pair(units::kUv3D, "uv3D.th", n, t, buf);
    check_history_start(t[0], t[1], "TALVEX_INIT: uv3D.th start wrong");
    for (int r = 1; r <= 2; ++r) {
      const float* v = &buf[(r - 1) * n];
      for (int j = 1; j <= nnode_fl; ++j)
        for (int k = 1; k <= nvrt; ++k, v += 2) {
          ath2(1, k, j, r, 2) = v[0];
          ath2(2, k, j, r, 2) = v[1];
        }
    }
    th_dt2(2) = t[1];
    th_time2(1, 2) = 0;
    th_time2(2, 2) = t[1];
  }
  // Three-dimensional tracer histories: per node, per level, the module's
  // tracers.  All of them share one record interval and one record counter.
  bool first = true;
  for (int i = 1; i <= ntr_modules; ++i) {
    if (ntrs(i) <= 0 || nnode_tr2(i) <= 0) continue;
    const auto n = static_cast<std::size_t>(nvrt) * nnode_tr2(i) * ntrs(i);
    read_binary_pair(68 + i, trim_right(tr_mname(i)) + "_3D.th", n, t, buf);
    check_history_start(t[0], t[1], "TALVEX_INIT: tr3D.th start wrong");
    if (first) {
      th_dt2(5) = t[1];
      first = false;
    } else if (std::abs(static_cast<double>(t[1]) - th_dt2(5)) > 1e-4) {
      abort_with("INIT: tracer models must share dt for tr3D.th:", i, th_dt2(5), t[1]);
    }
    for (int r = 1; r <= 2; ++r) {
      const float* v = &buf[(r - 1) * n];
      for (int j = 1; j <= nnode_tr2(i); ++j)
        for (int k = 1; k <= nvrt; ++k)
          for (int m = irange_tr(1, i); m <= irange_tr(2, i); ++m) ath2(m, k, j, r, 5) = *v++;
    }
  }
  irec_th = 2;
  th_time2(1, 5) = 0;
  th_time2(2, 5) = th_dt2(5);
}

}  // namespace

// --- Public routines ---------------------------------------------------------------

void read_hgrid_ll(bool tidal_functions) {
  fio::open(unit_ll, "hgrid.ll", fio::Status::Old);
  skip_line(unit_ll);  // title
  skip_line(unit_ll);  // element and node counts
  for (int i = 1; i <= np_global; ++i) {
    int inode = 0;
    double lon = 0, lat = 0;
    read_finite(unit_ll, inode, lon, lat);
    if (const int ip = held_node(i)) {
      xlon(ip) = rad(lon);
      ylat(ip) = rad(lat);
      if (!tidal_functions) continue;
      const double s = std::sin(ylat(ip)), c = std::cos(ylat(ip));
      fun_lat(0, ip) = 3 * s * s - 1;
      fun_lat(1, ip) = std::sin(2 * ylat(ip));
      fun_lat(2, ip) = c * c;
    }
  }
  fio::close(unit_ll);
  lreadll = true;
}

void read_bctides() {
  fio::open(unit_bctides, "bctides.in", fio::Status::Old);
  std::string line;
  if (!fio::read_line(unit_bctides, line, start_time_len))
    parallel_abort("TALVEX_INIT: file \"bctides.in\" is empty");
  start_time = line;

  read_tidal_potential();
  read_forcing_frequencies();

  int nope = 0;
  read_finite(unit_bctides, nope);
  if (nope != nope_global) abort_with("Inconsistent # of open bnds", nope, nope_global);
  disch_coef.deallocate();
  talvex_msgp::allocate_or_abort(disch_coef, "MAIN: allocation failure for disch_coef", 4,
                                 std::max(nope_global, 1));
  disch_coef = 0.0f;

  ntrtype1 = 0;
  nnode_tr2 = 0;
  nettype = nettype2 = nfltype = nfltype2 = nnode_et = nnode_fl = 0;
  itrtype = -99;
  lflbc = false;
  // Tracer types on a boundary line: temperature and salinity, then every
  // further module that has tracers.
  int ntrt = 2;
  for (int i = 3; i <= ntr_modules; ++i)
    if (ntrs(i) > 0) ++ntrt;
  std::vector<int> types(static_cast<std::size_t>(ntrt));

  for (int k = 1; k <= nope_global; ++k) {
    int nond = 0;
    read_finite(unit_bctides, nond, iettype(k), ifltype(k), fio::mseq(types.data(), types.size()));
    if (ifltype(k) != 0) lflbc = true;
    if (nond != nond_global(k))
      abort_with("Inconsistent # of nodes at open boundary", k, nond, nond_global(k));
    read_elevation_block(k);
    read_flow_block(k);
    read_tracer_blocks(k, types);
  }
  fio::close(unit_bctides);
}

void check_history_start(double t1, double t2, const char* message) {
  constexpr double t0_tolerance = static_cast<double>(1e-6f);
  if (std::abs(t1) > t0_tolerance || dt > t2) parallel_abort(message);
}

void start_boundary_histories() {
  if (nettype > 0) {
    fio::open(units::kElevTh, "elev.th", fio::Status::Old);
    start_text_history(units::kElevTh, nettype, 1, 1, "TALVEX_INIT: elev.th start time wrong");
  }
  if (nfltype > 0) {
    fio::open(units::kFluxTh, "flux.th", fio::Status::Old);
    start_text_history(units::kFluxTh, nfltype, 1, 2, "TALVEX_INIT: flux.th start time wrong");
  }
  for (int i = 1; i <= ntr_modules; ++i) {
    if (ntrs(i) <= 0 || ntrtype1(i) <= 0) continue;
    for (int m = irange_tr(1, i); m <= irange_tr(2, i); ++m)
      start_text_history(units::tracer_history(m), ntrtype1(i), m, 5,
                         "TALVEX_INIT: type I start time wrong");
  }

  const int nmax = std::max({nnode_et, nnode_fl, *std::max_element(nnode_tr2.begin(), nnode_tr2.end())});
  if (neta_global < nmax)
    abort_with("MAIN: Dimension overflow for ath2:", nnode_et, nnode_fl, fio::seq(nnode_tr2));

  start_binary_histories();
}

void init_boundary_conditions() {
  read_bctides();
  start_boundary_histories();
}

}  // namespace talvex
