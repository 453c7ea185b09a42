// The text, collection and time built-ins as scripts call them: the engine
// fills in defaults and casts the arguments before each call.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/builtin_tables.h"
#include "script/run/tests/script_harness.h"
#include "script/builtins/tests/time_zone.h"

namespace tovra::test {
namespace {

// One script and its exit value as script text, so a string result keeps its quotes: "\"255\""
// expects the string and "255" the integer.
struct Case {
  const char* script;
  const char* expected;  // exit value in script-text form
};

// The test framework prints a parameter through this operator, so a failing case shows its script
// text.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.script; }

// Builds a new harness for each script, so no variable or function of one case is seen by the
// next. It registers the plain table alone, by index, and not the built-ins that need a calling
// context.
RunResult RunWithBuiltins(const std::string& script) {
  ScriptHarness harness;
  for (int i = 0; i < kBuiltinCount; ++i) harness.root.AddExtensionObject(GetBuiltinFunction(i));
  return harness.Run(script);
}

class BuiltinScript : public testing::TestWithParam<Case> {};

// The error is compared as well as the exit value, so a script that fails to parse or run shows
// its message rather than just a wrong result.
TEST_P(BuiltinScript, ExitsWith) {
  const RunResult result = RunWithBuiltins(GetParam().script);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_value, GetParam().expected);
}

// Several cases fold a few calls into one result. FindString gives 2 for "ca" in "abcabc", times
// 10 is 20, and the text that is not found adds -1, making 19. In the LeftString case a count past
// the end is cut to the length and a negative one gives no text. IntToString gives "ff", then
// "-101", then an empty text for base 1. SplitString keeps an empty piece in the middle but drops
// one at the end.
INSTANTIATE_TEST_SUITE_P(Texts, BuiltinScript, testing::Values(
    Case{"exit StringLength(\"abc\");", "3"},
    Case{"exit StringLength(-1234);", "5"},
    Case{"exit LeftString(\"abc\", 5) + RightString(\"abc\", 2) + LeftString(\"abc\", -1);", "\"abcbc\""},
    Case{"exit MidString(\"abcdef\", 2);", "\"cdef\""},
    Case{"exit MidString(\"abcdef\", 2, 2);", "\"cd\""},
    Case{"exit MidString(\"abcdef\", 10);", "\"\""},
    Case{"exit StringToInt(\" -0x1F\");", "-31"},
    Case{"exit IntToString(255);", "\"255\""},
    Case{"exit IntToString(255, 16) + IntToString(-5, 2) + IntToString(5, 1);", "\"ff-101\""},
    Case{"exit SplitString(\"a,b,,c\", \",\");", "{\"a\",\"b\",\"\",\"c\"}"},
    Case{"exit SplitString(\"a,b,\", \",\");", "{\"a\",\"b\"}"},
    Case{"exit SplitString(\"abc\", \"\");", "{\"a\",\"b\",\"c\"}"},
    Case{"exit UpperCase(\"abc\") + LowerCase(\"DEF\");", "\"ABCdef\""},
    Case{"exit TrimLeft(\"  a \") + TrimRight(\" b  \") + TrimQuotes(\" \\\"c\\\" \");", "\"a  bc\""},
    Case{"exit FindString(\"abcabc\", \"ca\") * 10 + FindString(\"abc\", \"x\");", "19"},
    Case{"exit CompareNoCase(\"Hello\", \"hELLO\");", "0"},
    Case{"exit CompareNoCase(\"abc\", \"ABD\") < 0;", "1"},
    Case{"exit StringPatternMatch(\"abc\", \"a*c\") + StringPatternMatch(\"abc\", \"ab\");", "1"},
    Case{"exit StringPatternMatchNoCase(\"ABC\", \"a*c\");", "1"},
    Case{"exit StringPatternMatch(\"ab\", \"ab[!x]\");", "0"}));

// The type tests carry the weights 1, 2, 4, 8 and 16, so 15 says that the first four hold and that
// IsInt("1") does not. Count includes void places, hence 4 for {,,,7}, while Concatenate and
// SortArray drop them. The one-argument SortArray calls rely on the engine to fill in the flags.
INSTANTIATE_TEST_SUITE_P(Collections, BuiltinScript, testing::Values(
    Case{"exit Count({,,,7});", "4"},
    Case{"exit Count([\"a\" => 1, \"b\" => 2]) + Count(\"x\") + Count(5);", "4"},
    Case{"exit GetKeys([\"k\" => 1, \"m\" => 2]);", "{\"k\",\"m\"}"},
    Case{"exit HasKey([\"Key\" => 1], \"Key\") * 2 + HasKey([\"Key\" => 1], \"key\");", "2"},
    Case{"a = {,,,7}; exit Concatenate(a, a);", "{7,7}"},
    Case{"exit Concatenate({1,,2}, {\"a\"});", "{1,2,\"a\"}"},
    Case{"exit IsString(\"x\") + IsInt(1) * 2 + IsArray({}) * 4 + IsMap([]) * 8 + IsInt(\"1\") * 16;", "15"},
    Case{"exit ValueToStringExpression({1,,\"a\"});", "\"{1,,\\\"a\\\"}\""},
    Case{"exit EvaluateConstantExpression(\"1 + 2 * 3\");", "7"},
    Case{"exit ValueToStringExpression(EvaluateConstantExpression(\"{1, -2}\"));", "\"{1,-2}\""},
    Case{"exit SortArray({3, \"b\", 1, \"a\", {}});", "{1,3,\"a\",\"b\",{}}"},
    Case{"exit SortArray({3, \"b\", 1, \"a\", {}}, \"R\");", "{{},\"b\",\"a\",3,1}"},
    Case{"exit SortArray({\"b\", \"A\"}, \"N\");", "{\"A\",\"b\"}"},
    Case{"a = {2,, 1}; b = SortArray(a); exit ValueToStringExpression(a) + ValueToStringExpression(b);",
         "\"{2,,1}{1,2}\""}));

// Time forms under a zone west and a zone east of UTC.
struct TimeCase {
  const char* script;
  const char* west;  // exit value in EST5
  const char* east;  // exit value in IST-5:30
};

std::ostream& operator<<(std::ostream& os, const TimeCase& c) { return os << c.script; }

class TimeScript : public testing::TestWithParam<TimeCase> {};

// Runs the script once per zone and picks the expected column by the sign of the zone's offset.
// The zone object lives to the end of the loop body, so it covers both the run and the checks.
TEST_P(TimeScript, ExitsWithInBothZones) {
  for (const FixedZone& zone : {kWestZone, kEastZone}) {
    ScopedTimeZone in_zone(zone.tz);
    const RunResult result = RunWithBuiltins(GetParam().script);
    EXPECT_EQ(result.error, "") << zone.tz;
    EXPECT_EQ(result.exit_value, zone.offset_seconds < 0 ? GetParam().west : GetParam().east) << zone.tz;
  }
}

// Times count 100-nanosecond units from 1601 in UTC. The first case differs between the zones by
// 378000000000 units, which is 10.5 hours: 5 west plus 5:30 east. Time 0 falls before 1601 in the
// west and gives zeros or no text there. A span of minus one second is day -1 plus 23:59:59. In
// the TimeSpanToInt sum, one day is 864000000000 and two hours are 72000000000, so the text
// "1:00:00" adds 0.
INSTANTIATE_TEST_SUITE_P(Times, TimeScript, testing::Values(
    // 2001-01-15 08:30:15 local time.
    TimeCase{"exit TimeToInt({2001, 1, 15, 8, 30, 15});", "126240390150000000", "126240012150000000"},
    TimeCase{"exit TimeToInt({2001, 1, 15, 8, 30});", "0", "0"},
    TimeCase{"exit TimeToArray(TimeToInt([\"Year\" => 2001, \"Month\" => 1, \"Day\" => 15]));",
             "{2001,1,15,0,0,0}", "{2001,1,15,0,0,0}"},
    TimeCase{"exit TimeToString(TimeToInt(\"2001-01-15 08:30:15\"), \"%Y-%m-%d %H:%M:%S\");",
             "\"2001-01-15 08:30:15\"", "\"2001-01-15 08:30:15\""},
    TimeCase{"exit TimeToString({2001, 1, 15, 8, 30, 15});", "\"Mon Jan 15 08:30:15 2001\"",
             "\"Mon Jan 15 08:30:15 2001\""},
    TimeCase{"exit TimeToString(\"unreadable\");", "\"\"", "\"Mon Jan  1 05:30:00 1601\""},
    TimeCase{"exit TimeToParts(0);",
             "[\"Hour\"=>0,\"Second\"=>0,\"Minute\"=>0,\"Day\"=>0,\"Year\"=>0,\"Month\"=>0]",
             "[\"Hour\"=>5,\"Second\"=>0,\"Minute\"=>30,\"Day\"=>1,\"Year\"=>1601,\"Month\"=>1]"},
    TimeCase{"t = TimeToInt({2001, 3, 1, 0, 0, 0}); exit TimeToArray(t - 864000000000);",
             "{2001,2,28,0,0,0}", "{2001,2,28,0,0,0}"},
    TimeCase{"exit TimeSpanToArray(TimeToInt({2001, 1, 15, 8, 30, 15}) - TimeToInt({2001, 1, 14, 7, 29, 14}));",
             "{1,1,1,1}", "{1,1,1,1}"},
    TimeCase{"exit TimeSpanToInt({1, 0, 0, 0}) + TimeSpanToInt([\"Hours\" => 2]) + TimeSpanToInt(\"1:00:00\");",
             "936000000000", "936000000000"},
    TimeCase{"exit TimeSpanToParts(-10000000);", "[\"Seconds\"=>59,\"Minutes\"=>59,\"Days\"=>-1,\"Hours\"=>23]",
             "[\"Seconds\"=>59,\"Minutes\"=>59,\"Days\"=>-1,\"Hours\"=>23]"},
    TimeCase{"exit TimeToString(CurrentTime(), \"%Y\") == IntToString(TimeToArray(CurrentTime())[0]);", "1", "1"}));

}  // namespace
}  // namespace tovra::test
