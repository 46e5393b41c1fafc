//===-- tests/Hydro/CalendarTest.cpp - calendar conversions -----*- C++ -*-===//
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Hydro/simpler_wind/calendar.h"
#include "support/test_util.h"

namespace {

using namespace cf_variables;

TEST(Calendar, EpochsOfTheJulianAndModifiedJulianDates) {
  double jd = 0, mjd = 1;
  date2jd(2000, 1, 1, 12, 0, 0, jd);
  EXPECT_EQ(jd, 2451545.0);
  date_convertsix2mjd(1858, 11, 17, 0, 0, 0, mjd);
  EXPECT_EQ(mjd, 0.0);
  ct2mjd("20000101.000000", mjd);
  EXPECT_EQ(mjd, 51544.0);
  // No range test on the time of day: 24:00:00 is the next midnight.
  double a = 0, b = 0;
  date2jd(1999, 12, 31, 24, 0, 0, a);
  date2jd(2000, 1, 1, 0, 0, 0, b);
  EXPECT_EQ(a, b);
}

TEST(Calendar, DatesBeforeTheCommonEraUseFloorDivision) {
  // Julian day 0 is noon of 24 November 4714 BC (year -4713) in the
  // proleptic Gregorian calendar.
  double jd = 1;
  date2jd(-4713, 11, 24, 12, 0, 0, jd);
  EXPECT_EQ(jd, 0.0);
  int y, mo, d, h, mi, s;
  jd2date(y, mo, d, h, mi, s, 0.0);
  EXPECT_EQ((std::array<int, 6>{y, mo, d, h, mi, s}), (std::array<int, 6>{-4713, 11, 24, 12, 0, 0}));
}

TEST(Calendar, RoundTripsAndCarriesOfTheLastSecond) {
  struct Case { double mjd; const char* text; };
  const Case cases[] = {
      {0.0, "18581117.000000"},
      {51544.5, "20000101.120000"},
      {51544.0 + 58.7 / 86400.0, "20000101.000058"},  // fraction cut
      {51544.0 - 0.4 / 86400.0, "20000101.000000"},  // 23:59:59.6 carries to the new year
      {51603.0, "20000229.000000"},                  // leap day of 2000
      {15079.0, "19000301.000000"},                  // 1900 has no 29 February
  };
  for (const Case& c : cases) {
    std::string text;
    mjd2ct(c.mjd, text);
    EXPECT_EQ(text, c.text) << c.mjd;
  }
  for (const char* text : {"20261227.184330", "19000228.235959", "21000101.000000"}) {
    double mjd = 0;
    std::string back;
    ct2mjd(text, mjd);
    mjd2ct(mjd, back);
    EXPECT_EQ(back, text);
  }
}

TEST(Calendar, MonthLengths) {
  struct Case { int year, month, days; };
  const Case cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28},
                        {2023, 4, 30}, {2023, 12, 31}, {2023, 13, -7}, {2023, 0, -7}};
  for (const Case& c : cases) {
    int n = -7;
    month_len(c.year, c.month, n);
    EXPECT_EQ(n, c.days) << c.year << "-" << c.month;
  }
}

TEST(Calendar, TextThatIsNoDateEndsTheRun) {
  int y, mo, d, h, mi, s;
  date_convertstring2six(y, mo, d, h, mi, s, "20001 02.030405");
  EXPECT_EQ(mo, 1);  // a blank after a digit ends the field
  for (const char* bad : {"2000-1-2 03:04", "2000", "2000010X.000000"}) {
    const std::string msg = talvex::test::abort_message(
        [&] { date_convertstring2six(y, mo, d, h, mi, s, bad); });
    EXPECT_EQ(msg, std::string("CF: date-time text not YYYYMMDD.HHMMSS: '") + bad + "'");
  }
}

}  // namespace
