// Yearly rules stepped to their end in 2038 against a plain reference: every
// calendar day from the start on, tested one by one against what the rule
// selects, with the calendar taken from the standard library rather than from
// the schedule code.
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "schedule/schedule.h"

namespace {

using namespace tovra;
namespace chr = std::chrono;

// A calendar day as the rules see it.
struct Day {
  int year, month, day;
  int weekday;     // 0 = Sunday
  int yearDay;     // 1 = 1 January
  int monthLength;
};

using Selects = std::function<bool(const Day&)>;

Day DayOf(chr::sys_days date) {
  const chr::year_month_day ymd(date);
  const chr::year_month_day_last last(ymd.year(), chr::month_day_last(ymd.month()));
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
          int(chr::weekday(date).c_encoding()),
          int((date - chr::sys_days(ymd.year() / chr::January / 1)).count()) + 1,
          int(unsigned(last.day()))};
}

std::string Stamp(const Day& d, int h, int m, int s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", d.year, d.month, d.day, h, m, s);
  return buf;
}

std::string Stamp(const OleDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minute(), t.Second());
  return buf;
}

struct Case {
  const char* parts;  // after "FREQ=YEARLY;"
  int year, month, day, hour, minute;
  int interval;
  std::vector<int> hours, minutes;  // the rule's BYHOUR and BYMINUTE, the start's time among them
  Selects selects;
};

// The start, then the rest of the start day's times, then every time of each
// selected day in the years the interval reaches, up to the end of 2038.
std::vector<std::string> Reference(const Case& c) {
  const std::vector<int> hours = c.hours.empty() ? std::vector<int>{c.hour} : c.hours;
  const std::vector<int> minutes = c.minutes.empty() ? std::vector<int>{c.minute} : c.minutes;
  const int second = 7;
  const chr::sys_days first(chr::year(c.year) / c.month / c.day);
  const chr::sys_days end(chr::year(2039) / chr::January / 1);
  std::vector<std::string> seen;
  for (chr::sys_days date = first; date < end; date += chr::days(1)) {
    const Day d = DayOf(date);
    const bool startDay = date == first;
    if (!startDay && ((d.year - c.year) % c.interval != 0 || !c.selects(d))) continue;
    for (int h : hours)
      for (int m : minutes)
        if (!startDay || h > c.hour || (h == c.hour && m >= c.minute)) seen.push_back(Stamp(d, h, m, second));
  }
  return seen;
}

std::string Numbers(const std::vector<int>& values) {
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

std::vector<std::string> Stepped(const Case& c, bool* finished) {
  char start[32];
  std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d07", c.year, c.month, c.day, c.hour, c.minute);
  std::string rule = std::string("DTSTART:") + start + "\nRRULE:FREQ=YEARLY;INTERVAL=" +
                     std::to_string(c.interval) + (*c.parts ? ";" : "") + c.parts;
  if (!c.hours.empty()) rule += ";BYHOUR=" + Numbers(c.hours);
  if (!c.minutes.empty()) rule += ";BYMINUTE=" + Numbers(c.minutes);
  Schedule s;
  EXPECT_EQ(s.Initialize(rule.c_str()), 1) << rule;
  std::vector<std::string> seen;
  OleDateTime t;
  if (s.Current(&t) == SCHEDULE_ACTIVE) seen.push_back(Stamp(t));
  while (seen.size() < 5000 && s.Increment(&t) == SCHEDULE_ACTIVE) seen.push_back(Stamp(t));
  *finished = s.GetStatus() == SCHEDULE_FINISHED;
  return seen;
}

bool Leap(const Day& d) { return d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0); }

