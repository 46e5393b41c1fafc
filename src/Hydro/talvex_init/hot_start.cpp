//===-- Hydro/talvex_init/hot_start.cpp - restart from hotstart.in -*- C++ -*-===//
/// \file
/// \brief Set-up phase 16: the whole-grid hot-start file and the positioning
/// of every open input at the restart time.
///
/// Every process reads the whole of "hotstart.in" (global numbering) and
/// keeps what it holds, so the same state is read on any process count.
/// Then each time history that the step keeps reading is moved to the two
/// records that bracket the restart time, so that the step goes on as if the
/// run had not stopped; rank 0 moves its station series past the lines of
/// the earlier run.
#include "Hydro/talvex_init/hot_start.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/initial_state.h"
#include "Core/held.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Dod2i/dod2i_hotstart.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::myrank;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kHotUnit = 36;
constexpr const char* kHotFile = "hotstart.in";

// --- Layout of "hotstart.in" -------------------------------------------------

/// Sections of the file: 1 the stored time, step and stack; 2 elements;
/// 3 sides; 4 nodes; 5 depths; then, when the sediment model's state is
/// stored, 6 its shape, 7 its element records and 8 its node records.
constexpr int kSections = 5, kSedimentSections = 8;

/// Payload bytes of one record of a section (sediment sections for the
/// layout sed).
std::int64_t record_bytes(int section, const Dod2iHotLayout& sed) {
  const std::int64_t nv = nvrt, nt = ntracers;
  switch (section) {
    case 1: return 8 + 4 + 4;
    case 2: return 4 + 4 + 8 * nv * (1 + nt);
    case 3: return 4 + 4 + 8 * nv * 4;
    case 4: return 4 + 8 + 4 + 8 * nv * (2 * nt + 7);
    case 5: return 4 + 8;
    case 6: return 4 * 4;
    case 7: return 4 + 8 * static_cast<std::int64_t>(sed.per_element);
    default: return 4 + 8 * static_cast<std::int64_t>(sed.per_node);
  }
}

std::int64_t record_count(int section) {
  switch (section) {
    case 1: case 6: return 1;
    case 2: case 7: return ne_global;
    case 3: return ns_global;
    default: return np_global;
  }
}

const char* section_name(int section) {
  switch (section) {
    case 1: return "time record";
    case 2: return "element records";
    case 3: return "side records";
    case 4: return "node records";
    case 5: return "depth records";
    case 6: return "sediment shape record";
    case 7: return "sediment element records";
    default: return "sediment node records";
  }
}

/// Bytes of sections first..last, every record with its two length markers.
std::int64_t sections_bytes(int first, int last, const Dod2iHotLayout& sed) {
  std::int64_t n = 0;
  for (int s = first; s <= last; ++s) n += record_count(s) * (record_bytes(s, sed) + 8);
  return n;
}

std::string sizes_text() {
  return "ne_global, ns_global, np_global, nvrt, ntracers = " +
         fio::list_string(ne_global, ns_global, np_global, nvrt, ntracers);
}

std::string layout_text(const Dod2iHotLayout& l) {
  return fio::list_string(l.nb_class, l.nb_layer, l.per_element, l.per_node);
}

/// Whether a stored sediment shape fits the run's: the layer count matters
/// only to a layered bed (several classes); one class stores no layers.
bool same_sediment_shape(const Dod2iHotLayout& stored, const Dod2iHotLayout& run) {
  return stored.nb_class == run.nb_class && stored.per_element == run.per_element &&
         stored.per_node == run.per_node && (run.nb_class == 1 || stored.nb_layer == run.nb_layer);
}

/// The shape record of a sediment block that starts at byte `at`, read
/// straight from the file; false when no such record stands there.
bool peek_sediment_shape(std::int64_t at, Dod2iHotLayout& l) {
  std::ifstream f(kHotFile, std::ios::binary);
  std::int32_t w[6];
  if (!f.seekg(at) || !f.read(reinterpret_cast<char*>(w), sizeof w)) return false;
  if (w[0] != 16 || w[5] != 16) return false;
  l.nb_class = w[1], l.nb_layer = w[2], l.per_element = w[3], l.per_node = w[4];
  return true;
}

