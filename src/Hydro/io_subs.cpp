//===-- Hydro/io_subs.cpp - parameter-file reader ---------------*- C++ -*-===//
#include "Hydro/io_subs.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "Core/fortran_io.h"
#include "Core/talvex_msgp.h"

namespace talvex {

namespace {
constexpr std::size_t kLineLen = 90;  // only the first 90 characters of a line count
constexpr int kUnit = 15;

std::string_view ltrim(std::string_view s) {
  std::size_t k = s.find_first_not_of(' ');
  return k == std::string_view::npos ? std::string_view() : s.substr(k);
}
std::string_view rtrim(std::string_view s) {
  std::size_t k = s.find_last_not_of(' ');
  return k == std::string_view::npos ? std::string_view() : s.substr(0, k + 1);
}
}  // namespace

void get_param(std::string_view fname, std::string_view varname, int vartype, int& ivalue,
               double& rvalue, std::string& svalue) {
  using talvex_msgp::abort_with;
  using talvex_msgp::parallel_abort;
  std::string_view name = ltrim(varname);
  if (name.size() > kLineLen) name = name.substr(0, kLineLen);
  name = rtrim(name);

  fio::open(kUnit, std::string(fname), fio::Status::Old);
  fio::rewind(kUnit);
  std::string raw;
  for (;;) {
    if (!fio::read_line(kUnit, raw)) {
      fio::close(kUnit);
      abort_with("Failed to find parameter:", varname);
    }
    std::string line = raw.substr(0, std::min(raw.size(), kLineLen));
    std::string_view l = ltrim(line);
    if (l.empty() || l.front() == '!') continue;
    // Positions counted from 1 within the line without its leading blanks.
    std::size_t eq = l.find('=');
    std::size_t ex = l.find('!');
    std::size_t loc = eq == std::string_view::npos ? 0 : eq + 1;
    std::size_t loc2 = ex == std::string_view::npos ? 0 : ex + 1;
    if (loc2 != 0 && loc2 <= loc + 1) {
      fio::close(kUnit);
      parallel_abort("READ_PARAM: comments before =");
    }
    std::string_view key = loc > 1 ? l.substr(0, loc - 1) : std::string_view();
    if (rtrim(key) != name) continue;

    std::string_view value = loc2 ? l.substr(loc, loc2 - 1 - loc) : rtrim(l.substr(loc));
    value = ltrim(value);
    fio::close(kUnit);
    if (vartype == 0) {
      std::string s(value.substr(0, std::min<std::size_t>(2, value.size())));
      s.resize(2, ' ');
      svalue = s;
      return;
    }
    if (vartype != 1 && vartype != 2) abort_with("read_param: unknown type:", vartype);
    // The number is the first item of the value: blanks and tabs before it
    // are skipped, and it ends at a blank, a tab, a comma or a slash.
    constexpr std::string_view kSeps = " \t,/";
    const std::size_t start = value.find_first_not_of(" \t");
    const std::string_view rest = start == std::string_view::npos ? std::string_view() : value.substr(start);
    const std::size_t item_end = rest.find_first_of(kSeps);
    const std::string_view item = rest.substr(0, item_end);
    // A number must be whole: the part of the line after column 90 is lost,
    // so a first item that runs on past that column is refused rather than
    // silently cut.  A later item past column 90 is never read and does not
    // matter.
    if (loc2 == 0 && raw.size() > kLineLen && raw[kLineLen - 1] != ' ' &&
        kSeps.find(raw[kLineLen]) == std::string_view::npos && raw[kLineLen] != '!' &&
        item_end == std::string_view::npos)
      abort_with("READ_PARAM: value cut at column 90 for parameter:", varname);
    if (rest.empty()) abort_with("READ_PARAM: no value for parameter:", varname);
    // A null item ("," or "/" first, or a repeat count with nothing after
    // the "*", as in "3*") would leave the caller's value unset.
    const bool repeat_null = item.size() > 1 && item.back() == '*' &&
                             item.substr(0, item.size() - 1).find_first_not_of("0123456789") ==
                                 std::string_view::npos;
    if (item.empty() || repeat_null) abort_with("READ_PARAM: null value for parameter:", varname);
    const std::string what = "the value of " + std::string(name) + " in " + std::string(fname);
    if (vartype == 1) {
      fio::read_text(value, what, ivalue);
    } else {
      double r = 0;
      fio::read_text(value, what, r);
      // An infinite or not-a-number parameter passes every range check and
      // spoils the run without a word.
      if (!std::isfinite(r)) abort_with("READ_PARAM: value not finite for parameter:", varname);
      rvalue = r;
    }
    return;
  }
}

void refuse_not_finite(const std::string& file, const std::string& where) {
  talvex_msgp::parallel_abort("READ: value not finite in \"" + file + "\", " + where);
}

void check_count_fits(long long count, long long least_bytes, const std::string& file,
                      const std::string& what) {
  std::error_code ec;
  const auto size = static_cast<long long>(std::filesystem::file_size(file, ec));
  if (ec || count <= 0) return;
  if (count > size / least_bytes + 1)
    talvex_msgp::abort_with("READ: " + what + " larger than the " + std::to_string(size) +
                                " bytes of \"" + file + "\" can hold:",
                            count);
}

std::string trim_right(const std::string& s) { return std::string(rtrim(s)); }

std::string trim(const std::string& s) { return std::string(ltrim(rtrim(s))); }

void skip_line(int unit) {
  std::string line;
  if (!fio::read_line(unit, line))
    talvex_msgp::parallel_abort("INIT: " + fio::unit_file(unit) + " ends after line " +
                                std::to_string(fio::line_number(unit)));
}

void open_gr3(int unit, const std::string& file, const Gr3Counts& counts) {
  fio::open(unit, file, fio::Status::Old);
  skip_line(unit);
  if (!counts) {
    skip_line(unit);
    return;
  }
  int ne = 0, np = 0;
  read_finite(unit, ne, np);
  counts(ne, np);
}

Gr3Counts grid_counts(const std::string& msg) {
  return [msg](int ne, int np) {
    if (ne != talvex_glbl::ne_global || np != talvex_glbl::np_global)
      talvex_msgp::parallel_abort(msg);
  };
}

double gr3_node_value(int unit) {
  int num = 0;
  double x = 0, y = 0, v = 0;
  read_finite(unit, num, x, y, v);
  return v;
}

int get_param_int(std::string_view fname, std::string_view varname) {
  int ivalue = 0;
  double rvalue = 0;
  std::string svalue;
  get_param(fname, varname, 1, ivalue, rvalue, svalue);
  return ivalue;
}

double get_param_real(std::string_view fname, std::string_view varname) {
  int ivalue = 0;
  double rvalue = 0;
  std::string svalue;
  get_param(fname, varname, 2, ivalue, rvalue, svalue);
  return rvalue;
}

std::string get_param_text(std::string_view fname, std::string_view varname) {
  int ivalue = 0;
  double rvalue = 0;
  std::string svalue = "  ";
  get_param(fname, varname, 0, ivalue, rvalue, svalue);
  return svalue;
}

}  // namespace talvex
