// Local calendar fields to seconds since 1970, for a reader of many stored
// date-times in a row (a database result of a million rows), where mktime
// per value would dominate the read.
//
// - `LocalTimeReader::ToTime` answers a time whose local fields are the
//   given ones, as mktime with tm_isdst = -1 does, or -1 where mktime finds
//   none; fields out of their ranges (a 13th month, a leap second) are left
//   to mktime. A local time that occurs twice (the hour repeated when the
//   clocks go back) may be answered with either of its two times.
// - A reader remembers one hour of UTC whose two ends have the same offset
//   and answers from it without asking the time zone again; zones change
//   their offset at most once in an hour. A time outside it goes to mktime,
//   so a local time in a gap always does. Make one reader per result: it
//   does not see a change of the zone made while it lives.
// - `DaysFromCivil` is the day number of a proleptic Gregorian date (month
//   1..12), 1970-01-01 being day 0.
#pragma once

#include <cstdint>
#include <ctime>

namespace tovra {

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

class LocalTimeReader {
 public:
  std::time_t ToTime(const std::tm& local);

 private:
  void Remember(std::time_t t);

  bool known_ = false;  // [start_, start_ + 1 h) keeps offset_
  std::time_t start_ = 0;
  long offset_ = 0;
};

}  // namespace tovra
