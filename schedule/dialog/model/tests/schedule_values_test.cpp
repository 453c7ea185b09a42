/*
 * Table-driven tests of ScheduleValues, the data behind the scheduling dialog, and of
 * BuildDayList. Text goes in through LoadRule and LoadDayList and is checked field by field, then
 * goes out through BuildRule and is checked as a whole string. Each loading case starts from a
 * fresh object built on kNow, so a field the text does not mention must show its default. Days are
 * numbered from 0 for Sunday to 6 for Saturday.
 */
#include "schedule/dialog/model/schedule_values.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;
using namespace std::chrono_literals;

const OleDateTime kNow(2024, 3, 5, 14, 20, 0);

DayFlags Days(std::initializer_list<int> days) {
  DayFlags flags{};
  for (int day : days) flags[static_cast<std::size_t>(day)] = true;
  return flags;
}

// An answer of 1 means the rule was read, -1 that it was empty or lacked a part it needs. A failed
// rule may still have set the start and the frequency: DAILY without INTERVAL answers -1 with
// kDaily kept, but its COUNT=4 is not taken over.
TEST(ScheduleValuesTest, LoadRule) {
  const std::string start = "DTSTART:20010115T083000\n";
  const auto rule = [&start](const char* rrule) { return std::string(start).append(rrule); };
  const struct {
    std::string text;
    int answer, frequency, interval;
    std::chrono::seconds period;
    bool count_set;
    int count;
    bool until_set;
    std::string by_month_day, by_hour;
  } cases[] = {
      {"", -1, kNever, 1, 1h, false, 1, false, "", ""},
      {start, 1, kNever, 1, 1h, false, 1, false, "", ""},
      {rule("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;BYHOUR=8;BYMINUTE=30;COUNT=10"), 1, kWeekly, 2, 1h, true, 10,
       false, "", "8"},
      {rule("RRULE:FREQ=HOURLY;TINTERVAL=360000"), 1, kHourly, 1, 36h, false, 1, false, "", ""},
      {rule("RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,15;UNTIL=20011231T235959"), 1, kMonthly, 1, 1h, false, 1,
       true, "1,15", ""},
      {rule("RRULE:FREQ=HOURLY;INTERVAL=3"), -1, kHourly, 1, 1h, false, 1, false, "", ""},  // no TINTERVAL
      {rule("RRULE:FREQ=DAILY;COUNT=4"), -1, kDaily, 1, 1h, false, 1, false, "", ""},       // no INTERVAL
      {rule("RRULE:INTERVAL=2"), -1, kNever, 1, 1h, false, 1, false, "", ""},               // no FREQ
  };
  for (const auto& c : cases) {
    ScheduleValues v(kNow);
    EXPECT_EQ(v.LoadRule(c.text), c.answer) << c.text;
    // Empty text leaves the start at the time given to the constructor; the other cases all carry
    // the same DTSTART, even those that fail.
    EXPECT_EQ(v.start, c.text.empty() ? kNow : OleDateTime(2001, 1, 15, 8, 30, 0)) << c.text;
    EXPECT_EQ(v.frequency, c.frequency) << c.text;
    EXPECT_EQ(v.interval, c.interval) << c.text;
    EXPECT_EQ(v.period, c.period) << c.text;
    EXPECT_EQ(v.count_set, c.count_set) << c.text;
    EXPECT_EQ(v.count, c.count) << c.text;
    EXPECT_EQ(v.until_set, c.until_set) << c.text;
    if (c.until_set) {
      EXPECT_EQ(v.until, OleDateTime(2001, 12, 31, 23, 59, 59));
    }
    EXPECT_EQ(v.by_month_day, c.by_month_day) << c.text;
    EXPECT_EQ(v.by_hour, c.by_hour) << c.text;
  }
}

