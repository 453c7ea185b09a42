/*
 * Checks conversions between calendar parts, texts, script values and times, which count
 * 100-nanosecond ticks from 1601-01-01 00:00 UTC. Input that can't be read gives time 0, which is
 * also the valid time of that first instant. The LocalTime tests run once west and once east of
 * UTC, and their fixture holds the zone for as long as it lives. Local conversions use the offset
 * in force now for every date, which the daylight-saving test pins down.
 */
#include "script/builtins/script_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <ctime>
#include <string>

#include "script/builtins/tests/time_zone.h"
#include "values/tests/builders.h"

namespace tovra {
namespace {

constexpr std::int64_t kSecond = kTicksPerSecond;
constexpr std::int64_t kHour = 3600 * kSecond;
// 11644473600 seconds from 1601 to 1970, times 10000000 ticks.
constexpr std::int64_t kUnixEpoch = 116444736000000000;
constexpr std::int64_t k2001Jan15 = 126239904000000000;  // 2001-01-15 00:00:00 UTC

// Puts all six fields into one text, so that one comparison covers them and a failure shows the
// whole date.
std::string Shown(const TimeParts& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%lld-%lld %lld:%lld:%lld", (long long)p.year,
                (long long)p.month, (long long)p.day, (long long)p.hour, (long long)p.minute,
                (long long)p.second);
  return text;
}

TEST(TimeParts, UtcPartsAndTimesBothWays) {
  // The rows run from time 0 to the last second of the last accepted year, and include the leap
  // day of 2000.
  const struct {
    TimeParts parts;
    std::int64_t time;
  } cases[] = {
      {{1601, 1, 1, 0, 0, 0}, 0},
      {{1601, 1, 1, 0, 0, 1}, kSecond},
      {{1970, 1, 1, 0, 0, 0}, kUnixEpoch},
      {{2001, 1, 15, 0, 0, 0}, k2001Jan15},
      {{2000, 2, 29, 23, 59, 59}, 125963423990000000},
      {{30827, 12, 31, 23, 59, 59}, 9223149887990000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartsToFileTime(c.parts, false), c.time) << Shown(c.parts);
    TimeParts back;
    ASSERT_TRUE(FileTimeToParts(c.time, false, back)) << c.time;
    EXPECT_EQ(Shown(back), Shown(c.parts));
  }
}

TEST(TimeParts, ImpossiblePartsGiveTimeZero) {
  // Year 30828 is refused by rule and not by overflow: its first second, 9223149888000000000,
  // would still fit in 64 bits. 1900 was no leap year, so it has no February 29.
  const TimeParts cases[] = {
      {1600, 12, 31, 23, 59, 59}, {30828, 1, 1, 0, 0, 0},  {2001, 0, 1, 0, 0, 0},
      {2001, 13, 1, 0, 0, 0},     {2001, 4, 31, 0, 0, 0},  {1900, 2, 29, 0, 0, 0},
      {2001, 1, 0, 0, 0, 0},      {2001, 1, 1, 24, 0, 0},  {2001, 1, 1, 0, 60, 0},
      {2001, 1, 1, 0, 0, 60},     {2001, 1, 1, -1, 0, 0},
      // A month that only its low 16 bits would make January.
      {2001, 65537, 1, 0, 0, 0},  {2001, (1LL << 32) + 1, 1, 0, 0, 0},
  };
  for (const auto& parts : cases) {
    EXPECT_EQ(PartsToFileTime(parts, false), 0) << Shown(parts);
    // The local form must give a plain 0 as well, not a 0 shifted by the zone offset.
    EXPECT_EQ(PartsToFileTime(parts, true), 0) << Shown(parts);
  }
  TimeParts untouched;
  // Times before 1601 have no parts.
  EXPECT_FALSE(FileTimeToParts(-1, false, untouched));
}

class LocalTime : public ::testing::TestWithParam<FixedZone> {
 protected:
  ScopedTimeZone zone_{GetParam().tz};
  // In ticks and positive east of UTC, so local time minus this offset is UTC.
  std::int64_t offset_ = GetParam().offset_seconds * kSecond;
};

TEST_P(LocalTime, LocalPartsAreShiftedByTheZoneOffset) {
  EXPECT_EQ(CurrentUtcOffsetSeconds(), GetParam().offset_seconds);
  const TimeParts local{2001, 1, 15, 0, 0, 0};
  // In the eastern zone, 5:30 ahead, local midnight on January 15 is 18:30 UTC on January 14,
  // hence the minus.
  EXPECT_EQ(PartsToFileTime(local, true), k2001Jan15 - offset_);
  TimeParts back;
  ASSERT_TRUE(FileTimeToParts(k2001Jan15 - offset_, true, back));
  EXPECT_EQ(Shown(back), Shown(local));
}

TEST_P(LocalTime, TimeZeroHasLocalPartsOnlyEastOfUtc) {
  TimeParts parts;
  // At time 0 the eastern clock shows 05:30 on 1601-01-01, but a western one still shows 1600, a
  // year without parts. The other way round, the first local midnight is a negative time in the
  // east and gives 0, while in the west it is a positive one.
  const bool east = offset_ > 0;
  EXPECT_EQ(FileTimeToParts(0, true, parts), east);
  EXPECT_EQ(FormatFileTime(0, "%Y-%m-%d %H:%M:%S"), east ? "1601-01-01 05:30:00" : "");
  // 1601-01-01 00:00 local lies before the epoch in UTC west of UTC.
  EXPECT_EQ(PartsToFileTime({1601, 1, 1, 0, 0, 0}, true), east ? 0 : -offset_);
}

TEST_P(LocalTime, FormatsInLocalTime) {
  EXPECT_EQ(FormatFileTime(k2001Jan15 - offset_ + 8 * kHour + 30 * 60 * kSecond, "%Y-%m-%d %H:%M:%S"),
            "2001-01-15 08:30:00");
  EXPECT_EQ(FormatFileTime(k2001Jan15, ""), "");
  // The date type ends with 9999; later times have no text.
  EXPECT_EQ(FormatFileTime(PartsToFileTime({10000, 1, 2, 0, 0, 0}, false), "%Y"), "");
  // The date in June, like January 2 above, is far enough from the turn of the year that neither
  // zone offset can move it into another year.
  EXPECT_EQ(FormatFileTime(PartsToFileTime({9999, 6, 1, 0, 0, 0}, false), "%Y"), "9999");
}

TEST_P(LocalTime, ParsesDateTimeTextsAsLocalTime) {
  EXPECT_EQ(ParseTimeText("2001-01-15 08:30:00"), k2001Jan15 - offset_ + 8 * kHour + 30 * 60 * kSecond);
  EXPECT_EQ(ParseTimeText("2001-01-15"), k2001Jan15 - offset_);
  EXPECT_EQ(ParseTimeText("not a time"), 0);
  EXPECT_EQ(ParseTimeText(""), 0);
  EXPECT_EQ(ParseTimeText("2001-13-15"), 0);
}

// The texts that scripts for this kind of station write, as the service
// reads them: under the C locale, here in UTC.
TEST(TimeTexts, UsEnglishFormsUnderTheCLocale) {
  ScopedTimeZone utc("UTC");
  // Copied into a string at once, because the next setlocale call may overwrite the text behind
  // the pointer.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  constexpr std::int64_t kMinute = 60 * kSecond;
  // Whole days since 1601, turned back into ticks: the division drops the time of day. This gives
  // UTC midnight because the count itself starts at one.
  const std::int64_t today = CurrentFileTime() / (24 * kHour) * (24 * kHour);
  // At 12 the clock forms differ from the other hours: 12:00 AM is hour 0 and 12:01 PM is hour 12.
  // Impossible dates, hour 24 and trailing words make the whole text unreadable.
  const struct {
    const char* text;
    std::int64_t time;
  } cases[] = {
      {"1/15/2001", k2001Jan15},
      {"01/15/01", k2001Jan15},
      {"January 15, 2001", k2001Jan15},
      {"Jan 15 2001", k2001Jan15},
      {"15 Jan 2001 08:30", k2001Jan15 + 8 * kHour + 30 * kMinute},
      {"15 January, 2001 8:05:30 pm", k2001Jan15 + 20 * kHour + 5 * kMinute + 30 * kSecond},
      {"1/15/2001 12:00 AM", k2001Jan15},
      {"1/15/2001 12:01 PM", k2001Jan15 + 12 * kHour + kMinute},
      {"2001-01-15", k2001Jan15},
      {"2001-01-15T08:30:05", k2001Jan15 + 8 * kHour + 30 * kMinute + 5 * kSecond},
      {"12/31/29", 135378432000000000},  // 2029-12-31: two-digit years end with 2029
      {"1/1/30", 103821696000000000},    // 1930-01-01
      {"8:05 PM", today + 20 * kHour + 5 * kMinute},
      {"23:59:59", today + 24 * kHour - kSecond},
      {"2/30/2001", 0},
      {"1/15/2001 24:00", 0},
      {"Smarch 15, 2001", 0},
      {"8:05 PM tomorrow", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    // A time alone reads today: skip the row if the day turned meanwhile.
    if (c.time >= today && CurrentFileTime() / (24 * kHour) * (24 * kHour) != today) continue;
    EXPECT_EQ(ParseTimeText(c.text), c.time) << c.text;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow. The loop
  // uses only non-fatal checks, so this line is reached after a mismatch too.
  std::setlocale(LC_ALL, locale.c_str());
}

TEST_P(LocalTime, TimeAloneIsThatTimeToday) {
  // Taken on both sides of the parse, in case the day changes in between.
  TimeParts before, after;
  ASSERT_TRUE(FileTimeToParts(CurrentFileTime(), true, before));
  // Carries no date, so the parser fills in the local one; the checks accept the day seen before
  // or after this call.
  const std::int64_t read = ParseTimeText("08:30");
  ASSERT_TRUE(FileTimeToParts(CurrentFileTime(), true, after));
  TimeParts parts;
  ASSERT_TRUE(FileTimeToParts(read, true, parts));
  EXPECT_EQ(parts.hour, 8);
  EXPECT_EQ(parts.minute, 30);
  EXPECT_EQ(parts.second, 0);
  EXPECT_TRUE((parts.year == before.year && parts.month == before.month && parts.day == before.day) ||
              (parts.year == after.year && parts.month == after.month && parts.day == after.day));
}

TEST_P(LocalTime, ScriptValuesAsAHostReadsThem) {
  const std::int64_t jan15 = k2001Jan15 - offset_;
  const std::int64_t jan15_083015 = jan15 + 8 * kHour + 30 * 60 * kSecond + 15 * kSecond;
  // An int is taken as ticks, even a negative one. An array needs exactly six ints. A map needs
  // int Year, Month and Day under exactly these names, in any order; missing time fields count as
  // 0. Anything else gives 0.
  const struct {
    const char* what;
    DataValue value;
    std::int64_t time;
  } cases[] = {
      {"int", DataValue(std::int64_t{12345}), 12345},
      {"negative int", DataValue(-7), -7},
      {"six parts", Array({2001, 1, 15, 8, 30, 15}), jan15_083015},
      {"five parts", Array({2001, 1, 15, 8, 30}), 0},
      {"seven parts", Array({2001, 1, 15, 8, 30, 15, 0}), 0},
      {"a hole", Array({2001, 1, std::nullopt, 8, 30, 15}), 0},
      {"a text part", Array({2001, "1", 15, 8, 30, 15}), 0},
      {"day 32", Array({2001, 1, 32, 0, 0, 0}), 0},
      {"map", Map({{"Year", 2001}, {"Month", 1}, {"Day", 15}}), jan15},
      {"full map", Map({{"Second", 15}, {"Minute", 30}, {"Hour", 8}, {"Day", 15}, {"Month", 1},
                        {"Year", 2001}}),
       jan15_083015},
      {"map with text month", Map({{"Year", 2001}, {"Month", "1"}, {"Day", 15}}), 0},
      {"map without day", Map({{"Year", 2001}, {"Month", 1}}), 0},
      {"map with other case", Map({{"year", 2001}, {"Month", 1}, {"Day", 15}}), 0},
      {"text", DataValue("2001-01-15 08:30:15"), jan15_083015},
      {"unreadable text", DataValue("yesterday"), 0},
      {"void", DataValue(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptValueToTime(&c.value), c.time) << c.what;
  EXPECT_EQ(ScriptValueToTime(nullptr), 0);
}

// Runs each LocalTime test in both zones and names the runs by the sign of the offset.
INSTANTIATE_TEST_SUITE_P(Zones, LocalTime, ::testing::Values(kWestZone, kEastZone),
                         [](const auto& info) { return info.param.offset_seconds < 0 ? "West" : "East"; });

TEST(LocalTimeWithDaylightSaving, EveryDateIsShiftedByTheOffsetInForceNow) {
  // In this notation the sign is reversed: -1 means one hour ahead of UTC. Summer time adds
  // another hour from the last Sunday in March to the last Sunday in October.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const TimeParts winter{2001, 1, 1, 12, 0, 0}, summer{2001, 7, 1, 12, 0, 0};
  // With each date's own offset, January would be shifted by one hour and July by two, and the
  // difference would come out an hour short of 181 days.
  const std::int64_t w = PartsToFileTime(winter, true), s = PartsToFileTime(summer, true);
  // One offset for both dates: exactly 181 days apart, no daylight-saving hour.
  EXPECT_EQ(s - w, 181 * kTicksPerDay);
  // Asks for the current offset instead of assuming one, so the test holds in either season.
  EXPECT_EQ(w, PartsToFileTime(winter, false) - CurrentUtcOffsetSeconds() * kSecond);
  // So parts read in come back unchanged, whatever the season now.
  TimeParts back;
  ASSERT_TRUE(FileTimeToParts(s, true, back));
  EXPECT_EQ(Shown(back), Shown(summer));
  ASSERT_TRUE(FileTimeToParts(w, true, back));
  EXPECT_EQ(Shown(back), Shown(winter));
}

TEST(TimeSpan, FromPartsAndSplit) {
  EXPECT_EQ(TimeSpanFromParts(1, 0, 0, 0), 864000000000);
  EXPECT_EQ(TimeSpanFromParts(0, 2, 0, 0), 72000000000);
  EXPECT_EQ(TimeSpanFromParts(0, 0, 0, -1), -kSecond);
  // Parts are simply added up and may be negative or out of range: a day less 24 hours, plus a
  // minute less 60 seconds, is 0.
  EXPECT_EQ(TimeSpanFromParts(1, -24, 1, -60), 0);
  // Splitting rounds down, so only the days carry a sign: one tick below zero is day -1 at
  // 23:59:59. The rest of a second is dropped: 90061 seconds and 9999999 ticks give 1 day, 1 hour,
  // 1 minute and 1 second. The last two rows are the ends of the 64-bit range.
  const struct {
    std::int64_t span;
    SpanParts parts;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {-kSecond, {-1, 23, 59, 59}},
      {-1, {-1, 23, 59, 59}},
      {kTicksPerDay, {1, 0, 0, 0}},
      {90061 * kSecond + 9999999, {1, 1, 1, 1}},
      {-kTicksPerDay, {-1, 0, 0, 0}},
      {INT64_MIN, {-10675200, 21, 11, 54}},
      {INT64_MAX, {10675199, 2, 48, 5}},
  };
  for (const auto& c : cases) {
    const SpanParts p = SplitTimeSpan(c.span);
    EXPECT_EQ(p.days, c.parts.days) << c.span;
    EXPECT_EQ(p.hours, c.parts.hours) << c.span;
    EXPECT_EQ(p.minutes, c.parts.minutes) << c.span;
    EXPECT_EQ(p.seconds, c.parts.seconds) << c.span;
  }
}

TEST(TimeSpan, ScriptValueForms) {
  // An array needs four ints: -1 minute and 30 seconds make -30 seconds. In a map a missing field
  // counts as 0 and so does a text, whereas a text month makes a whole time 0. Texts are not
  // parsed as spans.
  const struct {
    const char* what;
    DataValue value;
    std::int64_t span;
  } cases[] = {
      {"int", DataValue(-5), -5},
      {"four parts", Array({1, 0, 0, 0}), 864000000000},
      {"negative parts", Array({0, 0, -1, 30}), -30 * kSecond},
      {"three parts", Array({1, 0, 0}), 0},
      {"a hole", Array({1, std::nullopt, 0, 0}), 0},
      {"map", Map({{"Hours", 2}}), 72000000000},
      {"map with text", Map({{"Hours", 2}, {"Days", "1"}}), 72000000000},
      {"text", DataValue("1:00:00"), 0},
      {"void", DataValue(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptValueToTimeSpan(&c.value), c.span) << c.what;
  EXPECT_EQ(ScriptValueToTimeSpan(nullptr), 0);
}

TEST(CurrentTime, FollowsTheSystemClock) {
  // The bounds come from the same fine clock: time() reads a coarse one,
  // which may still show the last second a moment after it has passed.
  const auto ticks = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    // Shifts the Unix seconds to 1601 and turns nanoseconds into ticks, rounding down.
    return (t.tv_sec + 11644473600) * kSecond + t.tv_nsec / 100;
  };
  const std::int64_t before = ticks();
  const std::int64_t now = CurrentFileTime();
  const std::int64_t after = ticks();
  // Holds as long as the clock is not set back between the three readings.
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tovra
