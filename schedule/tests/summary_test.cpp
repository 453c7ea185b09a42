/*
 * Compares the English sentence made from a schedule's rule text, and the phrases made from its
 * weekday lists, with exact expected wording. Both tests are tables of input and wanted text run
 * through a loop, so a new rule form needs only a new row. The wording is matched character by
 * character, which means a change of comma, spacing or final period shows up here.
 */
#include "schedule/summary.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace tovra;

TEST(SummarizeSchedule, Sentences) {
  // Ends in "RRULE:" so that a row adds just its parts. The date is a Monday, and its wording in
  // the next line must change together with it.
  const std::string start = "DTSTART:20010115T083000\nRRULE:";
  const std::string on = " starting on Mon Jan 15,2001 at 08:30:00";
  // The rows fix how TINTERVAL is worded: 013000 reads as 1 hour 30 minutes, zero fields are
  // dropped, two fields are joined by a comma and three by "and". With 000000 nothing is left
  // after "every". COUNT and UNTIL without a value add no stop sentence, while a bare INTERVAL
  // leaves no schedule at all.
  const struct {
    std::string rule;
    std::string want;
  } cases[] = {
      {"DTSTART:20010115T083000", "Executes once on Mon Jan 15,2001 at 08:30:00."},
      {"DTSTART:20010115T083000\nRRULE:FREQ=DAILY;BAD=1", "Executes once on Mon Jan 15,2001 at 08:30:00."},
      {start + "FREQ=HOURLY;TINTERVAL=013000", "Executes every 1 hour(s), 30 minute(s)" + on + "."},
      {start + "FREQ=HOURLY;TINTERVAL=013015",
       "Executes every 1 hour(s) and 30 minute(s) and 15 second(s)" + on + "."},
      {start + "FREQ=HOURLY;TINTERVAL=000015", "Executes every 15 second(s)" + on + "."},
      {start + "FREQ=HOURLY;TINTERVAL=003000", "Executes every 30 minute(s)" + on + "."},
      {start + "FREQ=HOURLY;TINTERVAL=020000", "Executes every 2 hour(s)" + on + "."},
      {start + "FREQ=HOURLY;TINTERVAL=000000", "Executes every" + on + "."},
      {start + "FREQ=DAILY;INTERVAL=1", "Executes every day" + on + "."},
      {start + "FREQ=DAILY;INTERVAL=3;COUNT=5;UNTIL=20011231T000000",
       "Executes once every 3 days" + on +
           ". Stops after 5 executions or on Mon Dec 31,2001 at 00:00:00."},
      {start + "FREQ=DAILY;INTERVAL=1;UNTIL=20011231T000000",
       "Executes every day" + on + ". Stops on Mon Dec 31,2001 at 00:00:00."},
      {start + "FREQ=DAILY;INTERVAL=1;COUNT;UNTIL", "Executes every day" + on + "."},
      {start + "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO", "Executes every week" + on + "."},
      {start + "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,FR", "Executes every week on Monday and Friday" + on + "."},
      {start + "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10",
       "Executes every 2 weeks on Monday and Friday" + on + ". Stops after 10 executions."},
      {start + "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO-WE",
       "Executes every week on Monday, Tuesday and Wednesday" + on + "."},
      {start + "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE,FR",
       "Executes every week on Monday, Wednesday and Friday" + on + "."},
      {start + "FREQ=MONTHLY;INTERVAL=1;BYDAY=MO,TU,-1FR;BYMONTHDAY=1-7",
       "Executes every month only on Monday and Tuesday and only on day(s) 1-7 of the month or on "
       "the last Friday of the month" + on + "."},
      {start + "FREQ=MONTHLY;INTERVAL=1;BYDAY=2WKD",
       "Executes every month on the second working week of the month" + on + "."},
      {start + "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,15",
       "Executes every 2 months only on day(s) 1,15 of the month" + on + "."},
      {start + "FREQ=MONTHLY;INTERVAL=1;BYDAY=-1D,1WED",
       "Executes every month on the last day of the month" + on + "."},
      {start + "FREQ=YEARLY;INTERVAL=1;BYMONTH=1,7;BYDAY=SU",
       "Executes every year only on month(s) 1,7 and only on Sunday" + on + "."},
      {start + "FREQ=YEARLY;INTERVAL=2;BYYEARDAY=100", "Executes every 2 years only on day(s) 100 of the year" + on + "."},
      {start + "FREQ=YEARLY;INTERVAL=1;BYMONTH=2;BYMONTHDAY=29",
       "Executes every year only on month(s) 2 and only on day(s) 29 of the month" + on + "."},
      {"", "No schedule"},
      {"GARBAGE\nMORE", "No schedule"},
      {"DTSTART:2001-01-15T08:30:00", "No schedule"},
      {start + "INTERVAL=1", "No schedule"},
      {start + "FREQ=HOURLY;INTERVAL=1", "No schedule"},
      {start + "FREQ=DAILY", "No schedule"},
      {start + "FREQ=DAILY;INTERVAL", "No schedule"},
  };
  // The rule is printed on a mismatch to tell which row failed, and the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(SummarizeSchedule(c.rule.c_str()), c.want) << c.rule;
  // Kept out of the table because a std::string cannot be built from a null pointer.
  EXPECT_EQ(SummarizeSchedule(nullptr), "No schedule");
}

TEST(DayPhrases, ItemsTheDialogNeverWrites) {
  // Each kind passes over the other's items: "MO,-2SU" read as Numbered gives only the Sunday, and
  // "MO" alone gives an empty phrase. Of two numbered items just the first is worded, so "5MO,1TU"
  // stops at Monday. An open range such as "TH-" runs to Saturday, the last weekday code.
  const struct {
    const char* text;
    DayPhraseKind kind;
    const char* want;
  } cases[] = {
      {"FR-MO", DayPhraseKind::Plain, "Friday"},  // backward range: its first day
      {"TH-", DayPhraseKind::Plain, "Thursday, Friday and Saturday"},
      {"WKD,SA,x", DayPhraseKind::Plain, "Saturday"},
      {"MO,-2SU", DayPhraseKind::Numbered, "second last Sunday"},
      {"5MO,1TU", DayPhraseKind::Numbered, "#5 Monday"},
      {"MO", DayPhraseKind::Numbered, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DayListPhrase(c.text, c.kind), c.want) << c.text;
}

}  // namespace