// Plain days and ranges set flags, while a numbered item goes to numbered_n and numbered_code
// instead: "-1FR" gives -1 and 5. A range that runs backwards, such as FR-TU (5 to 2), sets
// nothing.
TEST(ScheduleValuesTest, LoadDayList) {
  const struct {
    const char* text;
    DayFlags flags;
    int n, code;
  } cases[] = {
      {"MO,WE", Days({1, 3}), 0, -1},
      {"MO-WE", Days({1, 2, 3}), 0, -1},
      {"SA-XX", Days({6}), 0, -1},  // an unreadable end is Saturday
      {"TH-", Days({4, 5, 6}), 0, -1},
      {"FR-TU", Days({}), 0, -1},
      {"D,WKD,WED", Days({}), 0, -1},
      {"-1FR", Days({}), -1, 5},
      {"MO,2TU,-1FR", Days({1}), -1, 5},  // the last numbered item wins
      {"2TU-TH,MO", Days({}), 2, 2},     // "-" after a numbered item ends the reading
      {"5FR", Days({}), 5, 5},
  };
  for (const auto& c : cases) {
    ScheduleValues v(kNow);
    v.LoadDayList(c.text);
    EXPECT_EQ(v.day_flags, c.flags) << c.text;
    EXPECT_EQ(v.numbered_n, c.n) << c.text;
    EXPECT_EQ(v.numbered_code, c.code) << c.text;
  }
}

// The numbered item follows the ticked days. Codes 0 to 6 are days, 7 is D, 8 is WKD and 9 is WED;
// -1 and 10 add nothing, and a number of 0 is left out, so 0 with code 5 gives "FR".
TEST(ScheduleValuesTest, BuildDayList) {
  const struct {
    DayFlags boxes;
    int n, code;
    const char* text;
  } cases[] = {
      {Days({1, 3}), -1, 5, "MO,WE,-1FR"}, {Days({}), 2, 8, "2WKD"}, {Days({0, 6}), 0, -1, "SU,SA"},
      {Days({}), 0, -1, ""},              {Days({}), 1, 10, ""},   {Days({5}), 0, 5, "FR"},
      {Days({}), 3, 9, "3WED"},           {Days({}), 4, 7, "4D"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildDayList(c.boxes, c.n, c.code), c.text) << c.text;
}

TEST(ScheduleValuesTest, BuildRuleInItsOrder) {
  ScheduleValues never(OleDateTime(2001, 1, 15, 8, 30, 0));
  EXPECT_EQ(never.BuildRule(), "DTSTART:20010115T083000\n");

  // Parts in another order come back in the fixed one; BYDAY is the pages' to build.
  ScheduleValues all(kNow);
  ASSERT_EQ(all.LoadRule("DTSTART:20010115T083000\nRRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=8-10,17;"
                         "UNTIL=20091231T000000;BYMONTHDAY=1;COUNT=3;BYMONTH=6;INTERVAL=2;BYYEARDAY=100;BYDAY=TU"),
            1);
  EXPECT_EQ(all.day_flags, Days({2}));
  // The loaded TU sits in day_flags, yet the text built below says MO: BuildRule takes BYDAY from
  // by_day alone.
  all.by_day = std::string("MO");
  EXPECT_EQ(all.BuildRule(),
            "DTSTART:20010115T083000\nRRULE:FREQ=YEARLY;INTERVAL=2;COUNT=3;UNTIL=20091231T000000;BYYEARDAY=100;"
            "BYMONTH=6;BYMONTHDAY=1;BYDAY=MO;BYHOUR=8-10,17;BYMINUTE=0");

  ScheduleValues hourly = never;
  hourly.frequency = kHourly;
  hourly.count_set = true;
  hourly.count = 0;  // no COUNT for 0
  // TINTERVAL is written as hhmmss, and the hours may pass 24: 5415 s is 1 h 30 min 15 s, so
  // 013015, and 36 h is 360000.
  for (const auto& [period, text] : {std::pair{5415s, "013015"}, std::pair{std::chrono::seconds(36h), "360000"}}) {
    hourly.period = period;
    std::string want = "DTSTART:20010115T083000\nRRULE:FREQ=HOURLY;TINTERVAL=";
    want += text;
    EXPECT_EQ(hourly.BuildRule(), want);
  }
}

}  // namespace
