/*
 * Checks the set of days that a monthly or yearly rule selects in one year, and the weekday
 * arithmetic beneath it. Each table row pairs rule parts with a predicate, and a shared helper
 * walks the whole year comparing the two day by day. That walk takes month lengths and weekdays
 * from the same schedule code, so the last test ties the weekdays to fixed dates.
 */
#include "schedule/year_days.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace tovra;

// The schedule's first date: monthly intervals are counted from its month, and its day or month
// stands in for parts that the rule leaves out.
struct Start {
  int year, month, day;
};

// Which days of the year a rule's parts select, given as a rule over
// (month, day, weekday, month length).
using Selects = std::function<bool(int m, int d, int wd, int len)>;

void ExpectYear(const std::string& parts, int frequency, Start start, int interval, int year,
                const Selects& selects) {
  const RuleList lines = ScheduleParser().Parse(("RRULE:" + parts).c_str());
  // Has to be fatal, since the pointer is dereferenced next. It returns from this helper only, so
  // the caller goes on to its next row.
  ASSERT_NE(FindRecurrence(lines), nullptr) << parts;
  YearSet set;
  const int count = ExpandYear(*FindRecurrence(lines),
                               year, {frequency, start.year, start.month, start.day, interval},
                               &set);
  // The bit index i runs on across months and is not reset: 1 February is bit 31.
  int i = 0, want = 0;
  for (int m = 1; m <= 12; ++m) {
    const int len = DaysInMonth(year, m);
    for (int d = 1; d <= len; ++d, ++i) {
      const bool expected = selects(m, d, DayOfWeek(m, d, year), len);
      want += expected;
      EXPECT_EQ(set.test(static_cast<std::size_t>(i)), expected)
          << parts << " in " << year << ": " << m << "/" << d;
    }
  }
  EXPECT_EQ(count, want) << parts << " in " << year;
  // The set has 368 bits, more than a year has days. Bits 365 to 367 of a common year, or 366 and
  // 367 of a leap year, must stay clear or the count would include days that do not exist.
  for (std::size_t b = static_cast<std::size_t>(DaysInYear(year)); b < set.size(); ++b)
    EXPECT_FALSE(set.test(b));
}

TEST(ExpandYear, Monthly) {
  // Plain weekdays are intersected with BYMONTHDAY, while numbered items are added to the result.
  // The interval counts months from the start: from November 2000 in steps of 3, February 2001 is
  // at offset 3 and is taken, and months before the start have negative offsets and are not. "5MO"
  // selects nothing because its seven-day window, days 29 to 35, never fits inside a month.
  const struct {
    const char* parts;
    Start start;
    int interval, year;
    Selects selects;
  } cases[] = {
      {"FREQ=MONTHLY", {2001, 1, 31}, 1, 2001, [](int, int d, int, int) { return d == 31; }},
      {"FREQ=MONTHLY", {2000, 11, 15}, 3, 2001,
       [](int m, int d, int, int) { return d == 15 && m % 3 == 2; }},
      {"FREQ=MONTHLY", {2000, 11, 15}, 3, 2000,
       [](int m, int d, int, int) { return d == 15 && m == 11; }},
      {"FREQ=MONTHLY", {2002, 1, 15}, 1, 2001, [](int, int, int, int) { return false; }},
      {"BYDAY=MO", {2001, 1, 1}, 1, 2001, [](int, int, int wd, int) { return wd == 1; }},
      {"BYDAY=MO;BYMONTHDAY=1-7", {2001, 1, 1}, 1, 2001,
       [](int, int d, int wd, int) { return wd == 1 && d <= 7; }},
      {"BYDAY=MO,1FR", {2001, 1, 1}, 1, 2001,
       [](int, int d, int wd, int) { return wd == 1 || (wd == 5 && d <= 7); }},
      {"BYDAY=MO-WE", {2001, 1, 1}, 2, 2001,
       [](int m, int, int wd, int) { return m % 2 == 1 && wd >= 1 && wd <= 3; }},
      {"BYMONTHDAY=1,15", {2001, 1, 1}, 1, 2001,
       [](int, int d, int, int) { return d == 1 || d == 15; }},
      {"BYMONTHDAY=31,0", {2001, 1, 1}, 1, 2001,  // a bad list does not count: the start's day
       [](int, int d, int, int) { return d == 1; }},
      {"BYDAY=-1D", {2000, 1, 1}, 1, 2000, [](int, int d, int, int len) { return d == len; }},
      {"BYDAY=3D,-31D", {2000, 1, 1}, 1, 2000,
       [](int, int d, int, int len) { return d == 3 || (len == 31 && d == 1); }},
      {"BYDAY=5MO", {2001, 1, 1}, 1, 2001, [](int, int, int, int) { return false; }},
      {"BYDAY=1WED", {2001, 1, 1}, 1, 2001,
       [](int, int d, int wd, int) { return d <= 7 && (wd == 0 || wd == 6); }},
      {"BYDAY=2WKD", {2001, 1, 1}, 1, 2001,
       [](int, int d, int wd, int) { return d >= 8 && d <= 14 && wd >= 1 && wd <= 5; }},
      {"BYDAY=-2FR,4TH", {2001, 1, 1}, 1, 2001,
       [](int, int d, int wd, int len) {
         // For a month of 31 days the second last Friday lies in days 18 to 24, and the fourth
         // Thursday always lies in days 22 to 28.
         return (wd == 5 && d >= len - 13 && d <= len - 7) || (wd == 4 && d >= 22 && d <= 28);
       }},
      {"BYDAY=1MO-FR", {2001, 1, 1}, 1, 2001, [](int, int, int, int) { return false; }},
      {"BYDAY=WKD", {2001, 1, 1}, 1, 2001, [](int, int, int, int) { return false; }},
  };
  for (const auto& c : cases)
    ExpectYear(std::string("FREQ=MONTHLY;") + c.parts, MONTHLY, c.start, c.interval, c.year,
               c.selects);
}

