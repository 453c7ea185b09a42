/*
 * Checks the conversions between a time as an int, array, map and text, the same for time spans,
 * and the current time. The conversions of times run once in a zone west of UTC and once in one
 * east of it, so an offset with the wrong sign or left out shows up. Expected ints are computed
 * from one fixed UTC instant, not by the code under test. Ints count ticks of a ten-millionth of a
 * second from the start of 1601 UTC.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "script/builtins/script_time.h"
#include "script/builtins/tests/builtin_call.h"
#include "script/builtins/tests/time_zone.h"

namespace tovra {
namespace {

// This is 146111 days after 1601-01-01, at 864000000000 ticks a day.
constexpr std::int64_t k2001Jan15 = 126239904000000000;  // 2001-01-15 00:00:00 UTC

// The time int, as text, of 2001-01-15 08:30:15 local time in the zone.
std::string LocalJan15(const FixedZone& zone) {
  // UTC is local time minus the offset. In a zone 5:30 ahead, 08:30:15 is 30615 - 19800 = 10815
  // seconds, or 03:00:15 UTC.
  return std::to_string(k2001Jan15 + (8 * 3600 + 30 * 60 + 15 - zone.offset_seconds) * kTicksPerSecond);
}

class TimeBuiltins : public ::testing::TestWithParam<FixedZone> {
 protected:
  // As a member, the zone is set before the test body starts and is held until it ends.
  ScopedTimeZone zone_{GetParam().tz};
};

TEST_P(TimeBuiltins, ConvertBetweenTheTimeForms) {
  const std::string time = LocalJan15(GetParam());
  const DataValue as_int(static_cast<std::int64_t>(std::stoll(time)));
  // Time 0 is 05:30 on the first day of 1601 in the eastern zone. In the western one it falls in
  // 1600, before the range, and gives zeros. Unreadable text is taken as time 0 and so follows the
  // same split.
  const bool east = GetParam().offset_seconds > 0;
  // Parts of a map walk in bucket order, not in the order they were set.
  const std::string parts =
      "map [\"Hour\"=>8,\"Second\"=>15,\"Minute\"=>30,\"Day\"=>15,\"Year\"=>2001,\"Month\"=>1]";
  // The joined texts are temporaries that last until this whole call ends, so their c_str()
  // pointers are valid only during it.
  CheckCalls({
      {"TimeToInt", {Array({2001, 1, 15, 8, 30, 15})}, ("int " + time).c_str()},
      {"TimeToInt", {Map({{"Year", 2001}, {"Month", 1}, {"Day", 15}, {"Hour", 8}, {"Minute", 30},
                          {"Second", 15}})},
       ("int " + time).c_str()},
      {"TimeToInt", {"2001-01-15 08:30:15"}, ("int " + time).c_str()},
      {"TimeToInt", {Array({2001, 1, 15, 8, 30})}, "int 0"},
      {"TimeToInt", {Map({{"Year", 2001}, {"Month", 13}, {"Day", 15}})}, "int 0"},
      {"TimeToInt", {}, "int 0"},
      {"TimeToArray", {as_int}, "array {2001,1,15,8,30,15}"},
      {"TimeToArray", {0}, east ? "array {1601,1,1,5,30,0}" : "array {0,0,0,0,0,0}"},
      {"TimeToArray", {"unreadable"}, east ? "array {1601,1,1,5,30,0}" : "array {0,0,0,0,0,0}"},
      {"TimeToArray", {}, "array {}"},
      {"TimeToParts", {as_int}, parts.c_str()},
      {"TimeToParts", {as_int, as_int}, "map []"},
      {"TimeToString", {as_int, "%Y-%m-%d %H:%M:%S"}, "string \"2001-01-15 08:30:15\""},
      {"TimeToString", {Array({2001, 1, 15, 8, 30, 15}), "%H.%M"}, "string \"08.30\""},
      {"TimeToString", {"unreadable", "%Y"}, east ? "string \"1601\"" : "string \"\""},
      {"TimeToString", {as_int, ""}, "string \"\""},
      {"TimeToString", {as_int}, "string \"\""},
      {"TimeToString", {as_int, 5}, "string \"\""},
  });
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeBuiltins, ::testing::Values(kWestZone, kEastZone),
                         [](const auto& info) { return info.param.offset_seconds < 0 ? "West" : "East"; });

// Days are rounded down and the other parts stay positive: minus one second is day -1 plus
// 23:59:59. Parts out of range carry over, so 1 day, 25 hours and -1 minute become 2 days and 59
// minutes. The tick beyond 90061 seconds is dropped.
TEST(TimeBuiltins, Spans) {
  CheckCalls({
      {"TimeSpanToInt", {Array({1, 0, 0, 0})}, "int 864000000000"},
      {"TimeSpanToInt", {Map({{"Hours", 2}})}, "int 72000000000"},
      {"TimeSpanToInt", {"1:00:00"}, "int 0"},
      {"TimeSpanToInt", {Array({1, 0, 0})}, "int 0"},
      {"TimeSpanToInt", {}, "int 0"},
      {"TimeSpanToParts", {-10000000},
       "map [\"Seconds\"=>59,\"Minutes\"=>59,\"Days\"=>-1,\"Hours\"=>23]"},
      {"TimeSpanToParts", {}, "map []"},
      {"TimeSpanToArray", {Map({{"Days", 1}, {"Hours", 25}, {"Minutes", -1}})}, "array {2,0,59,0}"},
      {"TimeSpanToArray", {DataValue(std::int64_t{90061} * kTicksPerSecond + 1)}, "array {1,1,1,1}"},
      {"TimeSpanToArray", {"x"}, "array {0,0,0,0}"},
      {"TimeSpanToArray", {1, 2}, "array {}"},
  });
}

TEST(TimeBuiltins, CurrentTimeIsNow) {
  const std::int64_t before = CurrentFileTime();
  // The clock is read before and after the call, so the result can be bounded without knowing the
  // exact time.
  const std::optional<DataValue> now = CallBuiltin("CurrentTime", {});
  const std::int64_t after = CurrentFileTime();
  std::int64_t value = 0;
  ASSERT_TRUE(now && now->RetrieveValue(value));
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
  EXPECT_EQ(Shown(CallBuiltin("CurrentTime", {1})), "int 0");

  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  EXPECT_EQ(Shown(CallBuiltin("TimeToString", {*now, "%Y"})),
            "string \"" + std::to_string(local.tm_year + 1900) + "\"");
}

}  // namespace
}  // namespace tovra