/// The size of the file against the layout: a shorter file is refused with
/// the record it ends in, a longer one (records of another grid, another
/// vertical grid or tracer count, or records behind the last) as a whole.
/// Behind the depths a file may hold the sediment state, whose shape must
/// be that of the sediment set-up of this run.  Returns whether it does.
bool check_file_size() {
  std::error_code ec;
  const auto have = static_cast<std::int64_t>(std::filesystem::file_size(kHotFile, ec));
  if (ec) parallel_abort(std::string("INIT: ") + "cannot take the size of " + kHotFile + ": " + ec.message());
  const Dod2iHotLayout run = dod2i_hot_layout();
  const std::int64_t base = sections_bytes(1, kSections, run);
  int last = kSections;
  std::int64_t want = base;
  if (have > base) {
    Dod2iHotLayout stored;
    if (!peek_sediment_shape(base, stored))
      parallel_abort(std::string("INIT: ") + kHotFile + " holds " + std::to_string(have) +
                     " bytes, more than the " + std::to_string(base) + " of its records for " +
                     sizes_text());
    const std::int64_t record = 1 + ne_global + ns_global + 2 * static_cast<std::int64_t>(np_global) + 1;
    if (!same_sediment_shape(stored, run) || run.nb_class < 1)
      parallel_abort(std::string("INIT: ") + kHotFile + " record " + std::to_string(record) +
                     ": the stored sediment state has classes, layers, reals per element and per "
                     "node = " + layout_text(stored) + ", the sediment set-up of dod2i.in has " +
                     layout_text(run) + " (combine_hotstart.py --no-sediment leaves it out)");
    last = kSedimentSections;
    want = sections_bytes(1, last, run);
    if (have > want)
      parallel_abort(std::string("INIT: ") + kHotFile + " holds " + std::to_string(have) +
                     " bytes, more than the " + std::to_string(want) +
                     " of its records with the sediment state for " + sizes_text());
  }
  if (have == want) return last == kSedimentSections;
  std::int64_t at = 0, record = 0;
  for (int s = 1; s <= last; ++s) {
    const std::int64_t len = record_bytes(s, run) + 8;
    const std::int64_t n = record_count(s);
    if (at + n * len > have) {
      const std::int64_t k = (have - at) / len;  // complete records of the section
      parallel_abort(std::string("INIT: ") + kHotFile + " is truncated in record " +
                     std::to_string(record + k + 1) + " (" + section_name(s) + ", " +
                     std::to_string(k + 1) + " of " + std::to_string(n) + "): " +
                     std::to_string(have) + " bytes, " + std::to_string(want) + " wanted for " +
                     sizes_text());
    }
    at += n * len;
    record += n;
  }
  return last == kSedimentSections;
}

/// One record of the file; the file's size has been checked, so a record
/// that cannot be read is malformed where it stands.
void read_hot_record(std::int64_t record, std::initializer_list<fio::Bytes> items) {
  if (!fio::read_record(kHotUnit, items))
    parallel_abort(std::string("INIT: ") + kHotFile + " ends before record " + std::to_string(record));
}

/// Checks the global number at the head of a record of a section and that
/// the section names it once.
void check_global(int g, int n, std::vector<char>& seen, std::int64_t record, const char* what) {
  if (g < 1 || g > n)
    parallel_abort(std::string("INIT: ") + kHotFile + " record " + std::to_string(record) + ": " +
                   what + " " + std::to_string(g) + " outside 1.." + std::to_string(n));
  char& s = seen[static_cast<std::size_t>(g - 1)];
  if (s)
    parallel_abort(std::string("INIT: ") + kHotFile + " record " + std::to_string(record) + ": " +
                   what + " " + std::to_string(g) + " given twice");
  s = 1;
}

// --- Positioning of the histories ------------------------------------------------

