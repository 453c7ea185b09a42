/*
 * Derives the pop-up rectangles from two font measures and maps between cells and pixels.
 * LayCalendar fills the layout that Cell and Hit then read, so both work on the geometry that was
 * laid out.
 */
#include "schedule/dialog/model/popup_layout.h"

#include "schedule/dialog/model/calendar_month.h"

namespace tovra {

namespace {

constexpr int kColumns = 7, kRows = kCalendarCells / kColumns;

}  // namespace

// With h 12 and a 6, cells are 18 by 14, margins 9 and the title 18 high; the grid starts at y 32
// and the whole is 144 by 120.
CalendarLayout LayCalendar(int h, int a) {
  CalendarLayout l;
  l.cell_width = 3 * a;
  l.row_height = h + h / 6;
  const int margin = l.cell_width / 2, title_height = h * 3 / 2;
  l.width = 21 * a + 2 * margin;
  l.left_arrow = {margin, 0, l.cell_width, title_height};
  l.right_arrow = {margin + (kColumns - 1) * l.cell_width, 0, l.cell_width, title_height};
  l.title = {margin + l.cell_width, 0, (kColumns - 2) * l.cell_width, title_height};
  l.weekdays = {margin, title_height, kColumns * l.cell_width, l.row_height};
  l.grid = {margin, title_height + l.row_height, kColumns * l.cell_width, kRows * l.row_height};
  // Room below the grid for the line under it.
  l.height = l.grid.y + l.grid.height + h / 3;
  return l;
}

PopupRect CalendarLayout::Cell(int cell) const {
  return {grid.x + cell % kColumns * cell_width, grid.y + cell / kColumns * row_height, cell_width, row_height};
}

CalendarHit CalendarLayout::Hit(int x, int y) const {
  // Contains leaves out the right and bottom edges, which keeps the result within 0-41; an empty
  // grid contains nothing, so neither division meets a zero.
  if (grid.Contains(x, y))
    return {CalendarPart::Cell, (y - grid.y) / row_height * kColumns + (x - grid.x) / cell_width};
  if (left_arrow.Contains(x, y)) return {CalendarPart::LeftArrow};
  if (right_arrow.Contains(x, y)) return {CalendarPart::RightArrow};
  if (title.Contains(x, y)) return {CalendarPart::Title};
  return {};
}

MonthListLayout LayMonthList(int h, int a) { return {18 * a, h + 2 * h / 3}; }

PopupPoint PlaceUnderOwner(const PopupRect& owner, int width, int height, const PopupRect& screen) {
  PopupPoint p{owner.x, owner.y + owner.height};
  if (p.y + height > screen.y + screen.height) p.y = owner.y - height;
  // A width of 144 at x 1800 on a screen 1920 wide moves to 1776.
  if (p.x + width > screen.x + screen.width) p.x = screen.x + screen.width - width;
  return p;
}

}  // namespace tovra
