//===-- Hydro/simpler_wind/calendar.cpp - calendar conversions --*- C++ -*-===//
/// \file
/// \brief Day numbers by the integer formulas of the Gregorian calendar;
/// every integer division is a floor of the exact quotient, formed in
/// floating point so that negative quotients round toward minus infinity.
#include "Hydro/simpler_wind/calendar.h"

#include <cmath>
#include <cstdio>

#include "Core/talvex_msgp.h"

namespace cf_variables {

namespace {

// A plain integer division would cut toward zero: -1 / 12 gives 0 there and -1 here.
long long fdiv(double num, double den) { return static_cast<long long>(std::floor(num / den)); }

// The origin, 2400000.5, comes from date2jd itself, so both directions subtract and add the very
// number that the formula gives for 1858-11-17 00:00:00.
double mjd_origin() {
  double jd0 = 0.0;
  date2jd(1858, 11, 17, 0, 0, 0, jd0);
  return jd0;
}

}  // namespace

void date2jd(int year, int month, int day, int hour, int minute, int second, double& jd) {
  // The year is counted from March, which puts the leap day at its end: a is 1 for January and
  // February, which become months 10 and 11 of the year before, and 0 from March on.
  const long long a = fdiv(14 - month, 12);
  const long long y = year + 4800 - a;
  const long long m = month + 12 * a - 3;
  // For 2000-01-01, a = 1, y = 6799 and m = 10, so n = 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045
  // = 2451545.
  const long long n = day + fdiv(153 * m + 2, 5) + 365 * y + fdiv(double(y), 4) -
                      fdiv(double(y), 100) + fdiv(double(y), 400) - 32045;
  // A Julian day starts at noon, so midnight lies half a day before n: 2000-01-01 00:00:00 gives
  // 2451544.5.
  jd = double(n) + ((hour - 12) * 3600.0 + minute * 60.0 + second) / 86400.0;
}

void month_len(int year, int month, int& ndays) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: ndays = 31; break;
    case 4: case 6: case 9: case 11: ndays = 30; break;
    case 2:
      // 1900 has 28 days and 2000 has 29.
      ndays = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
      break;
    default: break;  // not a month: left as it was
  }
}

void jd2date(int& year, int& month, int& day, int& hour, int& minute, int& second, double jd) {
  // Adding a half moves the day boundary from noon to midnight, so all times of one calendar day
  // give the same number.
  const double jj = std::floor(jd + 0.5);
  const long long j = static_cast<long long>(jj);
  const long long a = j + 32044;
  // The steps take off 400-year, 4-year and month blocks in turn. For j = 2451545: a = 2483589, b
  // = 67, c = 36465, d = 99, e = 306 and m = 10, which gives 1 January 2000.
  const long long b = fdiv(4.0 * a + 3, 146097);
  const long long c = a - fdiv(146097.0 * b, 4);
  const long long d = fdiv(4.0 * c + 3, 1461);
  const long long e = c - fdiv(1461.0 * d, 4);
  const long long m = fdiv(5.0 * e + 2, 153);
  day = static_cast<int>(e - fdiv(153.0 * m + 2, 5) + 1);
  month = static_cast<int>(m + 3 - 12 * fdiv(double(m), 10));
  year = static_cast<int>(100 * b + d - 4800 + fdiv(double(m), 10));

  // Seconds since midnight, then reduced by whole hours and whole minutes.
  double s = (jd - jj + 0.5) * 86400.0;
  hour = static_cast<int>(std::floor(s / 3600.0));
  s -= 3600.0 * hour;
  minute = static_cast<int>(std::floor(s / 60.0));
  s -= 60.0 * minute;
  // Rounding error in jd can leave a whole minute slightly short, as 59.99999 seconds; from 59.5
  // on the next minute is taken.
  if (std::lround(s) == 60) {
    second = 0;
    ++minute;
  } else {
    second = static_cast<int>(std::floor(s));
  }
  // The carries must run from minute to year, since each can trigger the next: 23:59:59.8 on 29
  // February 2000 becomes minute 60, hour 24, day 30 and finally 1 March.
  if (minute == 60) { minute = 0; ++hour; }
  if (hour == 24) { hour = 0; ++day; }
  int ndays = 0;
  month_len(year, month, ndays);
  if (day == ndays + 1) { day = 1; ++month; }
  if (month == 13) { month = 1; ++year; }
}

void date_convertsix2string(int year, int month, int day, int hour, int minute, int second,
                            std::string& text) {
  char buf[32];
  // The widths are minimums, so the fixed positions that date_convertstring2six expects hold for
  // years 0 to 9999.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d.%02d%02d%02d", year, month, day, hour, minute,
                second);
  text = buf;
}

void date_convertstring2six(int& year, int& month, int& day, int& hour, int& minute, int& second,
                            const std::string& text) {
  struct Field { int first, width; int* out; };
  const Field fields[] = {{0, 4, &year}, {4, 2, &month}, {6, 2, &day},
                          {9, 2, &hour}, {11, 2, &minute}, {13, 2, &second}};
  for (const Field& f : fields) {
    // A text too short for a field gives an empty part and ends the run; characters beyond the
    // fifteenth are ignored.
    const std::string part = text.size() >= std::size_t(f.first + f.width)
                                 ? text.substr(f.first, f.width) : std::string();
    int value = 0, used = 0;
    // After the number only blanks may follow, so "7 " is accepted and "1x" is refused.
    const bool read = !part.empty() && std::sscanf(part.c_str(), "%d%n", &value, &used) == 1 &&
                      part.find_first_not_of(' ', used) == std::string::npos;
    if (!read)
      talvex_msgp::parallel_abort("CF: date-time text not YYYYMMDD.HHMMSS: '" + text + "'");
    *f.out = value;
  }
}

void date_convertsix2mjd(int year, int month, int day, int hour, int minute, int second,
                         double& mjd) {
  double jd = 0.0;
  date2jd(year, month, day, hour, minute, second, jd);
  // For 2000-01-01 00:00:00 this is 2451544.5 - 2400000.5 = 51544.
  mjd = jd - mjd_origin();
}

void ct2mjd(const std::string& text, double& mjd) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  date_convertstring2six(y, mo, d, h, mi, s, text);
  date_convertsix2mjd(y, mo, d, h, mi, s, mjd);
}

void mjd2ct(double mjd, std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // jd2date expects a full Julian date, so the origin is added back: 51544.5 becomes
  // 20000101.120000.
  jd2date(y, mo, d, h, mi, s, mjd + mjd_origin());
  date_convertsix2string(y, mo, d, h, mi, s, text);
}

}  // namespace cf_variables
