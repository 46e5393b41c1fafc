//===-- Hydro/talvex_step/history_values.cpp - boundary and source histories -*- C++ -*-===//
/// \file
/// \brief Phase 6 of the step: every boundary, source and sink time history
/// is brought forward to the model time and interpolated into the boundary
/// values (eth, qthcon, trth, uthnd, vthnd) and the element sources
/// (vsource, msource).
///
/// Each history holds a pair of records, the earlier in slot 1 and the later
/// in slot 2, with the layouts that set-up reads the first two records in
/// (Hydro/talvex_init/boundary_conditions.cpp, sources_sinks.cpp).  A pair
/// moves on by at most one record per step, when the time passes its later
/// record.  Every process reads every file to the same position, so the
/// values by global boundary agree everywhere and need no exchange.
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/boundary.h"
#include "Core/glbl/sources_stations.h"
#include "Core/glbl/state.h"
#include "Core/glbl/step.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_step/phases.h"
#include "Hydro/talvex_step/workspace.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

/// Lower and upper bounds of the interpolation fraction of a pair.
constexpr double rat_low = -1e-10;
constexpr double rat_high = 1.0000000001;

/// Record number (from 1) of a record at time t of a history of interval dt.
long record_number(double t, double dt) {
  return dt > 0 ? std::lround(t / dt) + 1 : 0;
}

/// Ends the run for a text history whose next record cannot be read: the
/// file ended before the run, or a value of the record is malformed.
[[noreturn]] void unreadable_record(int unit, long rec, fio::ReadStatus st) {
  parallel_abort("STEP: " + std::string(st == fio::ReadStatus::End ? "end of file" : "bad value") +
                 " in record " + std::to_string(rec) + " of \"" + fio::unit_file(unit) +
                 "\", line " + std::to_string(fio::line_number(unit)));
}

/// Reads one text record: its time (read and not used), then the runs of
/// values in `runs` (each a pointer and a count), over as many lines as they
/// take; the rest of its last line is ignored.
void read_text_record(int unit, long rec, std::initializer_list<std::pair<double*, int>> runs) {
  fio::ListReader r(unit, true);
  double t = 0;
  r >> t;
  bool finite = std::isfinite(t);
  for (const auto& [p, n] : runs) {
    r >> fio::mseq(p, static_cast<std::size_t>(n));
    finite = finite && all_finite(fio::mseq(p, static_cast<std::size_t>(n)));
  }
  if (r.status() != fio::ReadStatus::Ok) unreadable_record(unit, rec, r.status());
  if (!finite)
    refuse_not_finite(fio::unit_file(unit), "record " + std::to_string(rec) + ", line " +
                                                std::to_string(fio::line_number(unit)));
}

/// The fraction of the time between the two records of a pair; outside
/// [-1e-10, 1.0000000001] the run ends with `message` and the values.
double pair_fraction(double time, double t1, double t2, double interval, const char* message) {
  const double rat = (time - t1) / interval;
  if (rat < rat_low || rat > rat_high) abort_with(message, rat, time, t1, t2);
  return rat;
}

/// Pair rule on a text boundary history (ath(.,m,.,kind), th_time(m,.,kind),
/// th_dt(m,kind)) of n values per record.  Returns the fraction.
double advance_text_boundary(int unit, int n, int m, int kind, double time, const char* message) {
  if (time > th_time(m, 2, kind)) {
    for (int v = 1; v <= n; ++v) ath(v, m, 1, kind) = ath(v, m, 2, kind);
    th_time(m, 1, kind) = th_time(m, 2, kind);
    th_time(m, 2, kind) += th_dt(m, kind);
    read_text_record(unit, record_number(th_time(m, 2, kind), th_dt(m, kind)),
                     {{&ath(1, m, 2, kind), n}});
  }
  return pair_fraction(time, th_time(m, 1, kind), th_time(m, 2, kind), th_dt(m, kind), message);
}

