/*
 * Runs schedules from rule text and compares the occurrences they hand out, mostly as formatted
 * dates. A schedule is first given its rule by Initialize, then asked for its current occurrence
 * or stepped by Increment or IncrementTo, which report a status and write the date through a
 * pointer. The tests cover the stepping of each frequency, the final states, rejected rules, jumps
 * to a target date and copies that must go on without their source. Each test builds its own
 * schedules, so none depends on another.
 */
#include "schedule/schedule.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace tovra;

// Comparing text rather than dates makes a failed test print readable values. An invalid date has
// its own word, so its fields are not read.
std::string Text(const OleDateTime& t) {
  if (!t.IsValid()) return "invalid";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minute(), t.Second());
  return buf;
}

OleDateTime At(int y, int mo, int d, int h, int mi, int s) { return OleDateTime(y, mo, d, h, mi, s); }

// The occurrences a schedule hands out: the current one, then one per step
// while it stays active, at most limit in all. *finished tells whether it ran out.
std::vector<std::string> Walk(const std::string& rule, std::size_t limit, bool* finished) {
  Schedule s;
  // This has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
  // function that returns a vector.
  EXPECT_EQ(s.Initialize(rule.c_str()), 1) << rule;
  std::vector<std::string> seen;
  OleDateTime t;
  // This exit leaves *finished as it was, so the caller must set it beforehand.
  if (s.Current(&t) != SCHEDULE_ACTIVE) return seen;
  seen.push_back(Text(t));
  *finished = false;
  while (seen.size() < limit) {
    // Kept because Increment overwrites t, and the finishing step is checked against the
    // occurrence before it.
    const OleDateTime before = t;
    const int status = s.Increment(&t);
    if (status != SCHEDULE_ACTIVE) {
      EXPECT_EQ(status, SCHEDULE_FINISHED) << rule;
      // The finishing step hands out the last real occurrence again, never a later one.
      EXPECT_EQ(t, before) << rule;
      *finished = true;
      break;
    }
    seen.push_back(Text(t));
  }
  return seen;
}

