// Local fields to times: the day count against timegm over two centuries,
// and a reader walking through a year of a zone with summer time, where
// every answer must name the same local fields and a gap must fall to
// mktime even when the hour before it was the last one read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/local_time.h"
#include "test_support/scoped_env.h"

namespace {

using tovra::DaysFromCivil;
using tovra::LocalTimeReader;

std::tm LocalFields(std::time_t t) {
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

bool SameFields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    zone_.Unset();
    tzset();
  }
  tovra::test::ScopedEnv zone_{"TZ", "Europe/Berlin"};
};

TEST(DaysFromCivil, CountsEveryDayAsTimegmDoes) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(DaysFromCivil(2000, 2, 29) + 1, DaysFromCivil(2000, 3, 1));
  EXPECT_EQ(DaysFromCivil(1900, 2, 28) + 1, DaysFromCivil(1900, 3, 1));  // 1900 has no leap day
  for (std::time_t t = -2208988800; t < 4102444800; t += 86400) {      // 1900 .. 2100
    std::tm utc{};
    gmtime_r(&t, &utc);
    ASSERT_EQ(DaysFromCivil(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday) * 86400, t);
  }
}

TEST_F(LocalTimeTest, EveryAnswerOfAYearNamesTheFieldsItWasGiven) {
  // Berlin changes on a whole UTC hour; Lord Howe (by half an hour) and
  // St. John's change in the middle of one.
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns"}) {
    zone_.Set(zone);
    tzset();
    LocalTimeReader reader;
    const std::time_t from = 1672531200;  // 2023-01-01 UTC
    for (std::time_t t = from; t < from + 366 * 86400; t += 7 * 60 + 13) {
      const std::tm fields = LocalFields(t);
      const std::time_t answer = reader.ToTime(fields);
      ASSERT_TRUE(SameFields(LocalFields(answer), fields)) << zone << " " << t;
      // Only a repeated hour has two answers, an offset change apart.
      if (answer != t) {
        ASSERT_LE(std::abs(answer - t), 3600) << zone << " " << t;
      }
    }
  }
}

TEST_F(LocalTimeTest, TimesInTheGapGoToMktime) {
  struct Case {
    std::tm before;  // read first, so that the reader knows the hour before the change
    std::tm asked;
  };
  const Case cases[] = {
      {Fields(2023, 3, 26, 1, 59, 59), Fields(2023, 3, 26, 2, 30, 0)},    // clocks forward: no 02:30
      {Fields(2023, 3, 26, 1, 0, 0), Fields(2023, 3, 26, 2, 0, 0)},      // the gap's first second
      {Fields(2023, 10, 29, 1, 30, 0), Fields(2023, 10, 29, 2, 30, 0)},  // clocks back: 02:30 twice
  };
  for (const Case& c : cases) {
    LocalTimeReader reader;
    std::tm before = c.before;
    before.tm_isdst = -1;
    EXPECT_EQ(reader.ToTime(c.before), std::mktime(&before));
    std::tm asked = c.asked;
    asked.tm_isdst = -1;
    const std::time_t expected = std::mktime(&asked);
    const std::time_t answer = reader.ToTime(c.asked);
    if (SameFields(LocalFields(expected), c.asked)) {
      EXPECT_TRUE(SameFields(LocalFields(answer), c.asked));
    } else {
      EXPECT_EQ(answer, expected);
    }
  }
}

TEST_F(LocalTimeTest, ANewReaderSeesAChangedZone) {
  const std::tm noon = Fields(2023, 7, 1, 12, 0, 0);
  LocalTimeReader berlin;
  const std::time_t in_berlin = berlin.ToTime(noon);
  zone_.Set("America/New_York");
  tzset();
  LocalTimeReader new_york;
  EXPECT_EQ(new_york.ToTime(noon) - in_berlin, 6 * 3600);
}

}  // namespace
