/*
 * Checks the geometry of the calendar and month list popups. LayCalendar derives its rectangles
 * from the font's line height and average width, Hit maps a point back to one of those parts, and
 * PlaceUnderOwner picks the popup's position on a screen. All expected numbers follow from line
 * height 13 and width 5.
 */
#include "schedule/dialog/model/popup_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

// Line height 13, average width 5: cells 15 x 15, margins 7, title row 19.
constexpr int kLine = 13, kAverage = 5;

TEST(PopupLayoutTest, CalendarPartsFromTheFontMeasures) {
  const CalendarLayout l = LayCalendar(kLine, kAverage);
  // Seven cells of 15 plus two margins of 7 give 119.
  EXPECT_EQ(l.width, 21 * kAverage + 2 * 7);
  EXPECT_EQ(l.left_arrow, (PopupRect{7, 0, 15, 19}));
  EXPECT_EQ(l.title, (PopupRect{22, 0, 75, 19}));
  EXPECT_EQ(l.right_arrow, (PopupRect{97, 0, 15, 19}));
  EXPECT_EQ(l.weekdays, (PopupRect{7, 19, 105, 15}));
  EXPECT_EQ(l.Cell(0), (PopupRect{7, 34, 15, 15}));
  // Cell 41 is row 5, column 6: x = 7 + 6 * 15 = 97, y = 34 + 5 * 15 = 109.
  EXPECT_EQ(l.Cell(41), (PopupRect{97, 109, 15, 15}));
  EXPECT_GT(l.height, l.grid.y + l.grid.height);
  const MonthListLayout list = LayMonthList(kLine, kAverage);
  EXPECT_EQ(list.width, 18 * kAverage);
  EXPECT_EQ(list.row_height, kLine + 8);
}

TEST(PopupLayoutTest, WhatAPointHits) {
  const CalendarLayout l = LayCalendar(kLine, kAverage);
  // Points sit on both sides of each edge, since a rectangle includes its left and top edge but
  // not its right and bottom one: x 21 is still column 0, x 22 is column 1, and x 112 is outside.
  const struct {
    int x, y;
    CalendarHit hit;
  } cases[] = {
      {7, 34, {CalendarPart::Cell, 0}},
      {21, 48, {CalendarPart::Cell, 0}},
      {22, 49, {CalendarPart::Cell, 8}},
      {111, 123, {CalendarPart::Cell, 41}},
      {6, 40, {}},    // the left margin
      {112, 40, {}},  // the right margin
      {50, 25, {}},   // the weekday row
      {50, 124, {}},  // under the grid
      {7, 0, {CalendarPart::LeftArrow}},
      {21, 18, {CalendarPart::LeftArrow}},
      {22, 0, {CalendarPart::Title}},
      {96, 18, {CalendarPart::Title}},
      {97, 5, {CalendarPart::RightArrow}},
      {111, 5, {CalendarPart::RightArrow}},
      {112, 5, {}},
      {-1, -1, {}},
  };
  for (const auto& c : cases) {
    const CalendarHit hit = l.Hit(c.x, c.y);
    EXPECT_EQ(hit, c.hit) << c.x << "," << c.y << ": part " << static_cast<int>(hit.part) << " cell " << hit.cell;
  }
}

TEST(PopupLayoutTest, PlacedUnderTheOwnerAboveItOrMovedLeft) {
  constexpr PopupRect kScreen{0, 0, 1024, 768};
  // Below fits while owner bottom + 128 <= 768: 640 just does, 641 does not, so the popup goes
  // above at 621 - 128 = 493. The right edge limits x to 1024 - 119 = 905, or to 2304 - 119 = 2185
  // on the second screen.
  constexpr int kWidth = 119, kHeight = 128;
  const struct {
    const char* name;
    PopupRect owner, screen;
    PopupPoint at;
  } cases[] = {
      {"room below", {100, 200, 80, 20}, kScreen, {100, 220}},
      {"just fits below", {100, 620, 80, 20}, kScreen, {100, 640}},
      {"above at the bottom", {100, 621, 80, 20}, kScreen, {100, 493}},
      {"left at the right edge", {950, 200, 80, 20}, kScreen, {905, 200 + 20}},
      {"both", {1000, 740, 20, 20}, kScreen, {905, 612}},
      {"a second screen", {2200, 100, 80, 20}, {1024, 0, 1280, 1024}, {2185, 120}},
  };
  for (const auto& c : cases) {
    const PopupPoint at = PlaceUnderOwner(c.owner, kWidth, kHeight, c.screen);
    EXPECT_EQ(at, c.at) << c.name << ": " << at.x << "," << at.y;
  }
}

}  // namespace
