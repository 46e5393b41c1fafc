//===-- Hydro/io_subs.h - parameter-file reader -----------------*- C++ -*-===//
/// \file
/// \brief get_param: one named value from a file of "name = value" lines,
/// and its typed forms get_param_int, get_param_real, get_param_text;
/// trim_right and trim of a blank-padded text; read_finite, a list-directed read
/// whose real values must all be finite; skip_line; read_gr3, the reader of
/// node fields in the ".gr3" layout.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "Core/fortran_io.h"
#include "Core/held.h"

namespace talvex {

/// Looks up `varname` in the parameter file `fname` (unit 15, opened and
/// closed within the call) and stores the value of kind `vartype`:
/// 0 two-character text in svalue, 1 integer in ivalue, 2 real in rvalue.
/// The other two outputs keep their values.  Only the first 90 characters
/// of a line count; "!" starts a note; the first matching line wins.
void get_param(std::string_view fname, std::string_view varname, int vartype,
               int& ivalue, double& rvalue, std::string& svalue);

/// `s` without its trailing blanks: names in the inputs are read into
/// blank-padded texts and compared or joined without the padding.
std::string trim_right(const std::string& s);
/// `s` without its leading and trailing blanks.
std::string trim(const std::string& s);

/// get_param for one integer key of `fname`.
int get_param_int(std::string_view fname, std::string_view varname);
/// get_param for one real key of `fname`.
double get_param_real(std::string_view fname, std::string_view varname);
/// get_param for one two-character text key of `fname`.
std::string get_param_text(std::string_view fname, std::string_view varname);

/// Ends the run for a value of an input file that is not a finite number:
/// "READ: value not finite in \"<file>\", <where>" (where: "line 12",
/// "record 3" ...).  A NaN passes every "bad if x < bound" test, so the
/// readers refuse it where it is read.
[[noreturn]] void refuse_not_finite(const std::string& file, const std::string& where);

namespace detail {
inline bool finite_item(const double& v) { return std::isfinite(v); }
inline bool finite_item(const float& v) { return std::isfinite(v); }
template <class T>
bool finite_item(const T&) {
  return true;  // integers, logicals and texts
}
template <class T>
bool finite_item(const fio::MutSeq<T>& s) {
  for (std::size_t k = 0; k < s.n; ++k)
    if (!finite_item(s.p[static_cast<long>(k) * s.stride])) return false;
  return true;
}
}  // namespace detail

/// True when every real among the targets (scalars or runs) is finite.
template <class... A>
bool all_finite(const A&... targets) {
  return (detail::finite_item(targets) && ...);
}

/// fio::read_list, then every real target must be finite: a NaN or an
/// infinity ends the run naming the file and the (last) line read.
template <class... A>
void read_finite(int unit, A&&... targets) {
  fio::read_list(unit, std::forward<A>(targets)...);
  if (!all_finite(targets...))
    refuse_not_finite(fio::unit_file(unit), "line " + std::to_string(fio::line_number(unit)));
}

/// Skips one line of a text unit; a file that ends there ends the run:
/// "INIT: <file> ends after line <n>".
void skip_line(int unit);

/// Checks the element and node counts of a ".gr3" node field.
using Gr3Counts = std::function<void(int ne, int np)>;

/// Opens the node field `file` in the ".gr3" layout on `unit` (a title line,
/// a line "ne np", then a line "number x y value" per node) and reads its
/// head: `counts(ne, np)` checks the counts, or without it the count line is
/// skipped.  A missing line or a count that is not a number ends the run
/// naming the file.
void open_gr3(int unit, const std::string& file, const Gr3Counts& counts);

/// A Gr3Counts that ends the run with `msg` unless the file's counts are the
/// grid's (ne_global, np_global).
Gr3Counts grid_counts(const std::string& msg);

/// The value of the next node line of an open ".gr3" unit (number and
/// coordinates unused); a value that is not a finite number ends the run
/// naming the file and the line.
double gr3_node_value(int unit);

/// Reads a whole ".gr3" node field: open_gr3, then `line(i, value, ip)` for
/// every global node i in order, ip its local number or 0 when not held
/// here; the unit is closed after the last node.
template <class F>
void read_gr3(int unit, const std::string& file, const Gr3Counts& counts, F&& line) {
  open_gr3(unit, file, counts);
  for (int i = 1; i <= talvex_glbl::np_global; ++i)
    line(i, gr3_node_value(unit), talvex_glbl::held_node(i));
  fio::close(unit);
}

/// A count read from the head of `file` whose items take `least_bytes`
/// each at least: a count that the file's size cannot hold ends the run
/// naming the file and `what` before anything is sized by it.
void check_count_fits(long long count, long long least_bytes, const std::string& file,
                      const std::string& what);

/// Every one of n values at p must be finite (a binary record): `file` and
/// `where` name it in the message.
template <class T>
void check_finite(const T* p, std::size_t n, const std::string& file, const std::string& where) {
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(p[k])) refuse_not_finite(file, where);
}

}  // namespace talvex
