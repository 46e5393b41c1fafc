//===-- Hydro/sflux_9c/sflux_inputs.cpp - gridded data-set inventory -*- C++ -*-===//
/// \file
/// \brief The inputs file "sflux/sflux_inputs.txt" (a namelist group with the
/// start date and the data-set settings), the reader's error routines, the
/// file names of a data set, the netCDF reads of grid size, coordinates and
/// time axes, and the merged time list of a set's files.
#include <netcdf.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/sflux_9c/netcdf_io.h"

namespace netcdf_io {
namespace {
// Guards get_sflux_inputs, which sets it through inputs_read_flag after a complete and valid read.
bool inputs_read = false;
}  // namespace

// The values repeat the initialisers in netcdf_io.h, so a default changed in one place has to be
// changed in the other as well.
void reset_settings() {
  // These defaults lie below the -9000 limit that get_sflux_inputs tests, which is how it
  // recognises a start value that was not given.
  start_year = start_month = start_day = -9999;
  start_hour = utc_start = -9999.0;
  air_1_relative_weight = rad_1_relative_weight = prc_1_relative_weight = 1.0;
  air_2_relative_weight = rad_2_relative_weight = prc_2_relative_weight = 99.0;
  air_1_max_window_hours = air_2_max_window_hours = 120.0;
  rad_1_max_window_hours = rad_2_max_window_hours = 24.0;
  prc_1_max_window_hours = prc_2_max_window_hours = 24.0;
  air_1_fail_if_missing = rad_1_fail_if_missing = prc_1_fail_if_missing = true;
  air_2_fail_if_missing = rad_2_fail_if_missing = prc_2_fail_if_missing = false;
  air_1_file = "sflux_air_1", air_2_file = "sflux_air_2";
  rad_1_file = "sflux_rad_1", rad_2_file = "sflux_rad_2";
  prc_1_file = "sflux_prc_1", prc_2_file = "sflux_prc_2";
  uwind_name = "uwind", vwind_name = "vwind", prmsl_name = "prmsl";
  stmp_name = "stmp", spfh_name = "spfh", dlwrf_name = "dlwrf", dswrf_name = "dswrf";
  prate_name = "prate";
  start_jdate = 0;
  start_frac_jdate = -9999.0;
  inputs_read = false;
}

/// Set by get_sflux_inputs (lives here so that reset_settings can clear it).
bool& inputs_read_flag() { return inputs_read; }

}  // namespace netcdf_io

