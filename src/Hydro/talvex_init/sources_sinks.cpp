//===-- Hydro/talvex_init/sources_sinks.cpp - point sources and sinks -*- C++ -*-===//
/// \file
/// \brief Set-up of the point sources and sinks: the element lists of
/// "source_sink.in" and the start of their three histories.
///
/// Every process reads the whole list and keeps it in global numbering; the
/// time step maps the elements to its own.  The histories "vsource.th"
/// (unit 63), "vsink.th" (unit 64) and "msource.th" (unit 65) stay open,
/// positioned after their second record, with both records held in ath3;
/// the time step interpolates between them and reads on.
#include <algorithm>
#include <cmath>
#include <string>

#include "Core/file_units.h"
#include "Core/fortran_io.h"
#include "Core/glbl/sources_stations.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/talvex_init/setup_hooks.h"

namespace talvex {

using namespace talvex_glbl;
using talvex_msgp::abort_with;
using talvex_msgp::parallel_abort;

namespace {

constexpr int kListUnit = 31;
/// A history must start at time 0: its first time may be off by this much
/// (the single-precision constant, widened).
constexpr double kStartTolerance = static_cast<double>(1e-6f);

/// Reads a count line of "source_sink.in"; a negative count is refused.
int read_count(const char* what) {
  int n = 0;
  read_finite(kListUnit, n);
  if (n < 0)
    abort_with(std::string("INIT: negative ") + what + " in source_sink.in, line " +
                   std::to_string(fio::line_number(kListUnit)) + " :",
               n);
  check_count_fits(n, 2, "source_sink.in", std::string("the count ") + what);
  return n;
}

/// Reads n element lines of "source_sink.in" into ieg(1..n).  An element
/// outside the grid would send the time step out of its element tables.
void read_elements(FArray1<int>& ieg, int n, const char* what) {
  for (int i = 1; i <= n; ++i) {
    read_finite(kListUnit, ieg(i));
    if (ieg(i) < 1 || ieg(i) > ne_global)
      abort_with(std::string("INIT: ") + what + " element outside 1..ne_global in source_sink.in, line " +
                     std::to_string(fio::line_number(kListUnit)) + " :",
                 ieg(i));
  }
}

/// Opens the history `file` on `unit`, reads its first two records (a time,
/// then n values for each of nslot tracer slots) into ath3(1..n, slot, r,
/// kind) and checks that it starts at time 0 with an interval not below dt.
void start_history(int unit, const char* file, int kind, int n, int nslot, const char* msg) {
  fio::open(unit, file, fio::Status::Old);
  double t[2] = {0, 0};
  for (int r = 1; r <= 2; ++r) {
    fio::ListReader rd(unit);
    rd >> t[r - 1];
    bool finite = std::isfinite(t[r - 1]);
    for (int m = 1; m <= nslot; ++m) {
      const auto run = fio::mseq(&ath3(1, m, r, kind), static_cast<std::size_t>(n));
      rd >> run;
      finite = finite && all_finite(run);
    }
    if (!finite) refuse_not_finite(file, "line " + std::to_string(fio::line_number(unit)));
  }
  th_dt3(kind) = t[1];
  if (std::abs(t[0]) > kStartTolerance || dt > th_dt3(kind)) parallel_abort(msg);
  th_time3(1, kind) = 0;
  th_time3(2, kind) = th_dt3(kind);
}

}  // namespace

void init_sources_sinks() {
  if (if_source != 1) return;

  fio::open(kListUnit, "source_sink.in", fio::Status::Old);
  nsources = read_count("nsources");
  talvex_msgp::allocate_fitting_or_abort(ieg_source, "INIT: ieg_source failure",
                                         std::max(1, nsources));
  read_elements(ieg_source, nsources, "source");
  std::string separator;
  if (!fio::read_line(kListUnit, separator))
    parallel_abort("INIT: source_sink.in ends before the sink count, line " +
                   std::to_string(fio::line_number(kListUnit)));
  nsinks = read_count("nsinks");
  talvex_msgp::allocate_fitting_or_abort(ieg_sink, "INIT: ieg_sink failure", std::max(1, nsinks));
  talvex_msgp::allocate_fitting_or_abort(ath3, "INIT: ieg_sink failure",
                                         std::max({nsources, nsinks, 1}), ntracers, 2, 3);
  read_elements(ieg_sink, nsinks, "sink");
  fio::close(kListUnit);

  th_dt3 = 0.0;
  th_time3 = 0.0;
  if (nsources > 0) {
    start_history(units::kVsource, "vsource.th", 1, nsources, 1,
                  "TALVEX_INIT: vsource.th start time wrong");
    start_history(units::kMsource, "msource.th", 3, nsources, ntracers,
                  "TALVEX_INIT: msource.th start time wrong");
  }
  if (nsinks > 0)
    start_history(units::kVsink, "vsink.th", 2, nsinks, 1,
                  "TALVEX_INIT: vsink.th start time wrong");
}

}  // namespace talvex
