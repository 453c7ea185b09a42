/*
 * Unpacks the message's month and day, checks them against the calendar, and returns the stored
 * date when any check fails.
 */
#include "schedule/dialog/model/date_select.h"

#include "schedule/year_days.h"

namespace tovra {

CalendarDate ApplyDateSelect(CalendarDate stored, long long year, long long month_day) {
  // The years a COleDateTime holds.
  if (year < 100 || year > 9999 || month_day < 0) return stored;
  // 1231 splits into month 12 and day 31.
  const long long month = month_day / 100, day = month_day % 100;
  if (month < 1 || month > 12) return stored;
  const int y = static_cast<int>(year), m = static_cast<int>(month);
  if (day < 1 || day > DaysInMonth(y, m)) return stored;
  // December leaves as month 11.
  return {y, m - 1, static_cast<int>(day)};
}

}  // namespace tovra
