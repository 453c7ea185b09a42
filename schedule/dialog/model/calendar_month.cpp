/*
 * Computes which date each calendar cell shows from three numbers that Lay derives from the shown
 * month. Whatever changes the month must run Lay again before cells are read, and paging goes
 * through ShowMonth, which does so.
 */
#include "schedule/dialog/model/calendar_month.h"

#include "schedule/year_days.h"

namespace tovra {

namespace {

// Counts in months, so the year carries over: January 2001 less one is 24011, giving year 2000 and
// month 11, December.
CalendarDate MonthAfter(int year, int month, int by) {
  const int index = year * 12 + month + by;
  // Floor division keeps years before 0 out of the way: the pop-up never goes there.
  return {index / 12, index % 12, 1};
}

}  // namespace

std::string MonthTitle(int year, int month) {
  static constexpr const char* kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
  return std::string(month >= 0 && month < 12 ? kNames[month] : "") + " " + std::to_string(year);
}

CalendarMonth::CalendarMonth(CalendarDate today, int year, int month, int day) : today_(today) {
  year_ = year == -1 ? today.year : year;
  month_ = month == -1 ? today.month : month;
  if (day == -1) day = today.day;
  Lay();
  // A day past the month's end, such as 31 in April, leaves nothing selected.
  if (day >= 1 && day <= length_) selected_cell_ = leading_ + day - 1;
}

void CalendarMonth::Lay() {
  leading_ = DayOfWeek(month_ + 1, 1, year_);
  length_ = DaysInMonth(year_, month_ + 1);
  const CalendarDate before = MonthAfter(year_, month_, -1);
  previous_length_ = DaysInMonth(before.year, before.month + 1);
}

// January 2001 has one leading cell and 31 days: cell 0 is 31 December (31 - 1 + 0 + 1), cell 31
// is 31 January and cell 32 is 1 February.
CalendarDate CalendarMonth::DateOfCell(int cell) const {
  if (cell < leading_) {
    CalendarDate date = MonthAfter(year_, month_, -1);
    date.day = previous_length_ - leading_ + cell + 1;
    return date;
  }
  if (cell < leading_ + length_) return {year_, month_, cell - leading_ + 1};
  CalendarDate date = MonthAfter(year_, month_, 1);
  date.day = cell - leading_ - length_ + 1;
  return date;
}

bool CalendarMonth::InShownMonth(int cell) const {
  return cell >= leading_ && cell < leading_ + length_;
}

int CalendarMonth::TodayCell() const {
  if (today_.year != year_ || today_.month != month_) return -1;
  return leading_ + today_.day - 1;
}

std::optional<CalendarDate> CalendarMonth::selected_date() const {
  if (selected_cell_ < 0) return std::nullopt;
  return DateOfCell(selected_cell_);
}

void CalendarMonth::SelectCell(int cell) {
  selected_cell_ = cell >= 0 && cell < kCalendarCells ? cell : -1;
}

void CalendarMonth::ShowMonth(int year, int month) {
  year_ = year;
  month_ = month;
  // The same cell would stand for another date in the new month.
  selected_cell_ = -1;
  Lay();
}

void CalendarMonth::Step(int direction) {
  if (direction == 0) return;
  const CalendarDate next = MonthAfter(year_, month_, direction < 0 ? -1 : 1);
  ShowMonth(next.year, next.month);
}

void CalendarMonth::PressArrow(int direction) {
  direction_ = direction;
  Step(direction);
  repeating_ = true;
}

// Does nothing after the release, or while the direction is 0.
void CalendarMonth::Tick() {
  if (repeating_) Step(direction_);
}

}  // namespace tovra
