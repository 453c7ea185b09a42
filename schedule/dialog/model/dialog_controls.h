// The controls of the rule dialog and its pages as the Qt-free model sees
// them: by control id, through a small surface that the widgets implement
// and tests fill. Ids are the dialog's own (schedule_ids.h).
#pragma once

#include <string>
#include <vector>

#include "platform/oledatetime.h"

namespace tovra {

class DialogControls {
 public:
  virtual ~DialogControls() = default;

  // Edits.
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  // A date edit: stores the date and shows it.
  virtual void SetDate(int id, const OleDateTime& date) = 0;
  // Check boxes and radio buttons.
  virtual bool Checked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // Drop-down lists: the selected item.
  virtual int Choice(int id) const = 0;
  virtual void SetChoice(int id, int item) = 0;
  // Multiple-selection lists: the selected items, ascending.
  virtual std::vector<int> Selected(int id) const = 0;
  virtual void SetSelected(int id, const std::vector<int>& items) = 0;

  virtual void Enable(int id, bool enabled) = 0;
  virtual void Show(int id, bool shown) = 0;
  virtual void Focus(int id) = 0;
  // A message box with the OK button alone.
  virtual void Message(const std::string& text) = 0;
};

}  // namespace tovra
