/*
 * Checks a date and time value from three sides: fields in and out, arithmetic and ordering, and
 * text in both directions. Tables of Parts feed the six-field constructor, and that same
 * constructor builds the expected values of the parse tests, so those lean on the round-trip test.
 * Errors are states, not exceptions: impossible fields and steps out of the years 100 to 9999 give
 * an invalid value, while a failed parse returns false and leaves its target as it was.
 */
#include "platform/oledatetime.h"

#include <chrono>
#include <clocale>
#include <gtest/gtest.h>

namespace {

using tovra::OleDateTime;
using namespace std::chrono_literals;

// Month and day count from 1, the hour from 0. As an aggregate it can be left as {} in rows whose
// parse must fail, where the fields are not read.
struct Parts {
  int year, month, day, hour, minute, second;
};

TEST(OleDateTime, PartsRoundTripAcrossTheRange) {
  // The first and last rows are the two ends of the range. Between them stand day 0 (1899-12-30),
  // the last second before the leap day that 1900 lacks, a real leap day, and 2038-01-19 03:14:08,
  // one second past what a signed 32-bit count from 1970 holds.
  const Parts cases[] = {
      {100, 1, 1, 0, 0, 0},     {1582, 10, 4, 12, 0, 0}, {1899, 12, 30, 0, 0, 0},
      {1900, 2, 28, 23, 59, 59}, {2000, 2, 29, 8, 30, 15}, {2038, 1, 19, 3, 14, 8},
      {2100, 3, 1, 0, 0, 1},    {9999, 12, 31, 23, 59, 59},
  };
  for (const Parts& p : cases) {
    const OleDateTime t(p.year, p.month, p.day, p.hour, p.minute, p.second);
    ASSERT_TRUE(t.IsValid()) << p.year << "-" << p.month << "-" << p.day;
    EXPECT_EQ(t.Year(), p.year);
    EXPECT_EQ(t.Month(), p.month);
    EXPECT_EQ(t.Day(), p.day);
    EXPECT_EQ(t.Hour(), p.hour);
    EXPECT_EQ(t.Minute(), p.minute);
    EXPECT_EQ(t.Second(), p.second);
  }
}

TEST(OleDateTime, ImpossiblePartsGiveInvalid) {
  // Each row breaks one rule, and nothing carries over: 24:00 is not the next midnight and second
  // 60 is no leap second. 1900-02-29 fails because a century year is a leap year only when 400
  // divides it.
  const Parts cases[] = {
      {99, 12, 31, 0, 0, 0}, {10000, 1, 1, 0, 0, 0}, {2001, 0, 1, 0, 0, 0}, {2001, 13, 1, 0, 0, 0},
      {2001, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2001, 4, 31, 0, 0, 0}, {2001, 1, 0, 0, 0, 0},
      {2001, 1, 1, 24, 0, 0}, {2001, 1, 1, 0, 60, 0}, {2001, 1, 1, 0, 0, 60}, {2001, 1, 1, -1, 0, 0},
  };
  for (const Parts& p : cases) {
    const OleDateTime t(p.year, p.month, p.day, p.hour, p.minute, p.second);
    EXPECT_EQ(t.GetStatus(), OleDateTime::invalid) << p.year << "-" << p.month << "-" << p.day;
    // No valid year can be mistaken for -1, as years start at 100.
    EXPECT_EQ(t.Year(), -1);
  }
  // Null and invalid are separate states, and a default-constructed value is in neither.
  EXPECT_EQ(OleDateTime::Null().GetStatus(), OleDateTime::null);
  EXPECT_EQ(OleDateTime().GetStatus(), OleDateTime::valid);
}

TEST(OleDateTime, WeekdayDayOfYearAndDayCount) {
  EXPECT_EQ(OleDateTime(2001, 1, 15, 8, 30, 0).DayOfWeek(), 1);   // Monday
  EXPECT_EQ(OleDateTime(1899, 12, 30, 0, 0, 0).DayOfWeek(), 6);  // Saturday
  // Dates before day 0 have negative day counts, and the C++ remainder of a negative number is
  // negative or zero, so the weekday needs a correction there. This row and the year 100 would
  // show a missing one.
  EXPECT_EQ(OleDateTime(1899, 12, 29, 0, 0, 0).DayOfWeek(), 5);
  EXPECT_EQ(OleDateTime(100, 1, 1, 0, 0, 0).DayOfWeek(), 5);     // proleptic Gregorian
  EXPECT_EQ(OleDateTime(2000, 12, 31, 0, 0, 0).DayOfYear(), 366);
  // Counted from 1: 31 + 28 + 1 = 60.
  EXPECT_EQ(OleDateTime(2001, 3, 1, 0, 0, 0).DayOfYear(), 60);
  // 1899-12-30 is day 0, so 1 January 1900 is day 2; noon adds nothing to the whole-day count.
  EXPECT_EQ(OleDateTime(1900, 1, 1, 12, 0, 0).DayCount(), 2);
  // Before the epoch the whole-day count rounds down, the time of day stays positive.
  const OleDateTime before(1899, 12, 29, 6, 0, 0);
  EXPECT_EQ(before.DayCount(), -1);
  EXPECT_EQ(before.Hour(), 6);
}

TEST(OleDateTime, ArithmeticIsExact) {
  OleDateTime t(2001, 1, 15, 8, 30, 0);
  // A million one-second steps land exactly where one big step does.
  OleDateTime stepped = t;
  for (int i = 0; i < 1000000; ++i) stepped += 1s;
  EXPECT_EQ(stepped, t + 1000000s);
  // A million seconds are 11 days and 49600 seconds, or 13:46:40. From 15 January 08:30:00 that
  // leads to 26 January 22:16:40.
  EXPECT_EQ(stepped.Day(), 26);
  EXPECT_EQ(stepped.Hour(), 22);
  EXPECT_EQ(stepped.Minute(), 16);
  EXPECT_EQ(stepped.Second(), 40);
  EXPECT_EQ(t + std::chrono::days(365) - std::chrono::days(365), t);
  EXPECT_LT(t, t + 1s);
  EXPECT_GT(t, t - 1s);

  OleDateTime late(9999, 12, 31, 23, 59, 59);
  EXPECT_EQ((late + 1s).GetStatus(), OleDateTime::invalid);
  EXPECT_EQ((OleDateTime(100, 1, 1, 0, 0, 0) - 1s).GetStatus(), OleDateTime::invalid);
  // A step from null gives invalid, not null.
  EXPECT_EQ((OleDateTime::Null() + 1s).GetStatus(), OleDateTime::invalid);
  // INT64_MAX seconds cannot be added to a positive 64-bit count of seconds without overflow, so
  // the answer must be found without forming that sum.
  EXPECT_EQ((late + std::chrono::seconds(INT64_MAX)).GetStatus(), OleDateTime::invalid);
}

TEST(OleDateTime, FormatUsesStrftimeCodes) {
  // Day and month names depend on the locale, so the expected texts need a fixed one.
  locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  const OleDateTime t(2001, 1, 15, 8, 30, 5);
  EXPECT_EQ(t.Format("%a %b %d,%Y at %H:%M:%S", c), "Mon Jan 15,2001 at 08:30:05");
  EXPECT_EQ(t.Format("%j %A %B", c), "015 Monday January");
  EXPECT_EQ(OleDateTime(812, 7, 4, 0, 0, 0).Format("%Y-%m-%d %a", c), "812-07-04 Wed");
  EXPECT_EQ(OleDateTime(2001, 2, 30, 0, 0, 0).Format("%Y", c), "");
  EXPECT_EQ(OleDateTime::Null().Format("%Y", c), "");
  // strftime returns 0 both for a buffer that is too small and for an empty result, so long output
  // needs care to come out whole.
  EXPECT_EQ(t.Format(std::string(1000, 'x').c_str(), c), std::string(1000, 'x'));
  EXPECT_EQ(t.Format("%Y-%m-%d %H%M%S"), "2001-01-15 083005");  // the thread's own locale
  freelocale(c);
}

TEST(OleDateTime, ParseDateTimeForms) {
  // Two-digit years up to 29 fall in the 2000s and from 30 in the 1900s. 12 AM is hour 0 and 12:30
  // pm stays 12:30.
  struct Case {
    const char* text;
    bool ok;
    Parts want;
  } cases[] = {
      {"2001-01-15 08:30:00", true, {2001, 1, 15, 8, 30, 0}},
      {"2001-01-15T08:30:05", true, {2001, 1, 15, 8, 30, 5}},
      {"2001-01-15", true, {2001, 1, 15, 0, 0, 0}},
      {"01/15/01 08:30:00", true, {2001, 1, 15, 8, 30, 0}},  // the C locale's %x %X
      {"08:30", true, {1899, 12, 30, 8, 30, 0}},
      {"08:30:15 ", true, {1899, 12, 30, 8, 30, 15}},
      // The US English forms, read the same in every locale.
      {"1/15/2001", true, {2001, 1, 15, 0, 0, 0}},
      {"1/5/01", true, {2001, 1, 5, 0, 0, 0}},
      {"12/31/1999 23:59:59", true, {1999, 12, 31, 23, 59, 59}},
      {"1/15/29", true, {2029, 1, 15, 0, 0, 0}},
      {"1/15/30", true, {1930, 1, 15, 0, 0, 0}},
      {"January 15, 2001", true, {2001, 1, 15, 0, 0, 0}},
      {"jan 15 2001", true, {2001, 1, 15, 0, 0, 0}},
      {"15 Jan 2001 08:30", true, {2001, 1, 15, 8, 30, 0}},
      {"15 SEPTEMBER, 01", true, {2001, 9, 15, 0, 0, 0}},
      {"  Dec 1, 2001 8:05 PM  ", true, {2001, 12, 1, 20, 5, 0}},
      {"2001-1-5 8:05:09am", true, {2001, 1, 5, 8, 5, 9}},
      {"8:05 PM", true, {1899, 12, 30, 20, 5, 0}},
      {"12:00 AM", true, {1899, 12, 30, 0, 0, 0}},
      {"12:30 pm", true, {1899, 12, 30, 12, 30, 0}},
      {"2/29/2000", true, {2000, 2, 29, 0, 0, 0}},
      {"2/29/2001", false, {}},
      {"13/15/2001", false, {}},
      {"1/15/123", false, {}},
      {"1/15", false, {}},
      {"Janu 15, 2001", false, {}},
      {"15 Jan", false, {}},
      {"13:00 PM", false, {}},
      {"0:30 AM", false, {}},
      {"8:05 XM", false, {}},
      {"8:60", false, {}},
      {"1/15/2001T08:30", false, {}},
      {"2001-02-30", false, {}},
      {"2001-01-15 garbage", false, {}},
      {"", false, {}},
  };
  // The rows in the %x %X form hold for this locale; the setting is process-wide.
  std::setlocale(LC_ALL, "C");
  for (const Case& c : cases) {
    // A value that no row expects, so an untouched target can be told from one that was reset.
    OleDateTime t(1999, 9, 9, 9, 9, 9);
    const OleDateTime before = t;
    EXPECT_EQ(t.ParseDateTime(c.text), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(t, before) << c.text;
      continue;
    }
    EXPECT_EQ(t, OleDateTime(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                             c.want.second)) << c.text;
  }
  OleDateTime timeOnly;
  ASSERT_TRUE(timeOnly.ParseDateTime("23:59"));
  // A time without a date lands on day 0, 1899-12-30.
  EXPECT_EQ(timeOnly.DayCount(), 0);
}

TEST(OleDateTime, ParseDateOnlyAndTimeOnly) {
  using Mode = OleDateTime::ParseMode;
  // The mode narrows what is accepted: a date with a time fails as DateOnly and a date fails as
  // TimeOnly, rather than having the extra part dropped.
  struct Case {
    const char* text;
    Mode mode;
    bool ok;
    Parts want;
  } cases[] = {
      {"01/15/2001", Mode::DateOnly, true, {2001, 1, 15, 0, 0, 0}},
      {"1/5/2001 ", Mode::DateOnly, true, {2001, 1, 5, 0, 0, 0}},
      {"2001-01-15", Mode::DateOnly, true, {2001, 1, 15, 0, 0, 0}},
      {"02/29/2001", Mode::DateOnly, false, {}},
      {"13/01/2001", Mode::DateOnly, false, {}},
      {"01/15/2001 08:30:00", Mode::DateOnly, false, {}},
      {"08:30:00", Mode::DateOnly, false, {}},
      {"08:30:15 AM", Mode::TimeOnly, true, {1899, 12, 30, 8, 30, 15}},
      {"12:00:00 AM", Mode::TimeOnly, true, {1899, 12, 30, 0, 0, 0}},
      {"12:05:00 pm", Mode::TimeOnly, true, {1899, 12, 30, 12, 5, 0}},
      {"08:30 PM", Mode::TimeOnly, true, {1899, 12, 30, 20, 30, 0}},
      {"17:45:00", Mode::TimeOnly, true, {1899, 12, 30, 17, 45, 0}},
      {"23:59", Mode::TimeOnly, true, {1899, 12, 30, 23, 59, 0}},
      {"00:00:00", Mode::TimeOnly, true, {1899, 12, 30, 0, 0, 0}},
      {"24:00:00", Mode::TimeOnly, false, {}},
      {"36:00:00", Mode::TimeOnly, false, {}},
      {"13:00:00 PM", Mode::TimeOnly, false, {}},
      {"08:61:00", Mode::TimeOnly, false, {}},
      {"garbage", Mode::TimeOnly, false, {}},
      {"01/15/2001", Mode::TimeOnly, false, {}},
      {"", Mode::TimeOnly, false, {}},
  };
  for (const Case& c : cases) {
    OleDateTime t(1999, 9, 9, 9, 9, 9);
    const OleDateTime before = t;
    EXPECT_EQ(t.ParseDateTime(c.text, c.mode), c.ok) << c.text;
    // On failure the old value is the expected one, so one comparison covers both outcomes.
    const OleDateTime want =
        c.ok ? OleDateTime(c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second) : before;
    EXPECT_EQ(t, want) << c.text;
  }
}

}  // namespace
