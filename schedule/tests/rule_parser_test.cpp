/*
 * Feeds rule text to the validator, the line parser and the small readers for day codes and
 * integers, and checks what each makes of good, odd and broken input. Parsed text becomes a list
 * of nodes, each with a code and a variant value; an RRULE node holds a further list of parts,
 * which the tests reach through FindRecurrence and then search by code. Parsing is also tested at
 * its line limit and with very long and very deep input.
 */
#include "schedule/rule_parser.h"

#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "schedule/schedule.h"

namespace {

using namespace tovra;

// The check covers the frequency, its interval part and the hour and minute lists, but not every
// value: COUNT=x, UNTIL=bad and BYMONTH=99 still pass.
TEST(ValidateRRule, Cases) {
  const struct {
    const char* rule;
    int want;
  } cases[] = {
      {"RRULE:FREQ=DAILY;INTERVAL=1", 1},
      {"RRULE:FREQ=daily;INTERVAL=1", 0},           // frequency names are case-sensitive
      {"rrule:FREQ=DAILY;INTERVAL=1", 0},           // unknown line name
      {"RRULE:FREQ=DAILY;INTERVAL=1;", 0},          // the empty last part is an unknown name
      {"RRULE:FREQ=DAILY;;INTERVAL=1", 0},
      {"RRULE:FREQ=WEEKLY;INTERVAL=1;WKST=MO", 0},  // WKST is no keyword
      {"RRULE:FREQ=HOURLY;INTERVAL=1", 0},          // HOURLY needs TINTERVAL
      {"RRULE:FREQ=HOURLY;TINTERVAL=001500", 1},
      {"RRULE: FREQ = DAILY ; INTERVAL = 2", 1},
      {"RRULE:FREQ=WEEKLY;INTERVAL=1", 1},          // BYDAY is for Initialize to check
      {"RRULE:FREQ=YEARLY;INTERVAL=1;COUNT=x;UNTIL=bad;BYMONTH=99", 1},
      {"RRULE:INTERVAL=1", 0},
      {"RRULE:FREQ;INTERVAL=1", 0},
      {"RRULE", 0},
      {"", 0},
      // A part without "=" holds no value: it is not there.
      {"RRULE:FREQ=DAILY;INTERVAL", 0},
      {"RRULE:FREQ=HOURLY;TINTERVAL", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=1;COUNT;BYDAY", 1},
      // Rules that could never move forward.
      {"RRULE:FREQ=DAILY;INTERVAL=abc", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=0", 0},
      {"RRULE:FREQ=MONTHLY;INTERVAL=-1", 0},
      {"RRULE:FREQ=HOURLY;TINTERVAL=000000", 0},
      {"RRULE:FREQ=HOURLY;TINTERVAL=-10000", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=24", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=8,25", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=1;BYMINUTE=0-60", 0},
      {"RRULE:FREQ=DAILY;INTERVAL=1;BYHOUR=0-23;BYMINUTE=0-59", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateRRule(c.rule), c.want) << c.rule;
  EXPECT_EQ(ValidateRRule(nullptr), 0);
}

TEST(ScheduleParser, LinesPartsAndValues) {
  // One text covers several rules at once: "\r\n" ends a line like "\n", an unknown line such as
  // GARBAGE leaves no node, and spaces around names and values are dropped. INTERVAL reads up to
  // the first character that is no digit, so "-3x" gives -3.
  const RuleList lines = ScheduleParser().Parse(
      "DTSTART:20010115T083000\r\nGARBAGE\n RRULE : FREQ=WEEKLY;TINTERVAL=013000;COUNT;"
      "BYDAY= MO,FR ;INTERVAL=-3x\n");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].code, DTSTART);
  // std::get throws when the variant holds another type, so a DTSTART that failed to parse cannot
  // slip through here.
  const auto& start = std::get<RuleDateTime>(lines[0].value);
  EXPECT_EQ(start.year, 2001);
  EXPECT_EQ(start.month, 1);
  EXPECT_EQ(start.day, 15);
  EXPECT_EQ(start.hour, 8);
  EXPECT_EQ(start.minute, 30);
  EXPECT_EQ(start.second, 0);

  const RuleList* parts = FindRecurrence(lines);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->size(), 5u);
  EXPECT_EQ(std::get<int>(FindRuleValue(*parts, FREQ)->value), WEEKLY);
  const auto& span = std::get<RuleTimeSpan>(FindRuleValue(*parts, TINTERVAL)->value);
  EXPECT_EQ(span.hours, 1);
  EXPECT_EQ(span.minutes, 30);
  EXPECT_EQ(span.seconds, 0);
  // A part without a value keeps its node, so the two lookups differ: FindRuleNode returns it,
  // FindRuleValue returns null.
  ASSERT_NE(FindRuleNode(*parts, COUNT), nullptr);
  EXPECT_FALSE(FindRuleNode(*parts, COUNT)->HasValue());
  EXPECT_EQ(FindRuleValue(*parts, COUNT), nullptr);
  EXPECT_EQ(std::get<std::string>(FindRuleValue(*parts, BYDAY)->value), "MO,FR");
  EXPECT_EQ(std::get<int>(FindRuleValue(*parts, INTERVAL)->value), -3);
}

TEST(ScheduleParser, FailedValues) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"DTSTART:2001-01-15T08:30:00", DTSTART},  // the date-time form has no separators
      {"DTSTART:20010115 083000", DTSTART},
      {"DTSTART", DTSTART},
      {"UNTIL:", UNTIL},
      {"FREQ:daily", FREQ},
      {"TINTERVAL:0130", TINTERVAL},
      {"RRULE:FREQ=DAILY;NOPE=1", RRULE},  // one unknown part fails the whole list
  };
  // A known name with an unreadable value still yields a node, so a broken line can be told from
  // an absent one.
  for (const auto& c : cases) {
    const RuleList lines = ScheduleParser().Parse(c.text);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].code, c.code) << c.text;
    EXPECT_FALSE(lines[0].HasValue()) << c.text;
  }
  // The first node of a code is the one that counts, even without a value.
  const RuleList lines = ScheduleParser().Parse("DTSTART:x\nDTSTART:20010115T083000");
  EXPECT_EQ(FindRuleValue(lines, DTSTART), nullptr);
  EXPECT_TRUE(ScheduleParser().Parse("\n\nGARBAGE\n").empty());
}

