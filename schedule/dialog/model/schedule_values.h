// What the rule dialog holds while it is open: the values read from a rule
// text (LoadRule), shown in the controls, stored back on OK and written out
// again (BuildRule).
//
//   DTSTART:20010115T083000
//   RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30
//
// BuildRule writes its parts in one fixed order: FREQ, INTERVAL or TINTERVAL,
// COUNT, UNTIL, then BYYEARDAY, BYMONTH, BYMONTHDAY, BYDAY, BYHOUR, BYMINUTE.
// A period of a day or more is written with its whole hours ("360000"), so
// that it comes back as it went in.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/oledatetime.h"

namespace tovra {

// The frequency choices: FREQ + 1, and Never for a rule that does not repeat.
enum FrequencyChoice : int { kNever = 0, kHourly = 1, kDaily = 2, kWeekly = 3, kMonthly = 4, kYearly = 5 };

// Sunday to Saturday.
using DayFlags = std::array<bool, 7>;

struct ScheduleValues {
  // Start and until default to now.
  explicit ScheduleValues(OleDateTime now) : start(now), until(now) {}

  OleDateTime start;
  int frequency = kNever;
  int interval = 1;
  std::chrono::seconds period{3600};
  std::string by_day, by_month, by_month_day, by_year_day, by_hour, by_minute;
  bool count_set = false;
  int count = 1;
  bool until_set = false;
  OleDateTime until;
  DayFlags day_flags{};
  // The numbered day of BYDAY ("-1FR": n -1, code 5); n 0 and code -1: none.
  int numbered_n = 0;
  int numbered_code = -1;

  bool HasNumberedDay() const { return numbered_n != 0 && numbered_code != -1; }
  // Whether some day flag is set.
  bool AnyDayChecked() const;

  // Reads a rule text: 1, or -1 when DTSTART, FREQ, or the INTERVAL or
  // TINTERVAL its frequency needs is missing; what was read before stays.
  int LoadRule(std::string_view text);
  // Reads BYDAY items into the day flags and the numbered day: plain codes
  // 0-6 and plain ranges set flags, a numbered item is the numbered day (the
  // last one wins), and a "-" after a numbered item ends the reading.
  void LoadDayList(std::string_view text);
  // The rule text the values make.
  std::string BuildRule() const;
};

// The codes of the checked boxes, Sunday to Saturday, then the numbered day
// when n is not 0 and code lies in 0-9: "MO,WE,-1FR".
std::string BuildDayList(const DayFlags& boxes, int n, int code);

// The two-letter code of a weekday 0-6, and "D", "WKD", "WED" for 7-9.
std::string_view DayCodeText(int code);

}  // namespace tovra
