// The days of one calendar year on which a MONTHLY or YEARLY rule falls.
#pragma once

#include <bitset>
#include <string_view>

#include "schedule/rule_parser.h"

namespace tovra {

// Bit i is day i of the year, 0 = 1 January.
using YearSet = std::bitset<368>;
// Bit d-1 is day d of a month.
using MonthDaySet = std::bitset<32>;
// Bit m-1 is month m.
using MonthSet = std::bitset<16>;

bool IsLeapYear(int year);
int DaysInYear(int year);
int DaysInMonth(int year, int month);

// 0 = Sunday; Gregorian from 15 October 1582, Julian before.
int DayOfWeek(int month, int day, int year);

// The first member at or after from and below end; -1 when there is none.
int FirstYearDay(const YearSet& set, int from, int end);

YearSet MonthDaysToYear(int year, const MonthDaySet& days);
YearSet MonthsToYear(int year, const MonthSet& months);

// Adds every day of the year whose weekday lies from code from to code to.
void WeekdaysToYear(YearSet* set, int from, int to, int year);
// Adds the days that the numbered item "n code" selects in every month.
void NumberedDayToYear(YearSet* set, int n, int code, int year);

enum DayKinds : int { kPlainDays = 1, kNumberedDays = 2 };
// Applies the items of a BYDAY text of the wanted kinds; answers how many
// were applied, or -1 for a numbered item followed by "-".
int ExpandDayList(std::string_view text, YearSet* set, int year, int kinds);

// What ExpandYear needs to know of the schedule besides the rule's parts.
struct ExpandContext {
  int frequency;
  int startYear, startMonth, startDay;
  int interval;
};

// Fills *yearDays for the year from the RRULE parts; answers the day count.
int ExpandYear(const RuleList& parts, int year, const ExpandContext& context, YearSet* yearDays);

}  // namespace tovra