/// Reads records 0..n+1 of a rewound text history, a record being a time and
/// nslot runs of nval values; record n goes to target(1, slot), record n+1 to
/// target(2, slot); their times into times[0..1].
template <class Target>
void reposition_text(int unit, int n, int nval, int nslot, Target target, double times[2]) {
  fio::rewind(unit);
  static std::vector<double> scratch;
  scratch.resize(static_cast<std::size_t>(std::max(nval, 1)));
  const auto nv = static_cast<std::size_t>(nval);
  for (long rec = 0; rec <= static_cast<long>(n) + 1; ++rec) {
    const int r = rec == n ? 1 : rec == static_cast<long>(n) + 1 ? 2 : 0;
    fio::ListReader rd(unit);
    double tm = 0;
    rd >> tm;
    bool finite = std::isfinite(tm);
    for (int slot = 1; slot <= nslot; ++slot) {
      const auto run = fio::mseq(r ? target(r, slot) : scratch.data(), nv);
      rd >> run;
      finite = finite && all_finite(run);
    }
    if (!finite)
      refuse_not_finite(fio::unit_file(unit), "line " + std::to_string(fio::line_number(unit)));
    if (r) times[r - 1] = tm;
  }
}

/// Direct-access record `rec` of a binary history (a 4-byte time and n
/// 4-byte values) into buf.
void read_binary_record(int unit, long rec, std::size_t n, std::vector<float>& buf) {
  buf.resize(n);
  float tm = 0;
  if (!fio::read_direct(unit, rec, {fio::mbytes(tm), fio::mbytes(buf.data(), n)}))
    parallel_abort("INIT: " + fio::unit_file(unit) + " has no record " + std::to_string(rec) +
                   " for the hot start");
  if (!std::isfinite(tm)) refuse_not_finite(fio::unit_file(unit), "record " + std::to_string(rec));
  check_finite(buf.data(), n, fio::unit_file(unit), "record " + std::to_string(rec));
}

/// Opens a text input that the hot start reads from its start (left open
/// for the step), or rewinds it when it is open already.
void open_rewound(int unit, const char* file) {
  if (fio::is_open(unit))
    fio::rewind(unit);
  else
    fio::open(unit, file, fio::Status::Old);
}

void reposition_wind(double t) {
  if (nws < 1 || nws > 4) return;
  const int n = bracketing_record(t, wtiminc, "wind.th");
  wtime1 = n * wtiminc;
  wtime2 = (n + 1) * wtiminc;
  if (nws == 1) {
    open_rewound(22, "wind.th");
    double uv[2][2] = {{0, 0}, {0, 0}};
    for (long rec = 0; rec <= static_cast<long>(n) + 1; ++rec) {
      double tm = 0, u = 0, v = 0;
      read_finite(22, tm, u, v);
      const int r = rec == n ? 1 : rec == static_cast<long>(n) + 1 ? 2 : 0;
      if (r) uv[r - 1][0] = u, uv[r - 1][1] = v;
    }
    for (int i = 1; i <= npa; ++i) {
      windx1(i) = uv[0][0];
      windy1(i) = uv[0][1];
      windx2(i) = uv[1][0];
      windy2(i) = uv[1][1];
    }
  } else if (nws == 4) {
    open_rewound(22, "wind.th");
    const auto ng = static_cast<std::size_t>(np_global);
    static std::vector<double> rec_buf;
    rec_buf.resize(3 * ng);
    for (long rec = 0; rec <= static_cast<long>(n) + 1; ++rec) {
      double tm = 0;
      read_finite(22, tm, fio::mseq(rec_buf.data(), 3 * ng));
      const int r = rec == n ? 1 : rec == static_cast<long>(n) + 1 ? 2 : 0;
      if (!r) continue;
      FArray1<double>& wx = r == 1 ? windx1 : windx2;
      FArray1<double>& wy = r == 1 ? windy1 : windy2;
      FArray1<double>& p = r == 1 ? pr1 : pr2;
      for (int g = 1; g <= np_global; ++g) {
        const int l = held_index(ipgl(g));
        if (!l) continue;
        const auto k = static_cast<std::size_t>(g - 1);
        wx(l) = rec_buf[k];
        wy(l) = rec_buf[ng + k];
        p(l) = rec_buf[2 * ng + k];
      }
    }
  }
}

void reposition_heat_flux(int iths) {
  if (nws != 3) return;
  // One line per step behind a first line: skip that line and iths more,
  // then read the line of the restart.
  open_rewound(23, "sflux.th");
  std::string line;
  for (long i = 1; i <= static_cast<long>(iths) + 1; ++i)
    if (!fio::read_line(23, line))
      parallel_abort("INIT: " + fio::unit_file(23) + " ends at line " + std::to_string(i) +
                     ", before the line of the restart step " + std::to_string(iths));
  double tm = 0;
  read_finite(23, tm, fluxsu00, srad00);
}

