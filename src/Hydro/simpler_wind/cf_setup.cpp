//===-- Hydro/simpler_wind/cf_setup.cpp - CF reader set-up and time axes -*- C++ -*-===//
/// \file
/// \brief Set-up of the CF wind and pressure reader: the file lists, the
/// merged time axes, the packing attributes, the start date, and the
/// hand-over of the series from rank 0 (tags 811 to 814).
///
/// netCDF's C interface lists a variable's dimensions slowest first, so the
/// time, the last dimension of a data variable in column order, is the first
/// dimension of its declaration in the file.
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/io_subs.h"
#include "Hydro/simpler_wind/cf_variables.h"

namespace cf_variables {

namespace fio = talvex::fio;
using talvex_msgp::comm;
using talvex_msgp::myrank;
using talvex_msgp::nproc;
using talvex_msgp::parallel_abort;
using talvex::trim_right;

namespace {

// Drops the fraction toward zero and doesn't carry it into the next field: an hour of 6.5 becomes
// 6, and the half hour is not added to the minutes.
int trunc_int(double v) { return static_cast<int>(std::trunc(v)); }

/// Number k in four digits with leading zeros.
std::string four_digits(int k) {
  // The width is a minimum: 7 gives "0007", while 10000 would give "10000". The buffer has room
  // for any 32-bit int.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", k);
  return buf;
}

/// Field of one or two characters as two characters; any other length ends
/// the run with `message`.
std::string two_chars(const std::string& field, const char* message, const std::string& file) {
  // An empty field has length 0, so it ends the run like one that is too long. A missing part of a
  // date is therefore caught here and not read as zero.
  if (field.size() == 1) return "0" + field;
  if (field.size() == 2) return field;
  parallel_abort(std::string(message) + (file.empty() ? "" : " in " + file));
}

/// Splits `s` at the first `sep`: returns the text before and leaves the
/// rest (empty when there is no separator).
std::string cut(std::string& s, char sep) {
  // The head must be copied before `s` is overwritten. Cutting "2000-01-01" at '-' returns "2000"
  // and leaves "01-01"; with no separator, npos makes substr return the whole text.
  const auto k = s.find(sep);
  std::string head = s.substr(0, k);
  s = k == std::string::npos ? std::string() : s.substr(k + 1);
  return head;
}

}  // namespace

void test_file_exist_die(const std::string& message, const std::string& file) {
  if (!fio::file_exists(trim_right(file))) parallel_abort(trim_right(message) + " " + trim_right(file));
}

// Trailing blanks are trimmed before the comparison, so a blank-padded name still matches. A name
// without a special case, such as "Pair", is used unchanged as the file variable.
void get_netcdf_varname(const std::string& name, std::string& varname) {
  const std::string n = trim_right(name);
  if (n == "WIND10")
    varname = "Uwind";
  else if (n == "SurfCurr")
    varname = "UsurfCurr";
  else
    varname = n;
}

// Rewrites the date and clock as fixed-width text, YYYYMMDD.HHMMSS, which ct2mjd turns into the
// reference date. For "hours since 2000-01-01 06:00:00" the factor is 1/24 and the text is
// "20000101.060000". The unit must match one of the three spellings exactly, case included; "hour"
// or "minutes" ends the run.
void cf_extract_time(const std::string& units, double& factor, double& reference,
                     const std::string& file) {
  // Words are separated by single or repeated blanks.
  std::string rest = units.substr(0, std::min<std::size_t>(units.size(), 100));
  // Skips leading blanks, then cuts off one word and the blank after it. Once the text is used up
  // it returns an empty string, which is how a missing clock shows up below.
  auto next_word = [&rest]() {
    const auto b = rest.find_first_not_of(' ');
    rest = b == std::string::npos ? std::string() : rest.substr(b);
    return cut(rest, ' ');
  };
  const std::string unit = next_word();
  if (unit == "days")
    factor = 1.0;
  else if (unit == "hours")
    factor = 1.0 / 24.0;
  else if (unit == "seconds")
    factor = 1.0 / 86400.0;
  else
    parallel_abort("Error in reading the unit of time" + (file.empty() ? "" : " in " + file));
  // The word is consumed without being checked, so that the next call lands on the date.
  next_word();  // "since"
  std::string date = next_word();
  std::string clock = next_word();  // anything after it is ignored

  // Each cut shortens `date`, so year, month and day have to be taken in this order. With too few
  // dashes the later parts come out empty and two_chars ends the run.
  std::string year = cut(date, '-');
  std::string month = cut(date, '-');
  std::string day = date;
  // The year is held to exactly four characters, as the text for ct2mjd has fixed columns: "1"
  // becomes "0001".
  year = year.substr(0, std::min<std::size_t>(4, year.size()));
  while (year.size() < 4) year.insert(year.begin(), '0');
  std::string text = year + two_chars(month, "Error in lenMonth", file) +
                     two_chars(day, "DIE in trying to get the day", file) + ".";
  // A date without a clock means midnight.
  if (clock.empty()) {
    text += "000000";
  } else {
    // All three clock parts are required. "06:00" leaves the seconds empty and "06:00:00.0" gives
    // four characters for them; both end the run in two_chars.
    const std::string hour = cut(clock, ':');
    const std::string minute = cut(clock, ':');
    const std::string second = clock;
    text += two_chars(hour, "DIE in trying to get the hour", file) +
            two_chars(minute, "DIE in trying to get the min", file) +
            two_chars(second, "DIE in trying to get the sec", file);
  }
  ct2mjd(text, reference);
}

// Finds the time variable through the data variable: the name of its first dimension is looked up
// as a variable, so the time axis must carry the name of its dimension. The stored values are then
// turned into dates with the unit and reference from "units".
void read_list_time(cf_time_list& list, const std::string& file, const std::string& name) {
  static const std::string routine = "READ_LIST_TIME";
  std::string varname;
  get_netcdf_varname(name, varname);
  const std::string f = trim_right(file);
  int ncid = 0, varid = 0, tvarid = 0, ndims = 0;
  int dimids[NC_MAX_VAR_DIMS];
  char dname[NC_MAX_NAME + 1] = {};
  // The assignment inside the argument keeps the netCDF status in the module's istat, and the
  // number tells which call of the routine failed. Keep the numbers distinct when adding a call.
  generic_netcdf_error(routine, 1, istat = nc_open(f.c_str(), NC_NOWRITE, &ncid), f);
  fio::write_list(16, "eFileName=", f);
  fio::flush(16);
  generic_netcdf_error(routine, 2, istat = nc_inq_varid(ncid, varname.c_str(), &varid), f);
  fio::write_list(16, "eStringCF=", varname);
  fio::flush(16);
  generic_netcdf_error(routine, 3, istat = nc_inq_var(ncid, varid, nullptr, nullptr, &ndims,
                                                      dimids, nullptr), f);
  if (ndims < 1) parallel_abort("READ_LIST_TIME: " + varname + " has no time dimension in " + f);
  // The time is the slowest dimension: first in the declaration.
  generic_netcdf_error(routine, 4, istat = nc_inq_dimname(ncid, dimids[0], dname), f);
  std::string tname(dname);
  tname = tname.substr(0, std::min<std::size_t>(20, tname.size()));
  generic_netcdf_error(routine, 5, istat = nc_inq_varid(ncid, tname.c_str(), &tvarid), f);

  // The length is asked first because nc_get_att_text writes the whole attribute and adds no
  // terminator. The buffer must hold all of it, and the cut to 100 characters can only follow the
  // read.
  std::size_t alen = 0;
  generic_netcdf_error(routine, 6, istat = nc_inq_attlen(ncid, tvarid, "units", &alen), f);
  std::string units(alen, ' ');
  generic_netcdf_error(routine, 7, istat = nc_get_att_text(ncid, tvarid, "units", units.data()),
                       f);
  units.resize(std::min<std::size_t>(100, units.size()));
  double factor = 0, reference = 0;
  cf_extract_time(units, factor, reference, f);

  int tdims = 0;
  int tdimids[NC_MAX_VAR_DIMS];
  generic_netcdf_error(routine, 8, istat = nc_inq_var(ncid, tvarid, nullptr, nullptr, &tdims,
                                                      tdimids, nullptr), f);
  // The buffer below is sized from a single dimension, while nc_get_var_double fills the whole
  // variable; a second dimension would write past its end.
  if (tdims != 1) parallel_abort("READ_LIST_TIME: time variable " + tname + " is not 1-D in " + f);
  std::size_t n = 0;
  generic_netcdf_error(routine, 9, istat = nc_inq_dimlen(ncid, tdimids[0], &n), f);
  std::vector<double> values(n);
  // A file with no time records yet is accepted and yields an empty list.
  if (n > 0)
    generic_netcdf_error(routine, 10, istat = nc_get_var_double(ncid, tvarid, values.data()), f);
  generic_netcdf_error(routine, 11, istat = nc_close(ncid), f);

  list.nbTime = static_cast<int>(n);
  list.ListTime.resize(n);
  // Worked case: "hours since 2000-01-01 06:00:00" gives a reference of 51544.25, so a stored 12
  // becomes 51544.25 + 12/24 = 51544.75.
  for (std::size_t j = 0; j < n; ++j) list.ListTime[j] = reference + factor * values[j];
}

void read_offset_scale_factor(const std::string& file, double& scale, double& offset,
                              const std::string& name) {
  static const std::string routine = "READ_OFFSET_SCALE_FACTOR";
  std::string varname;
  get_netcdf_varname(name, varname);
  const std::string f = trim_right(file);
  int ncid = 0, varid = 0, ndims = 0;
  int dimids[NC_MAX_VAR_DIMS];
  generic_netcdf_error(routine, 1, istat = nc_open(f.c_str(), NC_NOWRITE, &ncid), f);
  generic_netcdf_error(routine, 2, istat = nc_inq_varid(ncid, varname.c_str(), &varid), f);
  generic_netcdf_error(routine, 3, istat = nc_inq_var(ncid, varid, nullptr, nullptr, &ndims,
                                                      dimids, nullptr), f);
  std::size_t first = 0;  // the fastest dimension: last in the declaration
  if (ndims > 0)
    generic_netcdf_error(routine, 4, istat = nc_inq_dimlen(ncid, dimids[ndims - 1], &first), f);
  // One real attribute; absent, textual or empty gives the neutral value.
  auto attribute = [&](const char* att, double neutral) {
    // A missing attribute is normal here, so the status is tested directly and not passed to
    // generic_netcdf_error, which would end the run.
    std::size_t len = 0;
    nc_type type = NC_NAT;
    if (nc_inq_att(ncid, varid, att, &type, &len) != NC_NOERR || len < 1 || type == NC_CHAR ||
        type == NC_STRING)
      return neutral;
    // The library writes all `len` values, so the buffer needs that size although just the first
    // value is used.
    std::vector<double> v(len);
    return nc_get_att_double(ncid, varid, att, v.data()) == NC_NOERR ? v[0] : neutral;
  };
  scale = attribute("scale_factor", 1.0);
  offset = attribute("add_offset", 0.0);
  generic_netcdf_error(routine, 5, istat = nc_close(ncid), f);
}

// An exact file name wins over the numbered ones. With prefix "Wind.nc" and no such file, the
// search goes on with "Wind.nc0001.nc", as the number is appended to the full prefix.
void read_file_array(cf_file_list& evar_file, const std::string& prefix) {
  const std::string p = trim_right(prefix);
  evar_file = cf_file_list{};
  if (fio::file_exists(p)) {
    evar_file.nbFile = 1;
    evar_file.ListFile = {p};
  } else {
    // k ends as the last number before the first gap: with 0001, 0002 and 0004 present it is 2,
    // and 0004 is ignored.
    int k = 0;
    while (fio::file_exists(p + four_digits(k + 1) + ".nc")) ++k;
    if (k == 0) {
      fio::write_list(6, "We have zero file error");
      fio::write_list(6, "ePrefix_File=", p);
      parallel_abort("Error: neither " + p + " nor " + p + "0001.nc exists");
    }
    evar_file.nbFile = k;
    for (int j = 1; j <= k; ++j) evar_file.ListFile.push_back(p + four_digits(j) + ".nc");
  }
  for (int j = 1; j <= evar_file.nbFile; ++j)
    fio::write_list(6, "ifile=", j, " eFILE=", evar_file.ListFile[j - 1]);
}

void read_list_series_time(cf_time_series& evar_series, const cf_file_list& evar_file,
                           const std::string& name) {
  const int nb = evar_file.nbFile;
  if (nb == 0) {
    fio::write_list(6, "We have zero file.");
    fio::write_list(6, "Error in READ_LIST_SERIES_TIME");
    parallel_abort("Error here");
  }
  std::vector<cf_time_list> lists(nb);
  // Up to four files are all opened, hence the test for more than four below. With six files, 1,
  // 2, 3 and 6 are read and 4 and 5 are derived.
  for (int k = 1; k <= nb; ++k)
    if (k <= 3 || k == nb) read_list_time(lists[k - 1], evar_file.ListFile[k - 1], name);
  if (nb > 4) {
    // Files 4 .. nb-1 repeat file 2's records, shifted by the step between
    // the starts of files 2 and 3; file 3 must hold as many records.
    const cf_time_list& l2 = lists[1];
    const cf_time_list& l3 = lists[2];
    // File 4 is built from file 3's times using file 2's count, so a shorter file 3 would be read
    // past its end. The shift also needs a first time in both.
    if (l3.nbTime < l2.nbTime || l2.nbTime == 0)
      parallel_abort("READ_LIST_SERIES_TIME: " + evar_file.ListFile[2] +
                     " holds fewer records than " + evar_file.ListFile[1] +
                     ": the times of the files after it are unknown");
    const double shift = l3.ListTime[0] - l2.ListTime[0];
    // Must run upward, as each list is built from the one before it. If files 2 and 3 start at
    // 51575 and 51603, the shift is 28 and files 4 and 5 start at 51631 and 51659.
    for (int k = 4; k <= nb - 1; ++k) {
      lists[k - 1].nbTime = l2.nbTime;
      lists[k - 1].ListTime.resize(l2.nbTime);
      for (int j = 0; j < l2.nbTime; ++j)
        lists[k - 1].ListTime[j] = lists[k - 2].ListTime[j] + shift;
    }
  }
  int total = 0;
  for (const auto& l : lists) total += l.nbTime;
  evar_series.nbTime = total;
  evar_series.ListTime.allocate(total);
  evar_series.ListIFile.allocate(total);
  evar_series.ListIRec.allocate(total);
  // Numbers the records through all files, in file order and without sorting or removing equal
  // times. With 3 records in file 1 and 2 in file 2, entry 4 is file 2, record 1. An empty file
  // adds no entries, but the files after it keep their numbers.
  int idx = 0;
  for (int k = 1; k <= nb; ++k)
    for (int j = 1; j <= lists[k - 1].nbTime; ++j) {
      ++idx;
      evar_series.ListIFile(idx) = k;
      evar_series.ListIRec(idx) = j;
      evar_series.ListTime(idx) = lists[k - 1].ListTime[j - 1];
    }
}

// With `multiple` 0, rank 0 reads the time axes and packing and sends them on; otherwise each
// process reads them itself. The sends and receives must pair up, so all processes have to call
// this with the same `multiple` and in the same order of variables.
void init_netcdf_cf(cf_var_record& evar, int multiple, const std::string& prefix,
                    const std::string& name, int mode) {
  evar = cf_var_record{};
  // Runs on every process whatever `multiple` is, so each one must be able to see the files.
  read_file_array(evar.files, prefix);
  const bool lists_from_root = multiple == 0;
  if (myrank == 0 || !lists_from_root) {
    read_list_series_time(evar.series, evar.files, name);
    // The packing comes from the first file, and the record holds one pair of values for the whole
    // series.
    read_offset_scale_factor(evar.files.ListFile[0], evar.scale, evar.offset, name);
  }
  if (mode == 5) get_interpolation_array(evar, evar.files.ListFile[0], name);
  evar.direct = mode == 5 ? 0 : 1;

  // The count travels first because receivers size their arrays from it. It shares tag 811 with
  // ListIFile; this works because MPI keeps messages between two ranks with the same tag and
  // communicator in order. Swapping the sends or the receives on one side would mix them up.
  if (lists_from_root && nproc > 1) {
    auto& s = evar.series;
    if (myrank == 0) {
      for (int p = 1; p < nproc; ++p)
        talvex_msgp::check_mpi(MPI_Send(&s.nbTime, 1, talvex_msgp::itype, p, 811, comm));
      for (int p = 1; p < nproc; ++p) {
        talvex_msgp::check_mpi(MPI_Send(s.ListIFile.data(), s.nbTime, talvex_msgp::itype, p, 811, comm), "CF set-up: message passing");
        talvex_msgp::check_mpi(MPI_Send(s.ListIRec.data(), s.nbTime, talvex_msgp::itype, p, 812, comm), "CF set-up: message passing");
        talvex_msgp::check_mpi(MPI_Send(s.ListTime.data(), s.nbTime, talvex_msgp::rtype, p, 813, comm), "CF set-up: message passing");
      }
      double pack[2] = {evar.scale, evar.offset};
      for (int p = 1; p < nproc; ++p) talvex_msgp::check_mpi(MPI_Send(pack, 2, talvex_msgp::rtype, p, 814, comm), "CF set-up: message passing");
    } else {
      MPI_Status st;
      talvex_msgp::check_mpi(MPI_Recv(&s.nbTime, 1, talvex_msgp::itype, 0, 811, comm, &st), "CF set-up: message passing");
      // The arrays need their full size before data() is handed to MPI_Recv, which writes straight
      // into them.
      s.ListIFile.allocate(s.nbTime);
      s.ListIRec.allocate(s.nbTime);
      s.ListTime.allocate(s.nbTime);
      talvex_msgp::check_mpi(MPI_Recv(s.ListIFile.data(), s.nbTime, talvex_msgp::itype, 0, 811, comm, &st), "CF set-up: message passing");
      talvex_msgp::check_mpi(MPI_Recv(s.ListIRec.data(), s.nbTime, talvex_msgp::itype, 0, 812, comm, &st), "CF set-up: message passing");
      talvex_msgp::check_mpi(MPI_Recv(s.ListTime.data(), s.nbTime, talvex_msgp::rtype, 0, 813, comm, &st), "CF set-up: message passing");
      // The order is scale, then offset, the same as in the send on rank 0.
      double pack[2] = {1, 0};
      talvex_msgp::check_mpi(MPI_Recv(pack, 2, talvex_msgp::rtype, 0, 814, comm, &st), "CF set-up: message passing");
      evar.scale = pack[0];
      evar.offset = pack[1];
    }
  }

  const std::string n = trim_right(name);
  evar.ncomp = (n == "WIND10" || n == "SurfCurr") ? 2 : 1;
  // Keeps the generic name, such as "WIND10", and not the file variable that get_netcdf_varname
  // derives from it.
  evar.var_name = name.substr(0, std::min<std::size_t>(100, name.size()));
  // Series numbers start at 1, so 0 marks both slots as holding no record yet.
  evar.irec1 = evar.irec2 = 0;
  istat = 0;
  try {
    evar.rec1.allocate(talvex_glbl::npa, evar.ncomp);
    evar.rec2.allocate(talvex_glbl::npa, evar.ncomp);
  } catch (const std::bad_alloc&) {
    istat = alloc_failed;
    parallel_abort("INIT_NETCDF_CF: allocation of the records of " + n + " failed");
  }
}

void init_netcdf_cf_allvar(int mode, double eYear, double eMonth, double eDay, double eHour,
                           double eMin, double eSec) {
  const int year_i = trunc_int(eYear), mon_i = trunc_int(eMonth), day_i = trunc_int(eDay);
  const int hour_i = trunc_int(eHour), min_i = trunc_int(eMin), sec_i = trunc_int(eSec);
  fio::write_list(6, "eYear  =", eYear);
  fio::write_list(6, " year_i =", year_i);
  fio::write_list(6, "eMonth =", eMonth);
  fio::write_list(6, " mon_i  =", mon_i);
  fio::write_list(6, "eDay   =", eDay);
  fio::write_list(6, " day_i  =", day_i);
  fio::write_list(6, "eHour  =", eHour);
  fio::write_list(6, " hour_i =", hour_i);
  fio::write_list(6, "eMin   =", eMin);
  fio::write_list(6, " min_i  =", min_i);
  fio::write_list(6, "eSec   =", eSec);
  fio::write_list(6, " sec_i  =", sec_i);
  // Uses the truncated fields, so the start date falls on a whole second.
  date_convertsix2mjd(year_i, mon_i, day_i, hour_i, min_i, sec_i, estartsim);

  // A repeated set-up starts afresh rather than stumbling on the old records.
  release_cf_variables();
  outvar1.allocate(talvex_glbl::npa);
  outvar2.allocate(talvex_glbl::npa, 2);
  // Passing 0 for `multiple` has rank 0 read the time axes and packing for both variables.
  init_netcdf_cf(var_wind, 0, "Wind.nc", "WIND10", mode);
  init_netcdf_cf(var_pres, 0, "Bulk.nc", "Pair", mode);
  // Per-node records are scattered from rank 0 through tables built once.
  if (mode != 5 && nproc > 1) {
    // The order matters: the send types are built without messages, from the node lists that the
    // first call gathers on every rank. Mode 5 needs neither, as each process interpolates to its
    // own nodes, and a single process has nobody to send to.
    collect_all_iplg();
    setup_oned_scatter_array();
  }
}

}  // namespace cf_variables