/// Step 1 of the pair rule on a source history (ath3(.,.,.,kind),
/// th_time3(.,kind), th_dt3(kind)) of n values for each of nslot slots.
void advance_source(int unit, int n, int nslot, int kind, double time) {
  if (!(time > th_time3(2, kind))) return;
  for (int m = 1; m <= nslot; ++m)
    for (int v = 1; v <= n; ++v) ath3(v, m, 1, kind) = ath3(v, m, 2, kind);
  th_time3(1, kind) = th_time3(2, kind);
  th_time3(2, kind) += th_dt3(kind);
  fio::ListReader r(unit, true);
  double t = 0;
  r >> t;
  bool finite = std::isfinite(t);
  for (int m = 1; m <= nslot; ++m) {
    const auto run = fio::mseq(&ath3(1, m, 2, kind), static_cast<std::size_t>(n));
    r >> run;
    finite = finite && all_finite(run);
  }
  const long rec = record_number(th_time3(2, kind), th_dt3(kind));
  if (r.status() != fio::ReadStatus::Ok) unreadable_record(unit, rec, r.status());
  if (!finite)
    refuse_not_finite(fio::unit_file(unit), "record " + std::to_string(rec) + ", line " +
                                                std::to_string(fio::line_number(unit)));
}

/// Reads record `rec` of a direct-access history (a time, then n 4-byte
/// reals) into buf; a record beyond the end of the file ends the run.
void read_binary_record(int unit, long rec, std::size_t n, std::vector<float>& buf) {
  buf.resize(n);
  float t = 0;
  if (!fio::read_direct(unit, rec, {fio::mbytes(t), fio::mbytes(buf.data(), n)}))
    parallel_abort("STEP: \"" + fio::unit_file(unit) + "\" ends before record " +
                   std::to_string(rec));
  if (!std::isfinite(t)) refuse_not_finite(fio::unit_file(unit), "record " + std::to_string(rec));
  check_finite(buf.data(), n, fio::unit_file(unit), "record " + std::to_string(rec));
}

// --- The families of histories ---------------------------------------------

void text_boundary_values(double time) {
  if (nettype >= 1) {
    const double rat = advance_text_boundary(units::kElevTh, nettype, 1, 1, time,
                                             "STEP: rat out in elev.th:");
    int c = 0;
    for (int j = 1; j <= nope_global; ++j) {
      if (iettype(j) != 1) continue;
      if (++c > nettype) parallel_abort("Wrong counting 1");
      eth(1, j) = (1 - rat) * ath(c, 1, 1, 1) + rat * ath(c, 1, 2, 1);
    }
  }
  if (nfltype >= 1) {
    const double rat = advance_text_boundary(units::kFluxTh, nfltype, 1, 2, time,
                                             "STEP: rat out in flux.th:");
    int c = 0;
    for (int j = 1; j <= nope_global; ++j) {
      if (ifltype(j) != 1) continue;
      if (++c > nfltype) parallel_abort("Wrong counting 2");
      qthcon(j) = (1 - rat) * ath(c, 1, 1, 2) + rat * ath(c, 1, 2, 2);
    }
  }
  for (int k = 1; k <= ntr_modules; ++k) {
    if (ntrs(k) < 1 || ntrtype1(k) < 1) continue;
    for (int i = irange_tr(1, k); i <= irange_tr(2, k); ++i) {
      const double rat =
          advance_text_boundary(units::tracer_history(i), ntrtype1(k), i, 5, time,
                                "STEP: rat out in htr_.th:");
      int c = 0;
      for (int j = 1; j <= nope_global; ++j) {
        if (itrtype(k, j) != 1) continue;
        if (++c > ntrtype1(k)) parallel_abort("Wrong counting 5");
        trth(i, 1, 1, j) = (1 - rat) * ath(c, i, 1, 5) + rat * ath(c, i, 2, 5);
      }
    }
  }
}

void elevation_per_node(double time) {
  std::vector<float>& record_buf = step_workspace().history.record_buf;
  if (time > th_time2(2, 1)) {
    const auto n = static_cast<std::size_t>(nnode_et);
    for (int c = 1; c <= nnode_et; ++c) ath2(1, 1, c, 1, 1) = ath2(1, 1, c, 2, 1);
    ++irec_th(1);
    read_binary_record(units::kElev2D, irec_th(1), n, record_buf);
    for (int c = 1; c <= nnode_et; ++c) ath2(1, 1, c, 2, 1) = record_buf[c - 1];
    th_time2(1, 1) = th_time2(2, 1);
    th_time2(2, 1) += th_dt2(1);
  }
  const double rat = pair_fraction(time, th_time2(1, 1), th_time2(2, 1), th_dt2(1),
                                   "STEP: rat out in elev2D.th:");
  int nb = 0, c = 0;
  for (int j = 1; j <= nope_global; ++j) {
    if (iettype(j) < 4) continue;
    if (++nb > nettype2) parallel_abort("Wrong counting 7");
    for (int m = 1; m <= nond_global(j); ++m) {
      if (++c > nnode_et) parallel_abort("Wrong counting nodes");
      eth(m, j) = (1 - rat) * ath2(1, 1, c, 1, 1) + rat * ath2(1, 1, c, 2, 1);
    }
  }
}