void reposition_nudging(double t) {
  for (int k = 1; k <= ntr_modules; ++k) {
    if (ntrs(k) <= 0 || inu_tr(k) != 2) continue;
    const int unit = units::nudging(k);
    const double qd = t / step_nu_tr + 1;
    if (!(qd < INT_MAX - 1))
      abort_with("INIT: hot start too far into " + fio::unit_file(unit) + ":", t, step_nu_tr);
    const int q = static_cast<int>(qd);
    fio::rewind(unit);
    const int i1 = irange_tr(1, k), nt = ntrs(k);
    const auto nrec = static_cast<std::size_t>(nt) * static_cast<std::size_t>(nvrt);
    static std::vector<float> buf;
    buf.resize(nrec);
    long record = 0;
    for (int snap = 1; snap <= q + 1; ++snap) {
      float tm = 0;
      if (!fio::read_record(unit, {fio::mbytes(tm)}))
        parallel_abort("INIT: " + fio::unit_file(unit) + " ends before record " +
                       std::to_string(record + 1) + " (time of snapshot " + std::to_string(snap) + ")");
      ++record;
      check_finite(&tm, 1, fio::unit_file(unit), "record " + std::to_string(record));
      FArray3<float>* dst = snap == q ? &trnd_nu1 : snap == q + 1 ? &trnd_nu2 : nullptr;
      for (int g = 1; g <= np_global; ++g) {
        if (!fio::read_record(unit, {fio::mbytes(buf.data(), nrec)}))
          parallel_abort("INIT: " + fio::unit_file(unit) + " ends before record " +
                         std::to_string(record + 1) + " (node " + std::to_string(g) +
                         " of snapshot " + std::to_string(snap) + ")");
        ++record;
        check_finite(buf.data(), nrec, fio::unit_file(unit), "record " + std::to_string(record));
        const int l = dst ? held_index(ipgl(g)) : 0;
        if (!l) continue;
        const float* v = buf.data();
        for (int lev = 1; lev <= nvrt; ++lev)
          for (int m = 0; m < nt; ++m) (*dst)(i1 + m, lev, l) = *v++;
      }
    }
    time_nu_tr = q * step_nu_tr;
  }
}

void reposition_boundary_text(double t) {
  double tm[2];
  if (nettype > 0) {
    const int n = bracketing_record(t, th_dt(1, 1), "elev.th");
    reposition_text(units::kElevTh, n, nettype, 1, [](int r, int) { return &ath(1, 1, r, 1); }, tm);
    th_time(1, 1, 1) = tm[0];
    th_time(1, 2, 1) = tm[1];
  }
  if (nfltype > 0) {
    const int n = bracketing_record(t, th_dt(1, 2), "flux.th");
    reposition_text(units::kFluxTh, n, nfltype, 1, [](int r, int) { return &ath(1, 1, r, 2); }, tm);
    th_time(1, 1, 2) = tm[0];
    th_time(1, 2, 2) = tm[1];
  }
  for (int k = 1; k <= ntr_modules; ++k) {
    if (ntrs(k) <= 0 || ntrtype1(k) <= 0) continue;
    for (int m = irange_tr(1, k); m <= irange_tr(2, k); ++m) {
      const int unit = units::tracer_history(m);
      const int n = bracketing_record(t, th_dt(m, 5), fio::unit_file(unit).c_str());
      reposition_text(unit, n, ntrtype1(k), 1, [m](int r, int) { return &ath(1, m, r, 5); }, tm);
      th_time(m, 1, 5) = tm[0];
      th_time(m, 2, 5) = tm[1];
    }
  }
}