// DTSTART is handed out first even if the rule would not pick it: a start at 08:30 with BYHOUR=6
// gives 08:30, then 06:30 the next day, with the minute taken from the start. COUNT includes that
// first occurrence, and UNTIL is inclusive: a limit of 08:30 on the 17th keeps that day's 08:30, a
// limit of midnight drops it. With both present, the one reached first ends the schedule.
TEST(Schedule, Stepping) {
  const struct {
    const char* rule;  // after "DTSTART:"
    // Times within a day are used up before the interval applies. With INTERVAL=2, BYHOUR=8,20 and
    // BYMINUTE=0,30, a start at 08:30 on the 15th is followed by 20:00 and 20:30 the same day,
    // then 08:00 on the 17th. Dates that do not exist are skipped, not moved: a monthly rule from
    // 31 January goes on to 31 March, and a yearly one from 29 February 2000 to 2004.
    std::vector<std::string> want;
    bool finishes;  // the step after the last wanted occurrence finishes the schedule
  } cases[] = {
      {"20010115T083000", {"2001-01-15 08:30:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00", "2001-01-17 08:30:00"}, false},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=2;BYHOUR=8,20;BYMINUTE=0,30",
       {"2001-01-15 08:30:00", "2001-01-15 20:00:00", "2001-01-15 20:30:00", "2001-01-17 08:00:00"},
       false},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=6",
       {"2001-01-15 08:30:00", "2001-01-16 06:30:00"}, false},
      {"20011231T235807\nRRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=23;BYMINUTE=58-59",
       {"2001-12-31 23:58:07", "2001-12-31 23:59:07", "2002-01-01 23:58:07"}, false},
      // Rule times have no zone: the night the clocks go forward in the test zone changes nothing.
      {"20010324T023000\nRRULE:FREQ=DAILY;INTERVAL=1",
       {"2001-03-24 02:30:00", "2001-03-25 02:30:00", "2001-03-26 02:30:00"}, false},
      {"20010117T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
       {"2001-01-17 09:00:00", "2001-01-29 09:00:00", "2001-01-31 09:00:00", "2001-02-12 09:00:00"},
       false},
      {"20010120T090000\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=SA,SU",
       {"2001-01-20 09:00:00", "2001-01-21 09:00:00", "2001-01-27 09:00:00"}, false},
      {"20010115T083000\nRRULE:FREQ=HOURLY;TINTERVAL=013000;BYHOUR=3",
       {"2001-01-15 08:30:00", "2001-01-15 10:00:00", "2001-01-15 11:30:00"}, false},
      {"20011231T235950\nRRULE:FREQ=HOURLY;TINTERVAL=000015;COUNT=3",
       {"2001-12-31 23:59:50", "2002-01-01 00:00:05", "2002-01-01 00:00:20"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=3",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00", "2001-01-17 08:30:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=1", {"2001-01-15 08:30:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20010117T083000",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00", "2001-01-17 08:30:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20010117T000000",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=5;UNTIL=20010116T083000",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00"}, true},
      {"20010131T100000\nRRULE:FREQ=MONTHLY;INTERVAL=1",
       {"2001-01-31 10:00:00", "2001-03-31 10:00:00", "2001-05-31 10:00:00", "2001-07-31 10:00:00",
        "2001-08-31 10:00:00"}, false},
      {"20010109T100000\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=2TU,-1FR",
       {"2001-01-09 10:00:00", "2001-01-26 10:00:00", "2001-02-13 10:00:00", "2001-02-23 10:00:00"},
       false},
      {"20000131T100000\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=-1D",
       {"2000-01-31 10:00:00", "2000-02-29 10:00:00", "2000-03-31 10:00:00", "2000-04-30 10:00:00"},
       false},
      {"20011215T100000\nRRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=15;BYHOUR=10,11",
       {"2001-12-15 10:00:00", "2001-12-15 11:00:00", "2002-02-15 10:00:00"}, false},
      {"20000229T120000\nRRULE:FREQ=YEARLY;INTERVAL=1",
       {"2000-02-29 12:00:00", "2004-02-29 12:00:00", "2008-02-29 12:00:00"}, false},
      {"20010115T120000\nRRULE:FREQ=YEARLY;INTERVAL=2;BYMONTH=1,7",
       {"2001-01-15 12:00:00", "2001-07-15 12:00:00", "2003-01-15 12:00:00"}, false},
      // Each new year is expanded afresh: day 60 is 29 February only in a leap year, day 366 only there.
      {"20000229T120000\nRRULE:FREQ=YEARLY;INTERVAL=1;BYYEARDAY=60,366",
       {"2000-02-29 12:00:00", "2000-12-31 12:00:00", "2001-03-01 12:00:00", "2002-03-01 12:00:00",
        "2003-03-01 12:00:00", "2004-02-29 12:00:00", "2004-12-31 12:00:00"}, false},
      // The search for monthly and yearly days ends with 2038.
      {"20360229T120000\nRRULE:FREQ=YEARLY;INTERVAL=1", {"2036-02-29 12:00:00"}, true},
      {"20370601T120000\nRRULE:FREQ=YEARLY;INTERVAL=1",
       {"2037-06-01 12:00:00", "2038-06-01 12:00:00"}, true},
      {"20381201T120000\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,31",
       {"2038-12-01 12:00:00", "2038-12-31 12:00:00"}, true},
      {"20010101T120000\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYDAY=5MO", {"2001-01-01 12:00:00"}, true},
      {"20000229T120000\nRRULE:FREQ=YEARLY;INTERVAL=2147483647", {"2000-02-29 12:00:00"}, true},
      // Daily and weekly rules run to the end of the date range.
      {"99991230T120000\nRRULE:FREQ=DAILY;INTERVAL=1",
       {"9999-12-30 12:00:00", "9999-12-31 12:00:00"}, true},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=2147483647", {"2001-01-15 08:30:00"}, true},
      // Parts without a value are not there: no COUNT, no UNTIL.
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT;UNTIL",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00", "2001-01-17 08:30:00"}, false},
      {"20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=0;UNTIL=garbage",
       {"2001-01-15 08:30:00", "2001-01-16 08:30:00", "2001-01-17 08:30:00"}, false},
  };
  for (const auto& c : cases) {
    const std::string rule = std::string("DTSTART:") + c.rule;
    bool finished = false;
    // Asking for one more than the wanted number makes Walk try the step after the last row entry,
    // which either finishes the schedule or yields one extra occurrence.
    std::vector<std::string> seen = Walk(rule, c.want.size() + 1, &finished);
    EXPECT_EQ(finished, c.finishes) << rule;
    // The extra occurrence only proves that the schedule goes on; its date is not part of the
    // table. A shorter result is left alone so that the comparison below fails.
    if (!c.finishes && seen.size() == c.want.size() + 1) seen.pop_back();  // still going
    EXPECT_EQ(seen, c.want) << rule;
  }
}

