/*
 * Checks that ApplyDateSelect returns the picked date when it exists and the stored date
 * otherwise.
 */
#include "schedule/dialog/model/date_select.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

TEST(DateSelectTest, OnlyARealDateReplacesTheStoredOne) {
  constexpr CalendarDate kStored{2001, 0, 31};
  // month_day is month * 100 + day with January as 1, while CalendarDate counts from 0: 1231
  // becomes month 11, day 31.
  const struct {
    long long year, month_day;
    CalendarDate want;
  } cases[] = {
      {2000, 1231, {2000, 11, 31}},
      {2000, 229, {2000, 1, 29}},
      {2001, 229, kStored},  // 29 February of a common year
      {2001, 431, kStored},
      {2001, 1301, kStored},
      {2001, 100, kStored},
      {2001, 1, kStored},
      {2001, -101, kStored},
      {99, 101, kStored},
      {10000, 101, kStored},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyDateSelect(kStored, c.year, c.month_day), c.want) << c.year << " " << c.month_day;
}

}  // namespace
