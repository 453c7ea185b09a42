/*
 * Checks the month calendar: which date each of its 42 cells stands for, what is selected, and how
 * paging moves the shown month. The first tests build a calendar and only read it. The paging
 * tests drive one object through a sequence of calls, so each expectation there depends on the
 * calls above it. Months count from 0 and days from 1 throughout.
 */
#include "schedule/dialog/model/calendar_month.h"

#include <gtest/gtest.h>

namespace {

using namespace tovra;

constexpr CalendarDate kToday{2001, 0, 31};

TEST(CalendarMonthTest, JanuaryTheThirtyFirstOf2001) {
  // With one leading cell the 31st falls in cell 1 + 30 = 31, so day and cell number happen to
  // agree in this month.
  const CalendarMonth calendar(kToday, 2001, 0, 31);
  // 1 January 2001 is a Monday: one grey day before it, ten after the 31st.
  EXPECT_EQ(calendar.leading_cells(), 1);
  EXPECT_EQ(calendar.month_length(), 31);
  EXPECT_EQ(calendar.previous_month_length(), 31);
  EXPECT_EQ(calendar.selected_cell(), 31);
  EXPECT_EQ(calendar.selected_date(), (CalendarDate{2001, 0, 31}));
  int grey_before = 0, grey_after = 0;
  for (int cell = 0; cell < kCalendarCells; ++cell) {
    // Cells 1 to 31 belong to January; cell 0 and cells 32 to 41 are the grey ones counted below.
    if (calendar.InShownMonth(cell)) continue;
    (cell < calendar.leading_cells() ? grey_before : grey_after)++;
  }
  EXPECT_EQ(grey_before, 1);
  EXPECT_EQ(grey_after, 10);
}

struct CellCase {
  int year, month, cell;
  CalendarDate date;
};

TEST(CalendarMonthTest, DateOfCellsAcrossMonthAndYearEnds) {
  // A cell's day is cell - leading cells + 1, carried into the neighbouring month when it falls
  // outside. December 2000 has five leading cells, so cell 41 is day 37, which is 6 January, and
  // cell 0 is 30 - 4 = 26 November.
  const CellCase cases[] = {
      {2001, 0, 0, {2000, 11, 31}},   // the grey December day
      {2001, 0, 1, {2001, 0, 1}},
      {2001, 0, 31, {2001, 0, 31}},
      {2001, 0, 32, {2001, 1, 1}},
      {2001, 0, 41, {2001, 1, 10}},
      {2000, 11, 41, {2001, 0, 6}},   // December 2000 starts on a Friday
      {2000, 11, 0, {2000, 10, 26}},
      {2000, 2, 0, {2000, 1, 27}},    // leap February before March 2000 (a Wednesday)
      {2001, 2, 4, {2001, 2, 1}},     // common February: March 2001 starts on a Thursday
      {2001, 2, 3, {2001, 1, 28}},
      {2015, 1, 0, {2015, 1, 1}},     // a February with no leading cell
      {2015, 1, 28, {2015, 2, 1}},
  };
  for (const CellCase& c : cases) {
    const CalendarMonth calendar(kToday, c.year, c.month, -1);
    EXPECT_EQ(calendar.DateOfCell(c.cell), c.date) << c.year << "/" << c.month << " cell " << c.cell;
  }
}

TEST(CalendarMonthTest, SelectedCellGivesItsDateInAnyMonth) {
  CalendarMonth calendar(kToday, 2001, 0, 31);
  calendar.SelectCell(0);
  EXPECT_EQ(calendar.selected_date(), (CalendarDate{2000, 11, 31}));
  // kCalendarCells is one past the last cell, and such a cell clears the selection.
  calendar.SelectCell(kCalendarCells);
  EXPECT_EQ(calendar.selected_cell(), -1);
  EXPECT_EQ(calendar.selected_date(), std::nullopt);
}

TEST(CalendarMonthTest, MinusOneTakesToday) {
  // Today is a leap day, so year, month and day must all come from it: four leading cells put the
  // 29th in cell 32.
  const CalendarMonth calendar({2024, 1, 29}, -1, -1, -1);
  EXPECT_EQ(calendar.shown_year(), 2024);
  EXPECT_EQ(calendar.shown_month(), 1);
  EXPECT_EQ(calendar.selected_date(), (CalendarDate{2024, 1, 29}));
  EXPECT_EQ(calendar.TodayCell(), calendar.selected_cell());
}

TEST(CalendarMonthTest, ArrowsPageAcrossYearEndsAndClearTheSelection) {
  CalendarMonth calendar(kToday, 2001, 0, 31);
  calendar.Step(-1);
  EXPECT_EQ(calendar.shown_year(), 2000);
  EXPECT_EQ(calendar.shown_month(), 11);
  EXPECT_EQ(calendar.selected_cell(), -1);
  EXPECT_EQ(calendar.leading_cells(), 5);
  // The December 2000 grid ends at 6 January, so today, the 31st, has no cell in it.
  EXPECT_EQ(calendar.TodayCell(), -1);
  calendar.Step(1);
  calendar.Step(1);
  EXPECT_EQ(calendar.shown_year(), 2001);
  EXPECT_EQ(calendar.shown_month(), 1);
  EXPECT_EQ(calendar.month_length(), 28);
  EXPECT_EQ(calendar.previous_month_length(), 31);
  calendar.ShowMonth(2000, 11);
  calendar.Step(1);
  EXPECT_EQ(calendar.shown_year(), 2001);
  EXPECT_EQ(calendar.shown_month(), 0);
  EXPECT_EQ(calendar.selected_cell(), -1);  // not today's selection back
  // Today's cell is found again from the date when its month returns, although the selection is
  // gone.
  EXPECT_EQ(calendar.TodayCell(), 31);
}

TEST(CalendarMonthTest, EachTickWithAnArrowHeldMovesOneMonth) {
  CalendarMonth calendar(kToday, 2001, 10, 15);
  // The press itself moves one month at once; the ticks after it add the rest.
  calendar.PressArrow(1);
  EXPECT_EQ(calendar.shown_month(), 11);
  calendar.Tick();
  EXPECT_EQ(calendar.shown_year(), 2002);
  EXPECT_EQ(calendar.shown_month(), 0);
  calendar.Tick();
  EXPECT_EQ(calendar.shown_month(), 1);
  calendar.SetArrowDirection(0);  // mouse off both arrows: the repeat idles
  calendar.Tick();
  EXPECT_EQ(calendar.shown_month(), 1);
  // The button still counts as held, so a new direction resumes the repeat without another press.
  calendar.SetArrowDirection(-1);
  calendar.Tick();
  calendar.Tick();
  EXPECT_EQ(calendar.shown_year(), 2001);
  EXPECT_EQ(calendar.shown_month(), 11);
  calendar.ReleaseButton();
  calendar.Tick();
  EXPECT_EQ(calendar.shown_month(), 11);
  EXPECT_FALSE(calendar.repeating());
}

TEST(CalendarMonthTest, TitlesInEnglish) {
  const struct {
    int year, month;
    const char* title;
  } cases[] = {{2001, 0, "January 2001"}, {2000, 8, "September 2000"}, {2000, 11, "December 2000"}};
  for (const auto& c : cases) EXPECT_EQ(MonthTitle(c.year, c.month), c.title);
}

}  // namespace