TEST(Schedule, FinishedAndErrorAreFinal) {
  Schedule s;
  ASSERT_EQ(s.Initialize("DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=2"), 1);
  OleDateTime t;
  // COUNT=2 includes the start, so the first step reaches the second and last occurrence, and the
  // next one finishes.
  EXPECT_EQ(s.Increment(&t), SCHEDULE_ACTIVE);
  EXPECT_EQ(s.Increment(&t), SCHEDULE_FINISHED);
  // A date far from the schedule shows whether later calls write to their argument. Only the step
  // that finishes hands out a date; after it, both Increment and Current leave the argument alone.
  OleDateTime untouched = At(1999, 1, 1, 0, 0, 0);
  EXPECT_EQ(s.Increment(&untouched), SCHEDULE_FINISHED);
  EXPECT_EQ(s.Current(&untouched), SCHEDULE_FINISHED);
  EXPECT_EQ(untouched, At(1999, 1, 1, 0, 0, 0));
  // Null is accepted here because a finished schedule has nothing to write.
  EXPECT_EQ(s.Increment(nullptr), SCHEDULE_FINISHED);

  // A start that is no date initialises, but stepping from it is an error.
  Schedule bad;
  // Month 13 passes the parser, which reads digits without checking ranges, so the start has a
  // value but is no valid date. Current still answers active and hands that date out; the fault
  // shows at the first step and then stays.
  ASSERT_EQ(bad.Initialize("DTSTART:20011315T083000\nRRULE:FREQ=DAILY;INTERVAL=1"), 1);
  EXPECT_EQ(bad.Current(&t), SCHEDULE_ACTIVE);
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(bad.Increment(&t), SCHEDULE_ERROR);
  EXPECT_EQ(bad.Increment(&t), SCHEDULE_ERROR);
}

// Initialize returns -1 for every row, and the status tells the two kinds of failure apart. It
// stays uninitialized when a needed part is missing or unreadable, and becomes an error when the
// parts are there but the interval is not positive or an hour or minute is out of range.
// INTERVAL=abc is in the second group because it reads as 0.
TEST(Schedule, InitializeFailures) {
  const struct {
    const char* rule;
    int status;  // the status after the failed call
  } cases[] = {
      {"", SCHEDULE_UNINITIALIZED},
      {"RRULE:FREQ=DAILY;INTERVAL=1", SCHEDULE_UNINITIALIZED},
      {"DTSTART:2001-01-15T08:30:00", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:INTERVAL=1", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=HOURLY;INTERVAL=1", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=1", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=1MO", SCHEDULE_UNINITIALIZED},
      {"DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WKD", SCHEDULE_UNINITIALIZED},
      // Rules that could never move forward.
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=0", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=abc", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=WEEKLY;INTERVAL=-1;BYDAY=MO", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=MONTHLY;INTERVAL=0", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=YEARLY;INTERVAL=-3", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=HOURLY;TINTERVAL=000000", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=HOURLY;TINTERVAL=-10000", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=25", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=24", SCHEDULE_ERROR},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;BYMINUTE=10,60", SCHEDULE_ERROR},
  };
  for (const auto& c : cases) {
    // A new schedule for each row makes sure that the status comes from this call and not from an
    // earlier rule.
    Schedule s;
    EXPECT_EQ(s.Initialize(c.rule), -1) << c.rule;
    EXPECT_EQ(s.GetStatus(), c.status) << c.rule;
    OleDateTime t;
    // Stepping after a failed Initialize repeats its status.
    EXPECT_EQ(s.Increment(&t), c.status) << c.rule;
  }
}

