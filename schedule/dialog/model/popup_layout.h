// Where the date pop-ups put their parts, from the pop-up font's line height h
// (height plus external leading) and average character width a, and where a
// pop-up stands on the screen. Pixels; rectangles in the pop-up's own
// coordinates unless said otherwise.
//
//   calendar: cells 3a wide and h + h/6 high, 7 across and 6 down; side
//             margins of half a cell; a title row 1.5h high with an arrow
//             button one cell wide at either end; a weekday row under it.
//   month list: 18a wide, rows h + 2h/3 high.
#pragma once

namespace tovra {

struct PopupRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const PopupRect&) const = default;
};

enum class CalendarPart { None, Cell, Title, LeftArrow, RightArrow };

struct CalendarHit {
  CalendarPart part = CalendarPart::None;
  int cell = -1;  // 0-41 on a cell
  bool operator==(const CalendarHit&) const = default;
};

struct CalendarLayout {
  int width = 0, height = 0;
  int cell_width = 0, row_height = 0;
  PopupRect left_arrow, title, right_arrow;
  PopupRect weekdays;  // the row of initials
  PopupRect grid;      // the 42 cells

  // Cell 0-41, row by row from Sunday.
  PopupRect Cell(int cell) const;
  CalendarHit Hit(int x, int y) const;
};

CalendarLayout LayCalendar(int line_height, int average_width);

struct MonthListLayout {
  int width = 0, row_height = 0;
};

MonthListLayout LayMonthList(int line_height, int average_width);

// The calendar's top left on the screen: at the owner's bottom left; above
// the owner when it would leave the screen at the bottom; moved left when it
// would leave it at the right. Screen coordinates.
struct PopupPoint {
  int x = 0, y = 0;
  bool operator==(const PopupPoint&) const = default;
};
PopupPoint PlaceUnderOwner(const PopupRect& owner, int width, int height, const PopupRect& screen);

}  // namespace tovra
