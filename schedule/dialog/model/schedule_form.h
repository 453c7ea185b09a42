// The rule dialog without Qt: loading its controls from the values, the
// frequency switch, the Until controls, and the checks of OK (Validate) that
// store the controls back into the values. The dialog's controls and each
// page's are DialogControls surfaces; the clock is given.
//
//   ScheduleForm form(dialog, pages, now);
//   form.values().LoadRule(text);
//   form.InitDialog();
//   ... the operator edits; the widgets call the handlers ...
//   if (form.Validate()) text = form.values().BuildRule();
#pragma once

#include <array>
#include <memory>
#include <string>

#include "schedule/dialog/model/dialog_controls.h"
#include "schedule/dialog/model/schedule_pages.h"
#include "schedule/dialog/model/schedule_values.h"

namespace tovra {

// The items of the hours list (" 12 AM", "  1 AM" ... " 11 PM", index the
// hour) and of the minutes list ("  0" ... " 59").
std::string HourItemText(int hour);
std::string MinuteItemText(int minute);

class ScheduleForm {
 public:
  // pages: the surfaces of the Hourly, Daily, Weekly, Monthly and Yearly pages.
  ScheduleForm(DialogControls& dialog, const std::array<DialogControls*, 5>& pages, OleDateTime now);

  ScheduleValues& values() { return values_; }
  int frequency() const { return values_.frequency; }
  // The page of a frequency choice; null for Never.
  SchedulePage* page(int choice);

  // Readies the pages and shows the values.
  void InitDialog();
  // Switches to frequency choice 0-5.
  void SelectFrequency(int choice);
  // "End after " or "End by" clicked.
  void UntilBoxClicked(int id);
  // The operator typed in the count, until date or until time edit: "End
  // after" follows the count, "End by" is checked while either until edit
  // holds text.
  void UntilTyped(int id);
  // OK: checks the controls and stores them; false with a message and the
  // focus on the offending control.
  bool Validate();

 private:
  void EnableUntil();

  DialogControls& dialog_;
  ScheduleValues values_;
  std::array<std::unique_ptr<SchedulePage>, 5> pages_;
};

}  // namespace tovra
