/*
 * Checks the seven-row month list: the months it shows, the row under the mouse and the timed
 * scrolling when the mouse is outside. MouseMove sets the position, then each Tick advances a
 * counter that the caller owns and the list scrolls when its rate divides that count. The counter
 * can be shared, so the ticks of one list affect the next.
 */
#include "schedule/dialog/model/month_list.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

// kBottom is the first y below the rows: 10 + 7 * 20 = 150.
constexpr int kTop = 10, kRow = 20, kBottom = kTop + 7 * kRow;

TEST(MonthListTest, SevenRowsFromThreeMonthsBefore) {
  const MonthList list(0, 2001, kTop, kRow);
  const CalendarDate want[] = {{2000, 9, 1}, {2000, 10, 1}, {2000, 11, 1}, {2001, 0, 1},
                               {2001, 1, 1}, {2001, 2, 1},  {2001, 3, 1}};
  for (int row = 0; row < kMonthListRows; ++row) EXPECT_EQ(list.Row(row), want[row]) << row;
}

TEST(MonthListTest, ScrollRateByDistance) {
  const struct {
    // The rate is the number of ticks per step, so a smaller one, further from the list, scrolls
    // faster.
    int distance, rate;
  } cases[] = {{5, 20}, {6, 15}, {10, 15}, {11, 10}, {20, 10}, {21, 8}, {30, 8},
               {31, 5}, {40, 5}, {41, 3},  {50, 3},  {51, 2},  {60, 2}, {61, 1}};
  for (const auto& c : cases) EXPECT_EQ(MonthListScrollRate(c.distance), c.rate) << c.distance;
}

TEST(MonthListTest, HighlightFollowsTheRowUnderTheMouse) {
  MonthList list(5, 2010, kTop, kRow);
  const struct {
    int y, row;
  } cases[] = {{kTop - 1, -1}, {kTop, 0}, {kTop + kRow - 1, 0}, {kTop + kRow, 1},
               {kBottom - 1, 6}, {kBottom, -1}};
  for (const auto& c : cases) {
    list.MouseMove(c.y);
    EXPECT_EQ(list.highlighted_row(), c.row) << c.y;
  }
}

TEST(MonthListTest, ScrollsOnTicksTheRateDivides) {
  MonthList list(0, 2001, kTop, kRow);
  MonthListTicks ticks;
  list.MouseMove(kTop - 8);  // rate 15 above the list
  // Fourteen ticks are one short of the rate; the fifteenth moves the list back a month.
  for (int i = 0; i < 14; ++i) list.Tick(ticks);
  EXPECT_EQ(list.Row(0), (CalendarDate{2000, 9, 1}));
  list.Tick(ticks);
  EXPECT_EQ(list.Row(0), (CalendarDate{2000, 8, 1}));
  list.MouseMove(kBottom + 100);  // every tick below, across the year end
  // Beyond 60 pixels the rate is 1, so five ticks go from September 2000 to February 2001.
  for (int i = 0; i < 5; ++i) list.Tick(ticks);
  EXPECT_EQ(list.Row(0), (CalendarDate{2001, 1, 1}));
  list.MouseMove(kTop + 1);  // a highlighted row stops the scroll
  for (int i = 0; i < 40; ++i) list.Tick(ticks);
  EXPECT_EQ(list.Row(0), (CalendarDate{2001, 1, 1}));
}

TEST(MonthListTest, TheTickCountGoesOnAcrossLists) {
  MonthListTicks ticks;
  MonthList first(0, 2001, kTop, kRow);
  for (int i = 0; i < 19; ++i) first.Tick(ticks);
  // A second list on the same counter scrolls on the twentieth tick of the process.
  MonthList second(0, 2001, kTop, kRow);
  // One pixel above the list gives rate 20, and the shared count goes from 19 to 20 on the next
  // tick.
  second.MouseMove(kTop - 1);
  second.Tick(ticks);
  EXPECT_EQ(second.Row(0), (CalendarDate{2000, 8, 1}));
  EXPECT_EQ(&ProcessMonthListTicks(), &ProcessMonthListTicks());
}

}  // namespace
