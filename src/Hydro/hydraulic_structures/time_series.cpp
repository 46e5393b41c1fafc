//===-- Hydro/hydraulic_structures/time_series.cpp - structure series -*- C++ -*-===//
/// \file
/// \brief The time series that open, close and reset structures during the
/// run: one text file per structure, one record per line in ascending time,
/// each record in force from its time until the next (a step function).
///
/// A series file stays open for the run on unit 3000 + structure index and
/// is read only by the processes that need the structure's settings.
#include <cmath>
#include <memory>
#include <string>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/hydraulic_structures.h"
#include "Hydro/io_subs.h"

namespace talvex {

using namespace hydraulic_structures;

namespace {

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

/// Values of one record after its time and open flag into s (and its
/// culvert for a weir with culvert); `file` and `where` name the record in
/// the messages of its checks.
void read_values(fio::ListReader& r, hydraulic_structure& s, int k, const std::string& file,
                 const std::string& where) {
  switch (s.struct_type) {
    case kTransfer:
      r >> s.flow;
      break;
    case kOrifice:
    case kRadial:
    case kRadialRelheight:
      r >> s.nduplicate >> s.fwd_fraction >> s.rev_fraction >> s.elev >> s.width >> s.height;
      break;
    case kWeir:
    case kCulvert:
      r >> s.nduplicate >> s.fwd_fraction >> s.rev_fraction >> s.elev >> s.width;
      break;
    case kWeirCulvert: {
      hydraulic_structure& c = *s.culvert;
      r >> s.nduplicate >> s.fwd_fraction >> s.rev_fraction >> s.elev >> s.width;
      r >> c.nduplicate >> c.fwd_fraction >> c.rev_fraction >> c.elev >> c.width;
      break;
    }
    default:
      talvex_msgp::abort_with("Structure type code not recognized for hydraulic structure ",
                              structures(k).name);
  }
  const hydraulic_structure* parts[] = {&s, s.culvert.get()};
  for (const hydraulic_structure* p : parts)
    if (p && !all_finite(p->flow, p->fwd_fraction, p->rev_fraction, p->elev, p->width, p->height))
      refuse_not_finite(file, where);
  check_structure_values(s, " (file \"" + file + "\", " + where + ")");
}

void read_record(int unit, hydraulic_structure& s, int k) {
  double t = 0;
  int flag = 0;
  fio::ListReader r(unit);
  r >> t >> flag;
  read_values(r, s, k, fio::unit_file(unit), "line " + std::to_string(fio::line_number(unit)));
  s.enabled = flag != 0 ? 1 : 0;
}

/// Reads the whole series of structure k once at set-up: every record's
/// time is finite and not below the one before, and its values pass the checks
/// of "hydraulics.in", so a bad record ends the run before the first step.
void check_series(int unit, int k) {
  const hydraulic_structure& s = structures(k);
  hydraulic_structure probe;
  probe.name = s.name;
  probe.struct_type = s.struct_type;
  if (s.struct_type == kWeirCulvert) probe.culvert = std::make_unique<hydraulic_structure>();
  const std::string file = fio::unit_file(unit);
  std::string line;
  bool first = true;
  double last = 0;
  while (fio::read_line(unit, line)) {
    if (blank(line)) continue;
    const std::string where = "line " + std::to_string(fio::line_number(unit));
    double t = 0;
    int flag = 0;
    fio::ListReader r(line, "file \"" + file + "\", " + where);
    r >> t >> flag;
    if (!std::isfinite(t)) refuse_not_finite(file, where);
    // Records in ascending time; of records at one time the last holds.
    if (!first && t < last)
      talvex_msgp::abort_with("INIT: times of a structure series must not decrease, file \"" +
                                  file + "\", " + where + ":",
                              last, t);
    first = false;
    last = t;
    read_values(r, probe, k, file, where);
  }
  fio::rewind(unit);
}

std::string series_file(const hydraulic_structure& s) { return trim_right(s.name) + ".th"; }

}  // namespace

bool reads_struct_series(int k) {
  namespace g = talvex_glbl;
  const hydraulic_structure& s = structures(k);
  if (s.has_local_nodes == 1) return true;
  if (!g::ipgl.allocated() || s.upnode < 1 || s.upnode > g::np_global) return false;
  const g::llist_type& h = g::ipgl(s.upnode);
  return h.rank == talvex_msgp::myrank && h.id >= 1 && h.id <= g::np;
}

void irreg_time_history_advance(int unit, double t, double& next) {
  // The record to return next is the last non-blank line before the first
  // record after t (the line read before this call when that one already
  // lies after t; the top of the file when nothing was read yet).  Lines
  // are counted so that blank lines, and the end of the file, position the
  // unit as the records alone would.
  long keep = fio::line_number(unit);
  std::string line;
  next = kHuge;
  while (fio::read_line(unit, line)) {
    if (blank(line)) continue;
    const long n = fio::line_number(unit);
    double tr = 0;
    fio::read_text(line, "file \"" + fio::unit_file(unit) + "\", line " + std::to_string(n), tr);
    if (tr > t) {
      next = tr;
      break;
    }
    keep = n;
  }
  while (fio::line_number(unit) > (keep > 0 ? keep - 1 : 0)) fio::backspace(unit);
}

void init_struct_time_series(double t0) {
  for (int k = 1; k <= nhtblocks; ++k) {
    hydraulic_structure& s = structures(k);
    if (s.ts_unit == -1 || !reads_struct_series(k)) continue;
    s.ts_unit = kSeriesUnit0 + k;
    fio::open(s.ts_unit, series_file(s), fio::Status::Old);
    check_series(s.ts_unit, k);
    double next = 0;
    irreg_time_history_advance(s.ts_unit, t0, next);
    // The first step then reads the record in force at the start.
    s.next_time = t0;
  }
}

void read_struct_ts(double time) {
  for (int k = 1; k <= nhtblocks; ++k) {
    hydraulic_structure& s = structures(k);
    if (s.ts_unit <= 0 || !reads_struct_series(k) || s.next_time > time) continue;
    double next = 0;
    irreg_time_history_advance(s.ts_unit, time, next);
    s.next_time = next;
    read_record(s.ts_unit, s, k);
  }
}

}  // namespace talvex