namespace talvex {

namespace {

namespace nio = netcdf_io;
using talvex_msgp::parallel_abort;

constexpr const char* kInputsFile = "sflux/sflux_inputs.txt";
// Longest text kept for a file prefix, a variable name or a complete file name; cut drops the rest
// silently.
constexpr std::size_t kTextLen = 50;

std::string cut(std::string s, std::size_t n = kTextLen) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char above 127 may become.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

/// One namelist target: how to read its value text.
using Setter = std::function<void(const std::string& text, bool quoted, const std::string& where)>;

// Builds the table from lower-case key to setter that read_namelist looks keys up in. A new
// setting needs an entry here, or its key ends the run as unknown.
std::map<std::string, Setter> namelist_targets() {
  std::map<std::string, Setter> m;
  auto num = [&](const char* key, auto* var) {
    // Captures the pointer by value, since the stored setter outlives this helper's parameters.
    // The pointer's type selects how the text is read, so numbers and logicals share this helper.
    m[key] = [var](const std::string& t, bool, const std::string& where) {
      fio::read_text(t, where, *var);
    };
  };
  auto text = [&](const char* key, std::string* var) {
    m[key] = [var](const std::string& t, bool, const std::string&) { *var = cut(t); };
  };
  num("start_year", &nio::start_year);
  num("start_month", &nio::start_month);
  num("start_day", &nio::start_day);
  num("start_hour", &nio::start_hour);
  num("utc_start", &nio::utc_start);
  num("air_1_relative_weight", &nio::air_1_relative_weight);
  num("air_2_relative_weight", &nio::air_2_relative_weight);
  num("air_1_max_window_hours", &nio::air_1_max_window_hours);
  num("air_2_max_window_hours", &nio::air_2_max_window_hours);
  num("air_1_fail_if_missing", &nio::air_1_fail_if_missing);
  num("air_2_fail_if_missing", &nio::air_2_fail_if_missing);
  text("air_1_file", &nio::air_1_file);
  text("air_2_file", &nio::air_2_file);
  text("uwind_name", &nio::uwind_name);
  text("vwind_name", &nio::vwind_name);
  text("prmsl_name", &nio::prmsl_name);
  text("stmp_name", &nio::stmp_name);
  text("spfh_name", &nio::spfh_name);
  num("rad_1_relative_weight", &nio::rad_1_relative_weight);
  num("rad_2_relative_weight", &nio::rad_2_relative_weight);
  num("rad_1_max_window_hours", &nio::rad_1_max_window_hours);
  num("rad_2_max_window_hours", &nio::rad_2_max_window_hours);
  num("rad_1_fail_if_missing", &nio::rad_1_fail_if_missing);
  num("rad_2_fail_if_missing", &nio::rad_2_fail_if_missing);
  text("rad_1_file", &nio::rad_1_file);
  text("rad_2_file", &nio::rad_2_file);
  text("dlwrf_name", &nio::dlwrf_name);
  text("dswrf_name", &nio::dswrf_name);
  num("prc_1_relative_weight", &nio::prc_1_relative_weight);
  num("prc_2_relative_weight", &nio::prc_2_relative_weight);
  num("prc_1_max_window_hours", &nio::prc_1_max_window_hours);
  num("prc_2_max_window_hours", &nio::prc_2_max_window_hours);
  num("prc_1_fail_if_missing", &nio::prc_1_fail_if_missing);
  num("prc_2_fail_if_missing", &nio::prc_2_fail_if_missing);
  text("prc_1_file", &nio::prc_1_file);
  text("prc_2_file", &nio::prc_2_file);
  text("prate_name", &nio::prate_name);
  return m;
}

/// Reads the namelist group `sflux_inputs` from the lines of the inputs
/// file: "&sflux_inputs", then key = value items separated by blanks,
/// commas or line breaks ("!" starts a comment), ended by "/".  Keys not
/// given keep their values; an unknown key, a missing "=", a missing group
/// or a group without its closing slash ends the run naming the file and
/// line.
void read_namelist(const std::vector<std::string>& lines) {
  const std::string file = kInputsFile;
  // Line indices count from 0 in the vector and from 1 in the message.
  auto fail = [&](const std::string& what, std::size_t line) {
    parallel_abort(file + ": " + what + " at line " + std::to_string(line + 1));
  };
  // Find the group.
  std::size_t ln = 0, pos = 0;
  bool found = false;
  // The increment still runs after the group has been found, so ln ends one past its line. A group
  // at lines[2] leaves the loop with ln = 3, and the decrement after the check restores 2.
  for (; ln < lines.size() && !found; ++ln) {
    const std::string& s = lines[ln];
    const auto b = s.find_first_not_of(" \t");
    // A group can start only at the first non-blank character of a line; other lines before it are
    // ignored.
    if (b == std::string::npos || s[b] != '&') continue;
    std::size_t e = b + 1;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
    // Compares the whole name regardless of case, so a longer name that merely begins the same way
    // does not match. pos is left just behind the name, which lets items follow on the same line.
    if (lower(s.substr(b + 1, e - b - 1)) == "sflux_inputs") found = true, pos = e;
  }
  if (!found) parallel_abort(file + ": no namelist group &sflux_inputs");
  --ln;
  const auto targets = namelist_targets();
  auto at_end = [&] { return ln >= lines.size(); };
  // Reports the end of a line as a newline, so a line break acts as a separator. It must not be
  // called when at_end() holds, as it indexes lines[ln].
  auto ch = [&]() -> char { return pos < lines[ln].size() ? lines[ln][pos] : '\n'; };
  auto advance = [&] {
    if (pos < lines[ln].size()) ++pos;
    else ++ln, pos = 0;
  };
  // Skips white space and comments across lines. Commas are skipped between items, but not after
  // "=", where a comma means that the value was left out.
  auto skip_space = [&](bool commas) {
    while (!at_end()) {
      const char c = ch();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || (commas && c == ',')) advance();
      else if (c == '!') ++ln, pos = 0;
      else break;
    }
  };
  for (;;) {
    skip_space(true);
    if (at_end()) fail("namelist group sflux_inputs has no closing /", lines.size() - 1);
    if (ch() == '/') return;
    // Kept for the messages, because the value may stand on a later line than its key.
    const std::size_t key_line = ln;
    const std::string& s = lines[ln];
    std::size_t e = pos;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
    if (e == pos) fail("unexpected text \"" + s.substr(pos) + "\"", ln);
    const std::string key = lower(s.substr(pos, e - pos));
    if (key == "end" && pos > 0 && s[pos - 1] == '&') return;
    pos = e;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    // The equal sign has to be on the key's own line; just the value may follow on another.
    if (pos >= s.size() || s[pos] != '=') fail("no \"=\" after " + key, key_line);
    ++pos;
    skip_space(false);
    if (at_end()) fail("no value for " + key, key_line);
    const auto it = targets.find(key);
    if (it == targets.end()) fail("unknown key " + key, key_line);
    // Taken afresh after skip_space, which may have moved ln on; s still refers to the key's line.
    const std::string& v = lines[ln];
    std::string val;
    bool quoted = false;
    const char c0 = ch();
    if (c0 == '\'' || c0 == '"') {
      quoted = true;
      // Inside quotes, blanks, commas, slashes and "!" are ordinary characters, so a text
      // containing any of them has to be quoted. The closing quote must be on the same line.
      std::size_t p = pos + 1;
      for (;;) {
        if (p >= v.size()) fail("unclosed quote in the value of " + key, ln);
        if (v[p] == c0) {
          // A doubled quote stands for one quote character: 'it''s' gives it's.
          if (p + 1 < v.size() && v[p + 1] == c0) val += c0, p += 2;
          else break;
        } else {
          val += v[p++];
        }
      }
      pos = p + 1;
    } else if (c0 == ',' || c0 == '/') {
      // The separator is left in place for the next turn, which skips a comma or ends the group at
      // a slash.
      continue;  // a null value: the key keeps its value
    } else {
      std::size_t p = pos;
      // A slash ends the value as well as the group: "start_day=12/" stores 12, and the next turn
      // returns. The carriage return is excluded so that files with CR LF line ends read
      // correctly.
      while (p < v.size() && v[p] != ' ' && v[p] != '\t' && v[p] != ',' && v[p] != '/' &&
             v[p] != '!' && v[p] != '\r')
        ++p;
      val = v.substr(pos, p - pos);
      pos = p;
    }
    // Passes the file, line and key along so that a setter can say where an unreadable value
    // stands.
    it->second(val, quoted, file + " line " + std::to_string(ln + 1) + " (" + key + ")");
  }
}

/// Closes a netCDF file when the reading scope ends, also on an abort.
struct NcFile {
  // Stays negative until a file is open, and the destructor closes nothing in that case.
  int id = -1;
  std::string name;
  explicit NcFile(const std::string& file) : name(file) {
    check_err(nc_open(file.c_str(), NC_NOWRITE, &id), file);
  }
  ~NcFile() {
    if (id >= 0) nc_close(id);
  }
  // The object owns the netCDF id; a copy would close the same id a second time.
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  int var(const std::string& v) const {
    int vid = -1;
    check_err(nc_inq_varid(id, v.c_str(), &vid), name);
    return vid;
  }
  /// Dimension lengths of a variable, slowest first (netCDF order).
  std::vector<std::size_t> dims(int vid) const {
    int nd = 0;
    check_err(nc_inq_varndims(id, vid, &nd), name);
    std::vector<int> ids(nd);
    if (nd > 0) check_err(nc_inq_vardimid(id, vid, ids.data()), name);
    std::vector<std::size_t> len(nd);
    for (int k = 0; k < nd; ++k) check_err(nc_inq_dimlen(id, ids[k], &len[k]), name);
    return len;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Inputs file and day numbers
// ---------------------------------------------------------------------------

void get_sflux_inputs() {
  // A reference to the flag itself, so that setting done at the end marks the file as read. A read
  // that fails earlier leaves it unset.
  bool& done = netcdf_io::inputs_read_flag();
  if (done) return;
  if (!fio::file_exists(kInputsFile)) parallel_abort("you must have sflux_inputs_file!");
  fio::open(31, kInputsFile, fio::Status::Old);
  std::vector<std::string> lines;
  std::string line;
  while (fio::read_line(31, line)) lines.push_back(line);
  fio::close(31);
  // Has to precede the checks below, which find out whether each start value was replaced.
  read_namelist(lines);
  if (nio::start_year < -9000)
    parallel_abort("sflux_inputs_file: you must supply a value for start_year");
  if (nio::start_month < -9000)
    parallel_abort("sflux_inputs_file: you must supply a value for start_month");
  if (nio::start_day < -9000)
    parallel_abort("sflux_inputs_file: you must supply a value for start_day");
  if (nio::start_hour < -9000)
    parallel_abort("sflux_inputs_file: you must supply a value for start_hour");
  if (nio::utc_start < -9000)
    parallel_abort("sflux_inputs_file: you must supply a value for utc_start");
  nio::start_jdate = jd(nio::start_year, nio::start_month, nio::start_day);
  // utc_start is the number of hours to add to local time to reach UTC. A start_hour of 16 with
  // utc_start = 8 gives start_jdate + 1.0, the beginning of the next day.
  nio::start_frac_jdate = nio::start_jdate + (nio::start_hour + nio::utc_start) / 24.0;
  done = true;
}

int jd(int year, int month, int day) {
  // Is -1 for January and February and 0 from March on, which counts those two months with the
  // previous year so that a leap day falls at the year's end. It relies on truncation toward zero:
  // (1 - 14) / 12 is -1 and (3 - 14) / 12 is 0.
  const int a = (month - 14) / 12;
  // The order of the integer multiplications and divisions matters and must not be rearranged. For
  // 1 January 2000, a = -1 and the terms are 1 - 32075 + 2483334 + 336 - 51 = 2451545.
  return day - 32075 + 1461 * (year + 4800 + a) / 4 + 367 * (month - 2 - 12 * a) / 12 -
         3 * ((year + 4900 + a) / 100) / 4;
}

// ---------------------------------------------------------------------------
// Error routines
// ---------------------------------------------------------------------------

void check_allocation(const std::string& variable, const std::string& routine, int status) {
  // Callers may pass the status unconditionally, since zero means success.
  if (status == 0) return;
  talvex_msgp::abort_with("allocation error in: ", routine, "; for: ", variable);
}

void check_err(int status) {
  if (status == NC_NOERR) return;
  parallel_abort(trim(cut(nc_strerror(status), 80)));
}

void check_err(int status, const std::string& file_name) {
  if (status == NC_NOERR) return;
  parallel_abort(trim(cut(nc_strerror(status), 80)) + " (" + file_name + ")");
}

void halt_error(const std::string& message) { parallel_abort(message); }

// ---------------------------------------------------------------------------
// File names and netCDF reads
// ---------------------------------------------------------------------------

std::string char_num(int num) {
  if (num >= 1000) parallel_abort("get_char_num: num too large!");
  std::string s = std::to_string(num);
  // Pads on the left to three characters, so 7 becomes "007". The inner minimum keeps the unsigned
  // subtraction from wrapping round for longer text.
  return std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s;
}

void get_file_name(std::string& file_name, const std::string& prefix, int num) {
  // Prefix "sflux_air_1" with number 1 gives "sflux/sflux_air_1.001.nc".
  file_name = cut("sflux/" + trim(prefix) + "." + char_num(num) + ".nc");
}

void get_dims(const std::string& file_name, int& nx, int& ny) {
  NcFile f(file_name);
  // The latitude array stands for the whole grid; read_coord later checks each coordinate it reads
  // against these sizes.
  const auto len = f.dims(f.var("lat"));
  if (len.size() != 2)
    parallel_abort("get_dims: variable lat is not two-dimensional in " + file_name);
  // netCDF lists the slowest dimension first, so the last length is nx and the first is ny.
  nx = static_cast<int>(len[1]);
  ny = static_cast<int>(len[0]);
}

void get_file_times(const std::string& file_name, std::vector<double>& file_times,
                    int& base_jday, int max_file_times, int& num_file_times) {
  NcFile f(file_name);
  const int vid = f.var("time");
  const auto len = f.dims(vid);
  if (len.empty()) parallel_abort("get_file_times: variable time has no dimension in " + file_name);
  // Checked before the length is narrowed to int and used to size the buffers.
  if (len[0] > static_cast<std::size_t>(max_file_times))
    parallel_abort("sflux:num_file_times .gt. max_file_times!");
  num_file_times = static_cast<int>(len[0]);
  std::vector<float> buf(num_file_times);
  if (num_file_times > 0) {
    const std::size_t start = 0, count = len[0];
    check_err(nc_get_vara_float(f.id, vid, &start, &count, buf.data()), file_name);
  }
  // Entry 0 is a filler that makes the list 1-based. The values are read in single precision and
  // then widened.
  file_times.assign(num_file_times + 1, 0.0);
  for (int i = 1; i <= num_file_times; ++i) file_times[i] = buf[i - 1];
  std::size_t nbase = 0;
  check_err(nc_inq_attlen(f.id, vid, "base_date", &nbase), file_name);
  // The length is checked before the read because year, month and day are all needed. The buffer
  // takes the whole attribute, as nc_get_att_int writes every element it has.
  if (nbase < 3) parallel_abort("insufficient fields in base_date!");
  std::vector<int> base(nbase);
  check_err(nc_get_att_int(f.id, vid, "base_date", base.data()), file_name);
  // Further elements, such as an hour, are not used, so "time" counts days from the start of the
  // base date.
  base_jday = jd(base[0], base[1], base[2]);
}

void read_coord(const std::string& file_name, const std::string& var_name,
                FArray2<double>& coord, int nx, int ny) {
  NcFile f(file_name);
  const int vid = f.var(trim(var_name));
  const auto len = f.dims(vid);
  // nc_get_var_float writes the entire variable, so a larger one would overrun the buffer of nx *
  // ny values allocated below.
  if (len.size() != 2 || len[1] != static_cast<std::size_t>(nx) ||
      len[0] != static_cast<std::size_t>(ny))
    talvex_msgp::abort_with("read_coord: " + trim(var_name) + " of " + file_name +
                                " is not an nx by ny array; nx, ny = ",
                            nx, ny);
  std::vector<float> buf(static_cast<std::size_t>(nx) * ny);
  check_err(nc_get_var_float(f.id, vid, buf.data()), file_name);
  // A plain element-by-element copy works because the first index of coord and the last netCDF
  // dimension both run fastest. coord must already be allocated as nx by ny.
  double* c = coord.data();
  for (std::size_t k = 0; k < buf.size(); ++k) c[k] = buf[k];
}

void fix_coords(FArray2<double>& lon, FArray2<double>& lat, int nx, int ny) {
  constexpr double deg = 0.017453292519943295;
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) {
      // Tested while the value is still in degrees: 270 becomes -90 and then about -1.5708. The
      // arrays are changed in place, so a second call would scale them again.
      if (lon(i, j) > 180.0) lon(i, j) -= 360.0;
      lon(i, j) *= deg;
      lat(i, j) *= deg;
    }
}

// ---------------------------------------------------------------------------
// Inventory of one set
// ---------------------------------------------------------------------------

void get_times_etc(const std::string& name, std::vector<double>& times,
                   std::vector<int>& file_num, std::vector<int>& time_num, int& num_times,
                   int& num_files, std::vector<int>& jday, int& nx, int& ny, int max_times,
                   int max_files) {
  std::string fname;
  num_files = 0;
  // Counts files upward from 1 and stops at the first gap: with 001, 002 and 004 present,
  // num_files is 2 and 004 is not used.
  for (;;) {
    get_file_name(fname, name, num_files + 1);
    if (!fio::file_exists(fname)) break;
    ++num_files;
  }
  if (num_files > max_files) parallel_abort("num_files exceeds max_files!");

  // The first file sets the grid size for the set, so it has to exist even though the count above
  // may be zero.
  get_file_name(fname, name, 1);
  get_dims(fname, nx, ny);

  // The fillers at entry 0 let push_back place the first real time at index 1.
  times.assign(1, 0.0);
  file_num.assign(1, 0);
  time_num.assign(1, 0);
  jday.assign(num_files + 1, 0);
  num_times = 0;
  std::vector<double> ft;
  for (int n = 1; n <= num_files; ++n) {
    get_file_name(fname, name, n);
    int nxf = 0, nyf = 0;
    get_dims(fname, nxf, nyf);
    // Files of one set must share their grid size; the coordinates themselves are not compared
    // here.
    if (nxf != nx || nyf != ny) parallel_abort("nx and/or ny mismatch!");
    int m = 0;
    get_file_times(fname, ft, jday[n], nio::max_file_times, m);
    if (m > max_times) parallel_abort("num_file_times exceeds max_times!");
    if (n == 1) {
      // The first file's times are taken over without a check, so they must already ascend for the
      // merged list to do so.
      for (int i = 1; i <= m; ++i) {
        times.push_back(jday[1] + ft[i]);
        file_num.push_back(1);
        time_num.push_back(i);
      }
      num_times = m;
      continue;
    }
    for (int i = 1; i <= m; ++i) {
      const double t = jday[n] + ft[i];
      int index = 0, found = 0, later = 0;
      // Later files take precedence at equal times. If the list holds 10.0, 10.5 and 11.0 and a
      // new file has 10.75, 11.0 and 11.5, then 10.75 is dropped, 11.0 is redirected to the new
      // file and 11.5 is appended.
      check_times(t, times, num_times, index, found, later);
      if (found == 1) {
        // Redirects the entry to the newer file and record; times[index] keeps its old value,
        // which differs by 0.001 day (86 s) at most.
        file_num[index] = n;
        time_num[index] = i;
      } else if (later == 1) {
        if (num_times + 1 > max_times) parallel_abort("num_times exceeds max_times!");
        // Appending only times beyond the last entry keeps the list ascending. The three lists
        // grow together, so one index serves them all.
        times.push_back(t);
        file_num.push_back(n);
        time_num.push_back(i);
        ++num_times;
      }
    }
  }

  if (talvex_msgp::myrank == 0) {
    fio::write_list(16, "num_files = ", num_files);
    fio::write_list(16, "num_times = ", num_times);
    // Without this test an empty list would report its filler entry as a time.
    if (num_times > 0) {
      fio::write_list(16, "first time = ", times[1]);
      fio::write_list(16, "last  time = ", times[num_times]);
    } else {
      fio::write_list(16, "first time = ", "none");
      fio::write_list(16, "last  time = ", "none");
    }
    fio::flush(16);
  }
}

void list_elems(FArray2<int>& elem_nodes, const FArray2<int>& node_num, int nx, int ny,
                int num_elems) {
  // Triangles are numbered by cell with i running fastest: cell (i, j) owns numbers 2m - 1 and 2m,
  // where m = (j - 1)(nx - 1) + i. For nx = 3, cell (2, 1) has triangles 3 and 4. elem_nodes
  // therefore needs 2(nx - 1)(ny - 1) rows.
  int k = 0;
  for (int j = 1; j <= ny - 1; ++j)
    for (int i = 1; i <= nx - 1; ++i) {
      const int ll = node_num(i, j), lr = node_num(i + 1, j);
      const int ur = node_num(i + 1, j + 1), ul = node_num(i, j + 1);
      ++k;
      // Both triangles share the diagonal from ll to ur, and both run counter-clockwise when i
      // increases eastward and j northward. Changing the corner order would reverse the sign of
      // their areas.
      elem_nodes(k, 1) = ll, elem_nodes(k, 2) = ur, elem_nodes(k, 3) = ul;
      ++k;
      elem_nodes(k, 1) = ll, elem_nodes(k, 2) = lr, elem_nodes(k, 3) = ur;
    }
}

}  // namespace talvex
