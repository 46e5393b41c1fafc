//===-- Hydro/io_subs.h - parameter-file reader -----------------*- C++ -*-===//
/// \file
/// \brief get_param: one named value from a file of "name = value" lines,
/// and its typed forms get_param_int, get_param_real, get_param_text;
/// trim_right of a blank-padded text.
#pragma once

#include <string>
#include <string_view>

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

/// get_param for one integer key of `fname`.
int get_param_int(std::string_view fname, std::string_view varname);
/// get_param for one real key of `fname`.
double get_param_real(std::string_view fname, std::string_view varname);
/// get_param for one two-character text key of `fname`.
std::string get_param_text(std::string_view fname, std::string_view varname);

}  // namespace talvex
