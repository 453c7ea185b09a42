/*
 * Keeps the visible months as one running month number, so scrolling is a single addition and a
 * year's end needs no special case. MouseMove records where the mouse is; Tick turns that position
 * into a step.
 */
#include "schedule/dialog/model/month_list.h"

namespace tovra {

MonthListTicks& ProcessMonthListTicks() {
  static MonthListTicks ticks;
  return ticks;
}

int MonthListScrollRate(int distance) {
  struct Band {
    int up_to, rate;
  };
  static constexpr Band kBands[] = {{5, 20}, {10, 15}, {20, 10}, {30, 8},
                                    {40, 5}, {50, 3},  {60, 2}};
  for (const Band& band : kBands)
    if (distance <= band.up_to) return band.rate;
  return 1;
}

// January 2024 gives 24285, which Row(0) divides back into year 2023, month 9: October, three
// months earlier.
MonthList::MonthList(int month, int year, int top, int row_height)
    : first_index_(year * 12 + month - 3), top_(top), row_height_(row_height), mouse_y_(top) {}

CalendarDate MonthList::Row(int row) const {
  const int index = first_index_ + row;
  return {index / 12, index % 12, 1};
}

void MonthList::MouseMove(int y) {
  mouse_y_ = y;
  highlighted_ = y < top_ || y >= bottom() || row_height_ <= 0 ? -1 : (y - top_) / row_height_;
}

// The shared counter advances even when this list does not scroll.
void MonthList::Tick(MonthListTicks& ticks) {
  const unsigned count = ticks.Next();
  if (highlighted_ != -1) return;
  int step = 0, distance = 0;
  if (mouse_y_ < top_) {
    step = -1;
    distance = top_ - mouse_y_;
  } else if (mouse_y_ >= bottom()) {
    step = 1;
    // The first pixel below has distance 1, as has the first above.
    distance = mouse_y_ - bottom() + 1;
  }
  if (step != 0 && count % static_cast<unsigned>(MonthListScrollRate(distance)) == 0)
    first_index_ += step;
}

}  // namespace tovra