// Date-times and spans read as sscanf reads their formats, whether they are in
// the written form or not.
TEST(ScheduleParser, DateTimesAndSpansReadAsScanf) {
  // Each text is tried both as a date-time and as a span. Widths are upper limits and fields are
  // not range-checked: "2001115T83000" reads as month 11, day 5, hour 83, minute 0, second 0. A
  // span of "-10000" gives -1 hours, while "0130" fills only two fields and fails.
  const char* const texts[] = {
      "20010115T083000", "20010115T0830001", "20010115T083000Z", "99991231T235959", "00000000T000000",
      "2001115T83000",   "20010115 T083000", "2001-01-15T08:30:00", "+2001011T083000", "20010115T08300",
      "013000",          "13000",            "01 30 00",         "0130",            "-10000",
      "x",               "0000005",
  };
  for (const char* text : texts) {
    int v[6] = {};
    const bool date =
        std::sscanf(text, "%4d%2d%2dT%2d%2d%2d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6;
    const RuleList start = ScheduleParser().Parse((std::string("DTSTART:") + text).c_str());
    ASSERT_EQ(start.size(), 1u) << text;
    ASSERT_EQ(start[0].HasValue(), date) << text;
    if (date) {
      const auto& t = std::get<RuleDateTime>(start[0].value);
      EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                std::vector<int>(v, v + 6))
          << text;
    }
    int w[3] = {};
    const bool span = std::sscanf(text, "%2d%2d%2d", &w[0], &w[1], &w[2]) == 3;
    const RuleList rule = ScheduleParser().Parse((std::string("RRULE:TINTERVAL=") + text).c_str());
    // FindRecurrence is dereferenced unchecked, which relies on RRULE keeping its list even when
    // the span inside cannot be read.
    const RuleNode* node = FindRuleValue(*FindRecurrence(rule), TINTERVAL);
    ASSERT_EQ(node != nullptr, span) << text;
    if (span) {
      const auto& t = std::get<RuleTimeSpan>(node->value);
      EXPECT_EQ((std::vector<int>{t.hours, t.minutes, t.seconds}), std::vector<int>(w, w + 3)) << text;
    }
  }
  // The loop compares with sscanf only; this fixes the fields against literal numbers, with
  // seconds other than zero.
  const RuleList lines = ScheduleParser().Parse("DTSTART:20010115T083005");
  const auto& written = std::get<RuleDateTime>(lines[0].value);
  EXPECT_EQ((std::vector<int>{written.year, written.month, written.day, written.hour, written.minute,
                              written.second}),
            (std::vector<int>{2001, 1, 15, 8, 30, 5}));
}