void reposition_boundary_binary(double t) {
  static std::vector<float> buf;
  if (nettype2 > 0) {
    const int n = bracketing_record(t, th_dt2(1), "elev2D.th");
    for (int r = 1; r <= 2; ++r) {
      read_binary_record(units::kElev2D, n + r, static_cast<std::size_t>(nnode_et), buf);
      for (int j = 1; j <= nnode_et; ++j) ath2(1, 1, j, r, 1) = buf[static_cast<std::size_t>(j - 1)];
    }
    th_time2(1, 1) = n * th_dt2(1);
    th_time2(2, 1) = th_dt2(1) + n * th_dt2(1);
    irec_th(1) = n + 2;
  }
  if (nfltype2 > 0) {
    const int n = bracketing_record(t, th_dt2(2), "uv3D.th");
    const auto nv = static_cast<std::size_t>(2) * nvrt * nnode_fl;
    for (int r = 1; r <= 2; ++r) {
      read_binary_record(units::kUv3D, n + r, nv, buf);
      const float* v = buf.data();
      for (int j = 1; j <= nnode_fl; ++j)
        for (int k = 1; k <= nvrt; ++k, v += 2) {
          ath2(1, k, j, r, 2) = v[0];
          ath2(2, k, j, r, 2) = v[1];
        }
    }
    th_time2(1, 2) = n * th_dt2(2);
    th_time2(2, 2) = th_dt2(2) + n * th_dt2(2);
    irec_th(2) = n + 2;
  }
  for (int i = 1; i <= ntr_modules; ++i) {
    if (ntrs(i) <= 0 || nnode_tr2(i) <= 0) continue;
    const int unit = 68 + i;
    const int n = bracketing_record(t, th_dt2(5), fio::unit_file(unit).c_str());
    const auto nv = static_cast<std::size_t>(nvrt) * nnode_tr2(i) * ntrs(i);
    for (int r = 1; r <= 2; ++r) {
      read_binary_record(unit, n + r, nv, buf);
      const float* v = buf.data();
      for (int j = 1; j <= nnode_tr2(i); ++j)
        for (int k = 1; k <= nvrt; ++k)
          for (int m = irange_tr(1, i); m <= irange_tr(2, i); ++m) ath2(m, k, j, r, 5) = *v++;
    }
    th_time2(1, 5) = n * th_dt2(5);
    th_time2(2, 5) = th_dt2(5) + n * th_dt2(5);
    irec_th(5) = n + 2;
  }
}

void reposition_sources(double t) {
  if (if_source != 1) return;
  double tm[2];
  if (nsources > 0) {
    int n = bracketing_record(t, th_dt3(1), "vsource.th");
    reposition_text(units::kVsource, n, nsources, 1,
                    [](int r, int) { return &ath3(1, 1, r, 1); }, tm);
    th_time3(1, 1) = tm[0];
    th_time3(2, 1) = tm[1];
    n = bracketing_record(t, th_dt3(3), "msource.th");
    reposition_text(units::kMsource, n, nsources, ntracers,
                    [](int r, int m) { return &ath3(1, m, r, 3); }, tm);
    th_time3(1, 3) = tm[0];
    th_time3(2, 3) = tm[1];
  }
  if (nsinks > 0) {
    const int n = bracketing_record(t, th_dt3(2), "vsink.th");
    reposition_text(units::kVsink, n, nsinks, 1, [](int r, int) { return &ath3(1, 1, r, 2); }, tm);
    th_time3(1, 2) = tm[0];
    th_time3(2, 2) = tm[1];
  }
}

}  // namespace

std::int64_t hotstart_file_bytes() { return sections_bytes(1, kSections, Dod2iHotLayout{}); }

