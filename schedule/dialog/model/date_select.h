// What a date edit makes of a WM_DATEPICK_SELECT: wParam the year, lParam
// month * 100 + day (both 1-based). Only a real calendar date replaces the stored one.
#pragma once

#include "schedule/dialog/model/calendar_month.h"

namespace tovra {

// The date the message names (month 0-11), or the stored date when it names none.
CalendarDate ApplyDateSelect(CalendarDate stored, long long year, long long month_day);

}  // namespace tovra