TEST(YearlyExpansion, MatchesDayByDayReference) {
  const Case cases[] = {
      // No BY parts: the start's month and day, so 29 February only in leap years.
      {"", 2001, 1, 15, 8, 0, 1, {}, {}, [](const Day& d) { return d.month == 1 && d.day == 15; }},
      {"", 2000, 2, 29, 8, 0, 1, {}, {}, [](const Day& d) { return d.month == 2 && d.day == 29; }},
      {"", 2000, 2, 29, 8, 0, 3, {}, {}, [](const Day& d) { return d.month == 2 && d.day == 29; }},
      // 1900 is no leap year, 2000 is.
      {"BYMONTH=2;BYMONTHDAY=29", 1896, 2, 29, 6, 15, 1, {}, {},
       [](const Day& d) { return d.month == 2 && d.day == 29; }},
      {"BYMONTH=1,4,7,10", 2001, 1, 15, 8, 0, 1, {}, {},
       [](const Day& d) { return d.day == 15 && d.month % 3 == 1; }},
      {"BYMONTH=1,7", 2001, 1, 31, 8, 0, 2, {}, {},
       [](const Day& d) { return d.day == 31 && (d.month == 1 || d.month == 7); }},
      {"BYMONTH=2-3,13", 2003, 2, 10, 12, 0, 1, {}, {},
       [](const Day& d) { return d.day == 10 && (d.month == 2 || d.month == 3); }},
      // A month 13 is read but selects nothing; the start day still comes first.
      {"BYMONTH=13", 2003, 2, 10, 12, 0, 1, {}, {}, [](const Day&) { return false; }},
      // Day 31 of every month that has one.
      {"BYMONTH=1-12;BYMONTHDAY=31", 2001, 1, 31, 8, 0, 1, {}, {},
       [](const Day& d) { return d.day == 31; }},
      {"BYMONTHDAY=1,15,31", 2001, 1, 1, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 1 && (d.day == 1 || d.day == 15 || d.day == 31); }},
      // A negative month day fails the list: the start's day of month instead.
      {"BYMONTH=3,6;BYMONTHDAY=-1", 2001, 3, 5, 8, 0, 1, {}, {},
       [](const Day& d) { return d.day == 5 && (d.month == 3 || d.month == 6); }},
      {"BYYEARDAY=100", 2001, 1, 15, 8, 0, 1, {}, {}, [](const Day& d) { return d.yearDay == 100; }},
      {"BYYEARDAY=1,60,365-366", 1999, 1, 1, 0, 0, 1, {}, {},
       [](const Day& d) { return d.yearDay == 1 || d.yearDay == 60 || d.yearDay >= 365; }},
      {"BYYEARDAY=366", 2000, 12, 31, 23, 59, 1, {}, {}, [](const Day& d) { return d.yearDay == 366; }},
      // Day 0 fails the list: the start's month and day instead.
      {"BYYEARDAY=0", 2001, 3, 1, 8, 0, 1, {}, {}, [](const Day& d) { return d.month == 3 && d.day == 1; }},
      {"BYYEARDAY=32-90;BYMONTH=2", 2001, 2, 1, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 2 && d.yearDay >= 32 && d.yearDay <= 90; }},
      {"BYYEARDAY=1-10;BYDAY=SA,SU", 2001, 1, 6, 10, 0, 1, {}, {},
       [](const Day& d) { return d.yearDay <= 10 && (d.weekday == 0 || d.weekday == 6); }},
      {"BYYEARDAY=50-70;BYMONTHDAY=29", 2004, 2, 29, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 2 && d.day == 29; }},
      // Plain weekdays keep to the start's month unless BYMONTH says otherwise.
      {"BYDAY=MO", 2001, 1, 15, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 1 && d.weekday == 1; }},
      {"BYDAY=MO;BYMONTH=3", 2001, 3, 5, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 3 && d.weekday == 1; }},
      {"BYDAY=TU-TH;BYMONTH=2,11", 2001, 2, 1, 8, 0, 2, {}, {},
       [](const Day& d) { return (d.month == 2 || d.month == 11) && d.weekday >= 2 && d.weekday <= 4; }},
      {"BYDAY=MO-FR;BYMONTH=12;BYMONTHDAY=24-31", 2001, 12, 24, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 12 && d.day >= 24 && d.weekday >= 1 && d.weekday <= 5; }},
      {"BYDAY=FR;BYMONTHDAY=13;BYMONTH=1-12", 2001, 4, 13, 8, 0, 1, {}, {},
       [](const Day& d) { return d.day == 13 && d.weekday == 5; }},
      // Numbered items, negative ones too, are ignored in a yearly rule: they
      // still count as a BYDAY part, so alone they select no day at all.
      {"BYDAY=1MO", 2001, 1, 1, 8, 0, 1, {}, {}, [](const Day&) { return false; }},
      {"BYDAY=-1FR,-2SU;BYMONTH=5", 2001, 5, 25, 8, 0, 1, {}, {}, [](const Day&) { return false; }},
      {"BYDAY=MO,-1FR;BYMONTH=5", 2001, 5, 7, 8, 0, 1, {}, {},
       [](const Day& d) { return d.month == 5 && d.weekday == 1; }},
      // A "-" after a numbered item fails the list, which still restricts.
      {"BYDAY=1MO-FR;BYMONTH=6", 2001, 6, 1, 8, 0, 1, {}, {}, [](const Day&) { return false; }},
      {"BYDAY=WKD;BYMONTH=6", 2001, 6, 1, 8, 0, 1, {}, {}, [](const Day&) { return false; }},
      // Several times a day; the start's second stays.
      {"BYMONTH=6;BYDAY=SA", 2001, 6, 2, 9, 0, 1, {9, 17}, {0, 30},
       [](const Day& d) { return d.month == 6 && d.weekday == 6; }},
      {"BYMONTH=2;BYMONTHDAY=28-29", 2003, 2, 28, 23, 45, 1, {23}, {45, 50},
       [](const Day& d) { return d.month == 2 && (d.day == 28 || (d.day == 29 && Leap(d))); }},
  };
  for (const Case& c : cases) {
    bool finished = false;
    const std::vector<std::string> stepped = Stepped(c, &finished);
    EXPECT_TRUE(finished) << c.parts;
    EXPECT_EQ(stepped, Reference(c)) << c.parts << " from " << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