void velocity_per_node(double time) {
  std::vector<float>& record_buf = step_workspace().history.record_buf;
  if (time > th_time2(2, 2)) {
    const auto n = static_cast<std::size_t>(2) * nvrt * nnode_fl;
    for (int c = 1; c <= nnode_fl; ++c)
      for (int l = 1; l <= nvrt; ++l)
        for (int v = 1; v <= 2; ++v) ath2(v, l, c, 1, 2) = ath2(v, l, c, 2, 2);
    ++irec_th(2);
    read_binary_record(units::kUv3D, irec_th(2), n, record_buf);
    const float* p = record_buf.data();
    for (int c = 1; c <= nnode_fl; ++c)
      for (int l = 1; l <= nvrt; ++l, p += 2) {
        ath2(1, l, c, 2, 2) = p[0];
        ath2(2, l, c, 2, 2) = p[1];
      }
    th_time2(1, 2) = th_time2(2, 2);
    th_time2(2, 2) += th_dt2(2);
  }
  const double rat = pair_fraction(time, th_time2(1, 2), th_time2(2, 2), th_dt2(2),
                                   "STEP: rat out in uv3D.th:");
  int nb = 0, c = 0;
  for (int j = 1; j <= nope_global; ++j) {
    if (std::abs(ifltype(j)) < 4) continue;
    if (++nb > nfltype2) parallel_abort("Wrong counting 6");
    for (int m = 1; m <= nond_global(j); ++m) {
      if (++c > nnode_fl) parallel_abort("Wrong counting vel");
      for (int l = 1; l <= nvrt; ++l) {
        uthnd(l, m, j) = (1 - rat) * ath2(1, l, c, 1, 2) + rat * ath2(1, l, c, 2, 2);
        vthnd(l, m, j) = (1 - rat) * ath2(2, l, c, 1, 2) + rat * ath2(2, l, c, 2, 2);
      }
    }
  }
}

void tracers_per_node(double time) {
  std::vector<float>& record_buf = step_workspace().history.record_buf;
  bool any = false;
  for (int k = 1; k <= ntr_modules; ++k) any = any || (ntrs(k) >= 1 && nnode_tr2(k) >= 1);
  if (!any) return;

  if (time > th_time2(2, 5)) {
    for (int k = 1; k <= ntr_modules; ++k) {
      if (ntrs(k) < 1 || nnode_tr2(k) < 1) continue;
      const int i1 = irange_tr(1, k), i2 = irange_tr(2, k);
      for (int c = 1; c <= nnode_tr2(k); ++c)
        for (int l = 1; l <= nvrt; ++l)
          for (int i = i1; i <= i2; ++i) ath2(i, l, c, 1, 5) = ath2(i, l, c, 2, 5);
      const auto n = static_cast<std::size_t>(nvrt) * nnode_tr2(k) * ntrs(k);
      read_binary_record(68 + k, irec_th(5) + 1, n, record_buf);
      const float* p = record_buf.data();
      for (int c = 1; c <= nnode_tr2(k); ++c)
        for (int l = 1; l <= nvrt; ++l)
          for (int i = i1; i <= i2; ++i) ath2(i, l, c, 2, 5) = *p++;
    }
    ++irec_th(5);
    th_time2(1, 5) = th_time2(2, 5);
    th_time2(2, 5) += th_dt2(5);
  }
  for (int k = 1; k <= ntr_modules; ++k) {
    if (ntrs(k) < 1 || nnode_tr2(k) < 1) continue;
    const double rat = pair_fraction(time, th_time2(1, 5), th_time2(2, 5), th_dt2(5),
                                     "STEP: rat out in tr3D.th:");
    int c = 0;
    for (int j = 1; j <= nope_global; ++j) {
      if (itrtype(k, j) != 4) continue;
      for (int m = 1; m <= nond_global(j); ++m) {
        if (++c > nnode_tr2(k)) parallel_abort("Wrong counting tr");
        for (int l = 1; l <= nvrt; ++l)
          for (int i = irange_tr(1, k); i <= irange_tr(2, k); ++i)
            trth(i, l, m, j) = (1 - rat) * ath2(i, l, c, 1, 5) + rat * ath2(i, l, c, 2, 5);
      }
    }
  }
}