void read_hotstart_file(double& t, int& iths, int& stack) {
  fio::open(kHotUnit, kHotFile, fio::Status::Old, fio::Form::Unformatted);
  const bool has_sediment = check_file_size();

  std::int64_t record = 1;
  read_hot_record(record, {fio::mbytes(t), fio::mbytes(iths), fio::mbytes(stack)});
  check_finite(&t, 1, kHotFile, "record 1");
  if (ihot == 2 && (!std::isfinite(t) || t < 0 || iths < 0 || stack < 1))
    abort_with(std::string("INIT: ") + kHotFile +
                   " record 1: cannot continue from time, step, stack =",
               t, iths, stack);
  if (ihot == 2) {
    // The clock of a continued run is the step count times dt: a stored
    // time off that clock (dt changed between the runs) would move the time
    // back or forward against every history.
    if (std::abs(t - static_cast<double>(iths) * dt) > 1e-6 * dt)
      abort_with(std::string("INIT: ") + kHotFile +
                     " record 1: the stored time is not the stored step times dt of param.in "
                     "(time, step, dt):",
                 t, iths, dt);
    // The stack of the stored step is opened anew: a step inside a stack
    // would lose the stack's earlier records.
    if (iths % ihfskip != 0)
      abort_with(std::string("INIT: ") + kHotFile +
                     " record 1: the stored step is not a multiple of ihfskip in param.in, so the "
                     "earlier records of its stack would be lost (step, ihfskip):",
                 iths, ihfskip);
  }

  const auto nv = static_cast<std::size_t>(nvrt), nt = static_cast<std::size_t>(ntracers);
  std::vector<double> buf(nv * std::max({2 * nt + 7, nt + 1, std::size_t{4}}));
  std::vector<char> seen;
  int g = 0, flag = 0;
  double value = 0;

  // Elements: dry flag; per level the vertical velocity, then the tracers.
  seen.assign(static_cast<std::size_t>(ne_global), 0);
  const std::size_t ne_vals = nv * (1 + nt);
  for (int i = 1; i <= ne_global; ++i) {
    read_hot_record(++record, {fio::mbytes(g), fio::mbytes(flag), fio::mbytes(buf.data(), ne_vals)});
    check_finite(buf.data(), ne_vals, kHotFile, "record " + std::to_string(record));
    check_global(g, ne_global, seen, record, "element");
    const int l = held_index(iegl(g));
    if (!l) continue;
    idry_e(l) = flag;
    const double* v = buf.data();
    for (int k = 1; k <= nvrt; ++k) {
      we(k, l) = *v++;
      for (int m = 1; m <= ntracers; ++m) tr_el(m, k, l) = *v++;
    }
  }

  // Sides: dry flag; per level su2, sv2 and two values not used.
  seen.assign(static_cast<std::size_t>(ns_global), 0);
  const std::size_t ns_vals = nv * 4;
  for (int i = 1; i <= ns_global; ++i) {
    read_hot_record(++record, {fio::mbytes(g), fio::mbytes(flag), fio::mbytes(buf.data(), ns_vals)});
    check_finite(buf.data(), ns_vals, kHotFile, "record " + std::to_string(record));
    check_global(g, ns_global, seen, record, "side");
    const int l = held_index(isgl(g));
    if (!l) continue;
    idry_s(l) = flag;
    for (int k = 1; k <= nvrt; ++k) {
      su2(k, l) = buf[4 * static_cast<std::size_t>(k - 1)];
      sv2(k, l) = buf[4 * static_cast<std::size_t>(k - 1) + 1];
    }
  }

  // Nodes: elevation, dry flag; per level the tracers, their initial values
  // and the seven turbulence and pressure values.
  seen.assign(static_cast<std::size_t>(np_global), 0);
  const std::size_t np_vals = nv * (2 * nt + 7);
  for (int i = 1; i <= np_global; ++i) {
    read_hot_record(++record, {fio::mbytes(g), fio::mbytes(value), fio::mbytes(flag),
                               fio::mbytes(buf.data(), np_vals)});
    check_finite(&value, 1, kHotFile, "record " + std::to_string(record));
    check_finite(buf.data(), np_vals, kHotFile, "record " + std::to_string(record));
    check_global(g, np_global, seen, record, "node");
    const int l = held_index(ipgl(g));
    if (!l) continue;
    eta2(l) = value;
    idry(l) = flag;
    const double* v = buf.data();
    for (int k = 1; k <= nvrt; ++k) {
      for (int m = 1; m <= ntracers; ++m) tr_nd(m, k, l) = *v++;
      for (int m = 1; m <= ntracers; ++m) tr_nd0(m, k, l) = *v++;
      q2(k, l) = *v++;
      xl(k, l) = *v++;
      dfv(k, l) = *v++;
      dfh(k, l) = *v++;
      dfq1(k, l) = *v++;
      dfq2(k, l) = *v++;
      qnon(k, l) = *v++;
    }
  }

  // Depths.
  seen.assign(static_cast<std::size_t>(np_global), 0);
  for (int i = 1; i <= np_global; ++i) {
    read_hot_record(++record, {fio::mbytes(g), fio::mbytes(value)});
    check_finite(&value, 1, kHotFile, "record " + std::to_string(record));
    check_global(g, np_global, seen, record, "node");
    const int l = held_index(ipgl(g));
    if (l) dp(l) = value;
  }

  // The sediment state carried from step to step, when stored: its shape
  // (checked with the size), then element and node records.
  if (has_sediment) {
    const Dod2iHotLayout sed = dod2i_hot_layout();
    std::int32_t shape[4];
    read_hot_record(++record, {fio::mbytes(shape, 4)});
    const auto pe = static_cast<std::size_t>(sed.per_element);
    const auto pn = static_cast<std::size_t>(sed.per_node);
    buf.resize(std::max({buf.size(), pe, pn}));
    seen.assign(static_cast<std::size_t>(ne_global), 0);
    for (int i = 1; i <= ne_global; ++i) {
      read_hot_record(++record, {fio::mbytes(g), fio::mbytes(buf.data(), pe)});
      check_finite(buf.data(), pe, kHotFile, "record " + std::to_string(record));
      check_global(g, ne_global, seen, record, "element");
      const int l = held_index(iegl(g));
      if (l) dod2i_hot_set_element(l, buf.data());
    }
    seen.assign(static_cast<std::size_t>(np_global), 0);
    for (int i = 1; i <= np_global; ++i) {
      read_hot_record(++record, {fio::mbytes(g), fio::mbytes(buf.data(), pn)});
      check_finite(buf.data(), pn, kHotFile, "record " + std::to_string(record));
      check_global(g, np_global, seen, record, "node");
      const int l = held_index(ipgl(g));
      if (l) dod2i_hot_set_node(l, buf.data());
    }
  } else if (dod2i_hot_state_on() && myrank == 0) {
    // A file made without it (by an earlier version, from another source, or
    // by a run whose sediment model carried nothing): the sediment model
    // goes on from the values its set-up gave.
    fio::write_list(16, std::string(kHotFile) +
                            " holds no sediment state: the sediment model starts from its set-up values");
  }
  fio::close(kHotUnit);
}

