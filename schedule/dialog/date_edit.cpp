/*
 * Keeps a date beside the text of the field and passes it to and from the calendar. The text is
 * rebuilt from the stored date, never the reverse.
 */
#include "schedule/dialog/date_edit.h"

#include "schedule/dialog/calendar_popup.h"
#include "schedule/dialog/model/date_select.h"

namespace tovra {

// Only stores today; the text stays empty until ShowDate first runs.
DateEdit::DateEdit(QWidget* parent) : DropDownEdit(parent) {
  const CalendarDate today = LocalToday();
  date_ = OleDateTime(today.year, today.month + 1, today.day, 0, 0, 0);
}

void DateEdit::SetDate(const OleDateTime& date) {
  date_ = date;
  ShowDate();
}

void DateEdit::ShowDate() { setText(QString::fromStdString(date_.Format(format_.c_str()))); }

void DateEdit::DatePickSelect(long long year, long long month_day) {
  // No real date is year 0, so the answer tells whether the message named one.
  constexpr CalendarDate kNone{0, 0, 0};
  const CalendarDate picked = ApplyDateSelect(kNone, year, month_day);
  if (picked != kNone) date_ = OleDateTime(picked.year, picked.month + 1, picked.day, 0, 0, 0);
  ShowDate();
  FocusParent();
}

void DateEdit::DatePickClose() { FocusParent(); }

void DateEdit::FocusParent() {
  if (QWidget* parent = parentWidget()) {
    parent->setEnabled(true);
    parent->setFocus();
  }
}

void DateEdit::CreatePopup() {
  // The stored month is 1-based and the calendar's 0-based, so March goes from 3 to 2. For an
  // invalid date the -1 values open the calendar on today.
  if (date_.IsValid())
    new CalendarPopup(this, date_.Year(), date_.Month() - 1, date_.Day());
  else
    new CalendarPopup(this, -1, -1, -1);
}

}  // namespace tovra