TEST(ExpandYear, Yearly) {
  // Without BYMONTH and BYYEARDAY the start's month applies, so plain Mondays stay in January.
  // BYYEARDAY lifts that limit, and day 100 is 10 April in 2001 but 9 April in the leap year 2000.
  // A numbered item selects nothing here, yet still counts as a restriction.
  const struct {
    const char* parts;
    Start start;
    int year;
    Selects selects;
  } cases[] = {
      {"", {2000, 2, 29}, 2000, [](int m, int d, int, int) { return m == 2 && d == 29; }},
      {"", {2000, 2, 29}, 2001, [](int, int, int, int) { return false; }},
      {"", {2000, 2, 29}, 2004, [](int m, int d, int, int) { return m == 2 && d == 29; }},
      {"BYMONTH=1,7", {2001, 1, 15}, 2001,
       [](int m, int d, int, int) { return d == 15 && (m == 1 || m == 7); }},
      {"BYYEARDAY=100", {2001, 1, 15}, 2001, [](int m, int d, int, int) { return m == 4 && d == 10; }},
      {"BYYEARDAY=100", {2001, 1, 15}, 2000, [](int m, int d, int, int) { return m == 4 && d == 9; }},
      {"BYYEARDAY=366", {2001, 1, 15}, 2001, [](int, int, int, int) { return false; }},
      {"BYYEARDAY=366", {2001, 1, 15}, 2000, [](int m, int d, int, int) { return m == 12 && d == 31; }},
      {"BYDAY=MO", {2001, 1, 15}, 2001, [](int m, int, int wd, int) { return m == 1 && wd == 1; }},
      {"BYDAY=MO;BYMONTH=3", {2001, 1, 15}, 2001,
       [](int m, int, int wd, int) { return m == 3 && wd == 1; }},
      {"BYDAY=1MO", {2001, 1, 15}, 2001, [](int, int, int, int) { return false; }},
      {"BYMONTH=2;BYMONTHDAY=1-3,29", {2001, 1, 15}, 2004,
       [](int m, int d, int, int) { return m == 2 && (d <= 3 || d == 29); }},
  };
  // The semicolon is added only before actual parts, so an empty row tests FREQ=YEARLY alone. The
  // interval is fixed at 1 because the yearly branch of ExpandYear does not read it.
  for (const auto& c : cases)
    ExpectYear(std::string("FREQ=YEARLY") + (*c.parts ? ";" : "") + c.parts, YEARLY, c.start, 1, c.year, c.selects);
}

TEST(DayOfWeek, GregorianAndJulian) {
  EXPECT_EQ(DayOfWeek(1, 15, 2001), 1);
  EXPECT_EQ(DayOfWeek(2, 29, 2000), 2);
  EXPECT_EQ(DayOfWeek(1, 19, 2038), 2);
  // These two dates sit on either side of the calendar switch and must give consecutive weekdays:
  // their day numbers are 2299161 and 2299160, and adding 1 and taking the remainder by 7 gives 5
  // and 4.
  EXPECT_EQ(DayOfWeek(10, 15, 1582), 5);  // the first Gregorian day, a Friday
  EXPECT_EQ(DayOfWeek(10, 4, 1582), 4);   // the Julian day before it, a Thursday
}

}  // namespace