int bracketing_record(double t, double interval, const char* file) {
  const double n = t / interval;
  if (!(n >= 0 && n < INT_MAX - 2))
    abort_with(std::string("INIT: cannot position ") + file + " at the restart time:", t, interval);
  return static_cast<int>(n);
}

void reposition_inputs(double t, int iths) {
  reposition_wind(t);
  reposition_heat_flux(iths);
  reposition_nudging(t);
  reposition_boundary_text(t);
  reposition_boundary_binary(t);
  reposition_sources(t);
}

void position_station_series(int iths) {
  if (myrank != 0 || iout_sta == 0) return;
  // A record of the series holds the time and 6000 values on its first line
  // and 6000 more on each further line (the format's reversion).
  const int lines_per_record = 1 + (std::max(nout_sta - 6000, 0) + 5999) / 6000;
  std::string line;
  for (int j = 1; j <= nvar_sta; ++j) {
    const int unit = units::station_series(j);
    fio::rewind(unit);
    if (iof_sta(j) != 1 || nspool_sta <= 0) continue;
    const long want = static_cast<long>(iths / nspool_sta) * lines_per_record;
    for (long i = 1; i <= want; ++i)
      if (!fio::read_line(unit, line))
        parallel_abort("INIT: " + fio::unit_file(unit) + " holds " + std::to_string(i - 1) +
                       " lines, fewer than the " + std::to_string(want) + " of steps 1.." +
                       std::to_string(iths));
  }
}

void init_hot_start(int& iths) {
  double t = 0;
  int stack = 1;
  read_hotstart_file(t, iths, stack);
  ifile = stack;

  if (itur == 3) {
    for (int i = 1; i <= npa; ++i)
      for (int k = 1; k <= nvrt; ++k) {
        q2(k, i) = std::max(q2(k, i), q2min);
        xl(k, i) = std::max(xl(k, i), xlmin2(i));
      }
  }
  if (ihot == 1) {
    t = 0;
    iths = 0;
  }
  if (myrank == 0) fio::write_list(16, "hot start at time=", t, iths, " ; stack #=", ifile);

  reposition_inputs(t, iths);
  position_station_series(iths);
}

}  // namespace talvex