void sources_and_sinks(int it, double time) {
  std::vector<int>& sources_in_element = step_workspace().history.sources_in_element;
  std::vector<int>& own_in_element = step_workspace().history.own_in_element;
  for (int e = 1; e <= nea; ++e) vsource(e) = 0;
  if (if_source != 1) return;
  msource = 0;

  if (nsources >= 1) {
    advance_source(units::kVsource, nsources, 1, 1, time);
    advance_source(units::kMsource, nsources, ntracers, 3, time);
    const double rat = pair_fraction(time, th_time3(1, 1), th_time3(2, 1), th_dt3(1),
                                     "STEP: rat out in vsource.th:");
    // Sources that share an element add their volumes; their
    // concentrations mix by volume (below).
    sources_in_element.assign(static_cast<std::size_t>(nea) + 1, 0);
    for (int i = 1; i <= nsources; ++i) {
      const double v1 = ath3(i, 1, 1, 1), v2 = ath3(i, 1, 2, 1);
      if (v1 < 0 || v2 < 0) abort_with("STEP: wrong vsource", it, i, v1, v2);
      if (const int e = held_elem(ieg_source(i))) {
        vsource(e) += ((1 - rat) * v1 + rat * v2) * ramp_ss;
        ++sources_in_element[static_cast<std::size_t>(e)];
      }
    }
    const double ratm = pair_fraction(time, th_time3(1, 3), th_time3(2, 3), th_dt3(3),
                                      "STEP: rat out in msource.th:");
    for (int t = 1; t <= ntracers; ++t) {
      own_in_element.assign(static_cast<std::size_t>(nea) + 1, 0);
      for (int i = 1; i <= nsources; ++i) {
        const int e = held_elem(ieg_source(i));
        if (!e) continue;
        const double c = (1 - ratm) * ath3(i, t, 1, 3) + ratm * ath3(i, t, 2, 3);
        if (sources_in_element[static_cast<std::size_t>(e)] == 1) {
          msource(t, e) = c;
          continue;
        }
        // Several sources in one element: the volume-weighted mean of their
        // concentrations, where a source of ambient water (-9999) brings the
        // element's bottom-prism value at the start of the step (also when
        // the element is dry now: it may be wet when the tracers move).
        const double v = ((1 - rat) * ath3(i, 1, 1, 1) + rat * ath3(i, 1, 2, 1)) * ramp_ss;
        double ci = 0;
        if (c > -99) {
          ci = c;
          ++own_in_element[static_cast<std::size_t>(e)];
        } else if (kbe(e) < nvrt) {
          ci = tr_el(t, kbe(e) + 1, e);
        }
        msource(t, e) += v * ci;
      }
      // Sources that all bring ambient water leave the prism as it is, as
      // one such source does.
      for (int e = 1; e <= nea; ++e) {
        if (sources_in_element[static_cast<std::size_t>(e)] < 2) continue;
        msource(t, e) = own_in_element[static_cast<std::size_t>(e)] > 0 && vsource(e) > 0
                            ? msource(t, e) / vsource(e)
                            : -9999.0;
      }
    }
  }

  if (nsinks >= 1) {
    advance_source(units::kVsink, nsinks, 1, 2, time);
    const double rat = pair_fraction(time, th_time3(1, 2), th_time3(2, 2), th_dt3(2),
                                     "STEP: rat out in vsink.th:");
    for (int i = 1; i <= nsinks; ++i) {
      const double v1 = ath3(i, 1, 1, 2), v2 = ath3(i, 1, 2, 2);
      if (v1 > 0 || v2 > 0) abort_with("STEP: wrong vsink", it, i, v1, v2);
      if (const int e = held_elem(ieg_sink(i)))
        vsource(e) += ((1 - rat) * v1 + rat * v2) * ramp_ss;
    }
  }
}

}  // namespace

void step_history_values(int it) {
  const double time = time_stamp;
  text_boundary_values(time);
  if (nettype2 >= 1) elevation_per_node(time);
  if (nfltype2 >= 1) velocity_per_node(time);
  tracers_per_node(time);
  sources_and_sinks(it, time);
}

}  // namespace talvex