TEST(ScheduleParser, LineLengthLimit) {
  // Fills the 23 characters of the DTSTART line up to exactly 4096, the longest line that parses.
  // Trailing spaces count towards the limit although they do not change the value.
  const std::string pad(4096 - std::string("DTSTART:20010115T083000").size(), ' ');
  EXPECT_EQ(ScheduleParser().Parse(("DTSTART:20010115T083000" + pad).c_str()).size(), 1u);
  EXPECT_TRUE(ScheduleParser().Parse(("DTSTART:20010115T083000" + pad + " ").c_str()).empty());
  // One line over the limit empties the whole result, including the good line before it.
  EXPECT_TRUE(ScheduleParser()
                  .Parse(("DTSTART:20010115T083000\nRRULE:FREQ=DAILY" + pad + pad).c_str())
                  .empty());
}

TEST(ScheduleParser, HugeTextsParseAndFreeWithoutDeepCalls) {
  // Half a million lines, and parts nested as deep as one line allows.
  std::string many;
  // Each round adds two lines but one node: a line's name ends at a colon, so "COUNT=1" is an
  // unknown name here and is dropped.
  for (int i = 0; i < 200000; ++i) many += "COUNT=1\nRRULE:COUNT=1;COUNT=2\n";
  EXPECT_EQ(ScheduleParser().Parse(many.c_str()).size(), 200000u);

  std::string deep = "RRULE:";
  while (deep.size() + 6 <= 4090) deep += "RRULE=";
  deep += "COUNT=7";
  RuleList lines = ScheduleParser().Parse(deep.c_str());
  const RuleNode* node = &lines[0];
  int depth = 0;
  while (const RuleList* inner = std::get_if<RuleList>(&node->value)) {
    ASSERT_EQ(inner->size(), 1u);
    node = &(*inner)[0];
    ++depth;
  }
  // The text is 4093 characters long. Taking off the leading "RRULE:" and the final "COUNT=7"
  // leaves 4080, which is 680 times "RRULE="; the outer list adds one, so the depth is 681.
  EXPECT_EQ(depth, static_cast<int>((deep.size() - 6 - 7) / 6) + 1);
  EXPECT_EQ(node->code, COUNT);
  EXPECT_EQ(std::get<int>(node->value), 7);
}

// Lower case works for the weekdays but not for D, and text after a code is ignored. WED is a code
// of its own, so "WEDNESDAY" answers 9 and not the 3 of WE.
TEST(ParseDayCode, Codes) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"SU", 0}, {"MO", 1}, {"TU", 2}, {"WE", 3}, {"TH", 4}, {"FR", 5}, {"SA", 6}, {"D", 7},
      {"WKD", 8}, {"WED", 9}, {" fr", 5}, {"d", -1}, {"WEDNESDAY", 9}, {"We", 3}, {"X", -1},
      {"MONDAY", 1}, {"mx", 1}, {"Dx", 7}, {"sun", 0}, {"sa", 6}, {"S", -1}, {"T", -1},
      {"th", 4}, {"wk", 8}, {"W", -1}, {"", -1}, {"1MO", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDayCode(c.text), c.want) << c.text;
}

// Overflow is undefined for atoi, whereas ReadInt stops at INT_MAX or INT_MIN. A space after the
// sign ends the number, so "- 1" gives 0.
TEST(ReadInt, ReadsLikeAtoiWithoutOverflow) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"42", 42}, {"  -12x", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 1", 0},
      {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN}, {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadInt(c.text), c.want) << c.text;
}

}  // namespace
