//===-- Hydro/simpler_wind/calendar.h - calendar conversions ----*- C++ -*-===//
/// \file
/// \brief Conversions between calendar fields, "YYYYMMDD.HHMMSS" texts and
/// Julian and modified Julian dates, in the proleptic Gregorian calendar.
///
/// The CF forcing reader keeps every time as a modified Julian date (days
/// since 1858-11-17 00:00:00).  A Julian date counts days from noon, so
/// midnight falls on .5.  Nothing here keeps state.
#pragma once

#include <string>

namespace cf_variables {

/// Julian date of the six calendar fields; hour, minute and second are not
/// range-tested, so 24:00:00 of one day is 00:00:00 of the next.
void date2jd(int year, int month, int day, int hour, int minute, int second, double& jd);
/// Calendar fields of a Julian date; a time just below a whole minute comes
/// back as that minute with second 0, other fractions of a second are cut.
void jd2date(int& year, int& month, int& day, int& hour, int& minute, int& second, double jd);
/// Days of the month; a month outside 1..12 leaves ndays unchanged.
void month_len(int year, int month, int& ndays);
/// The 15-character text YYYYMMDD.HHMMSS of the six fields.
void date_convertsix2string(int year, int month, int day, int hour, int minute, int second,
                            std::string& text);
/// The six fields of a YYYYMMDD.HHMMSS text (character 9 is skipped); a field
/// that is not an integer ends the run with a message quoting the text.
void date_convertstring2six(int& year, int& month, int& day, int& hour, int& minute, int& second,
                            const std::string& text);
/// Modified Julian date of the six fields.
void date_convertsix2mjd(int year, int month, int day, int hour, int minute, int second,
                         double& mjd);
/// Modified Julian date of a YYYYMMDD.HHMMSS text.
void ct2mjd(const std::string& text, double& mjd);
/// YYYYMMDD.HHMMSS text of a modified Julian date.
void mjd2ct(double mjd, std::string& text);

}  // namespace cf_variables
