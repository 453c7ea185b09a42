// An edit field that holds a date, with the arrow button of DropDownEdit that
// opens a CalendarPopup on the stored date.
//
// The stored date starts as today at 00:00:00 and changes only through
// SetDate or a date picked in the calendar; the text the operator types is
// not read here (the dialog parses it on OK). While the calendar is open the
// edit is disabled; when it closes, the edit's parent window is enabled and
// gets the focus.
#pragma once

#include <string>

#include "platform/oledatetime.h"
#include "schedule/dialog/drop_down_edit.h"

namespace tovra {

class DateEdit final : public DropDownEdit {
  Q_OBJECT

 public:
  explicit DateEdit(QWidget* parent);

  // Stores the date and shows it in the format.
  void SetDate(const OleDateTime& date);
  const OleDateTime& date() const { return date_; }
  // strftime codes; "%m/%d/%Y" unless set.
  void SetFormat(std::string format) { format_ = std::move(format); }

  // The calendar's choice (WM_DATEPICK_SELECT): year, month * 100 + day, both
  // 1-based. A date that does not exist leaves the stored one; the text is
  // shown again from the stored date either way.
  void DatePickSelect(long long year, long long month_day);
  // The calendar closed without a choice (WM_DATEPICK_CLOSE).
  void DatePickClose();

 protected:
  void CreatePopup() override;

 private:
  void ShowDate();
  void FocusParent();

  OleDateTime date_;
  std::string format_ = "%m/%d/%Y";
};

}  // namespace tovra
