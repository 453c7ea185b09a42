// The month list of the date pop-up without any window: seven rows of months
// starting three before the given one, the highlighted row, and the scroll
// while the mouse stays above or below the list. Scrolling advances on explicit
// ticks of a counter that every month list of the process shares.
#pragma once

#include "schedule/dialog/model/calendar_month.h"

namespace tovra {

inline constexpr int kMonthListRows = 7;

// Counts the list's timer ticks; ProcessMonthListTicks is the one the process shares.
class MonthListTicks {
 public:
  unsigned Next() { return ++count_; }

 private:
  unsigned count_ = 0;
};
MonthListTicks& ProcessMonthListTicks();

// Ticks per scroll step at distance pixels from the list: the farther, the faster.
int MonthListScrollRate(int distance);

class MonthList {
 public:
  // Rows are row_height pixels high from top (both in the list's coordinates).
  MonthList(int month, int year, int top, int row_height);

  // Row 0-6; the given month is row 3.
  CalendarDate Row(int row) const;
  int highlighted_row() const { return highlighted_; }

  // Highlights the row under y, none above or below the list.
  void MouseMove(int y);
  // One tick: scrolls a month up or down when no row is highlighted and the
  // mouse at y is outside the list on a tick its distance's rate divides.
  void Tick(MonthListTicks& ticks);

 private:
  int bottom() const { return top_ + kMonthListRows * row_height_; }

  int first_index_;  // year * 12 + month of row 0
  int top_, row_height_;
  int mouse_y_;
  int highlighted_ = -1;
};

}  // namespace tovra