TEST(Schedule, IncrementTo) {
  const char* daily = "DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1";
  {
    Schedule s;
    ASSERT_EQ(s.Initialize(daily), 1);
    // The argument is both input and output: it brings the target in and takes the occurrence
    // reached out. From 15 January at 08:30, 17 daily steps lead to 1 February at 08:30, the first
    // occurrence after that midnight.
    OleDateTime t = At(2001, 2, 1, 0, 0, 0);
    EXPECT_EQ(s.IncrementTo(&t), SCHEDULE_ACTIVE);
    EXPECT_EQ(Text(t), "2001-02-01 08:30:00");
    // A target not after the current occurrence still steps once.
    t = At(2000, 1, 1, 0, 0, 0);
    EXPECT_EQ(s.IncrementTo(&t), SCHEDULE_ACTIVE);
    EXPECT_EQ(Text(t), "2001-02-02 08:30:00");
  }
  {
    // Past UNTIL the schedule finishes on its last occurrence, not a later one.
    Schedule s;
    ASSERT_EQ(s.Initialize("DTSTART:20010115T083000\nRRULE:FREQ=DAILY;INTERVAL=1;"
                           "UNTIL=20010120T083000"), 1);
    // The target lies beyond UNTIL, so the schedule runs out before reaching it.
    OleDateTime t = At(2001, 3, 1, 0, 0, 0);
    EXPECT_EQ(s.IncrementTo(&t), SCHEDULE_FINISHED);
    EXPECT_EQ(Text(t), "2001-01-20 08:30:00");
  }
  {
    // One step a second cannot cross two years within the step limit.
    Schedule s;
    ASSERT_EQ(s.Initialize("DTSTART:20010115T083000\nRRULE:FREQ=HOURLY;TINTERVAL=000001"), 1);
    // The target is 730 days less eight and a half hours away, which would take 63,041,400 steps
    // of one second.
    OleDateTime t = At(2003, 1, 15, 0, 0, 0);
    EXPECT_EQ(s.IncrementTo(&t), SCHEDULE_ERROR);
    // The date is still written on this error: it would equal the target if the call had left it
    // alone.
    EXPECT_LT(t, At(2003, 1, 15, 0, 0, 0));
  }
  Schedule idle;
  OleDateTime t = At(2001, 1, 1, 0, 0, 0);
  // Without a rule the call returns at once with the status, and a null pointer is allowed.
  EXPECT_EQ(idle.IncrementTo(&t), SCHEDULE_UNINITIALIZED);
  EXPECT_EQ(idle.IncrementTo(nullptr), SCHEDULE_UNINITIALIZED);
}

TEST(Schedule, CopyCarriesEveryField) {
  Schedule a;
  ASSERT_EQ(a.Initialize("DTSTART:20011215T100000\nRRULE:FREQ=MONTHLY;INTERVAL=1;"
                         "BYDAY=-1FR;BYHOUR=9,10;COUNT=5"), 1);
  OleDateTime t;
  // Stepping before the copy shows that the position and the progress of COUNT are carried over,
  // not just the rule.
  a.Increment(&t);
  Schedule b;
  // The destination is the first argument and the source the second, although the call is also
  // made on the destination.
  b.Copy(&b, &a);
  OleDateTime ta, tb;
  // Two of the five occurrences are used up before the copy. The loop then sees 28 December at
  // 10:00 and 25 January at 9:00 and 10:00, followed by one finishing step and one step after the
  // end, so both schedules must also agree once they have run out.
  for (int i = 0; i < 5; ++i) {
    const int sa = a.Increment(&ta);
    EXPECT_EQ(b.Increment(&tb), sa);
    EXPECT_EQ(ta, tb);
  }
  EXPECT_EQ(b.GetStatus(), SCHEDULE_FINISHED);
  EXPECT_EQ(Text(tb), "2002-01-25 10:00:00");  // the year's days were rebuilt for 2002
}

// A copy keeps expanding the source's rule in later years, after the source is
// gone, and whatever rule it held before.
TEST(Schedule, CopyExpandsTheSourceRuleInLaterYears) {
  // The destination first gets a different rule and takes a step, so anything left over from it
  // would show up in the dates below.
  Schedule b;
  ASSERT_EQ(b.Initialize("DTSTART:20010115T100000\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15"), 1);
  OleDateTime t;
  b.Increment(&t);
  {
    // The block ends the life of the source before the copy is stepped, so the copy cannot lean on
    // anything the source owned.
    Schedule a;
    ASSERT_EQ(a.Initialize("DTSTART:20001231T120000\nRRULE:FREQ=YEARLY;INTERVAL=2;BYYEARDAY=1,366"), 1);
    b.Copy(&b, &a);
  }
  std::vector<std::string> seen;
  // The rule has no COUNT or UNTIL, so the loop sets its own limit of four. Every second year from
  // 2000 gives 2002, 2004 and 2006, and day 366 exists only in 2004, which is why that year
  // appears twice.
  for (int i = 0; i < 4 && b.Increment(&t) == SCHEDULE_ACTIVE; ++i) seen.push_back(Text(t));
  EXPECT_EQ(seen, (std::vector<std::string>{"2002-01-01 12:00:00", "2004-01-01 12:00:00",
                                            "2004-12-31 12:00:00", "2006-01-01 12:00:00"}));
}

}  // namespace
