// The month calendar of the date pop-up without any window: which date each of
// the 42 cells shows, which cell is selected, and the arrows that page months.
// Months are 0-11 here, as the pop-up's messages carry them; years as written.
// The arrow repeat advances by explicit Tick calls, so nothing waits on a timer.
#pragma once

#include <optional>
#include <string>

namespace tovra {

struct CalendarDate {
  int year;
  int month;  // 0-11
  int day;    // 1-based
  bool operator==(const CalendarDate&) const = default;
};

inline constexpr int kCalendarCells = 42;

// "January 2001": the English month name and the year, whatever the locale.
std::string MonthTitle(int year, int month);

class CalendarMonth {
 public:
  // year, month, day of -1 take today's; the day, when it lies in the shown
  // month, becomes the selection.
  CalendarMonth(CalendarDate today, int year, int month, int day);

  int shown_year() const { return year_; }
  int shown_month() const { return month_; }
  // Cells before the 1st: its weekday, Sunday 0.
  int leading_cells() const { return leading_; }
  int month_length() const { return length_; }
  int previous_month_length() const { return previous_length_; }

  // The date cell 0-41 shows, in the previous, shown or next month.
  CalendarDate DateOfCell(int cell) const;
  bool InShownMonth(int cell) const;
  // today's cell while today's month is shown, else -1.
  int TodayCell() const;

  int selected_cell() const { return selected_cell_; }
  std::optional<CalendarDate> selected_date() const;
  // A cell outside 0-41 clears the selection.
  void SelectCell(int cell);

  // Shows a month with nothing selected (the month list's choice).
  void ShowMonth(int year, int month);
  // One month back (-1) or on (1); clears the selection.
  void Step(int direction);

  // Arrow held: a press steps at once and starts the repeat; the direction
  // follows the arrow under the mouse (0 over neither); each tick of the
  // repeat steps once; the release stops it.
  void PressArrow(int direction);
  void SetArrowDirection(int direction) { direction_ = direction; }
  void Tick();
  void ReleaseButton() { repeating_ = false; }
  bool repeating() const { return repeating_; }

 private:
  void Lay();

  CalendarDate today_;
  int year_ = 0, month_ = 0;
  int leading_ = 0, length_ = 0, previous_length_ = 0;
  int selected_cell_ = -1;
  int direction_ = 0;
  bool repeating_ = false;
};

}  // namespace tovra
