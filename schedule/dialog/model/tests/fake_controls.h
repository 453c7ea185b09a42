// Controls that a test fills and reads: every id holds a text, a check, a
// choice, a selection, an enabled and a shown state; focus moves and messages
// are recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "schedule/dialog/model/dialog_controls.h"

namespace tovra::test {

// Stands in for the dialog's controls by keeping state per id. Setters only store: no click or
// typing handler runs, so a test calls the form's handler itself after changing a control. An id
// that was never set reads as empty, unchecked or choice -1.
class FakeControls final : public DialogControls {
 public:
  std::string Text(int id) const override { return Get(texts, id, std::string()); }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  // Shares the map with SetText, so Text returns the date as typed text, such as 01/15/2001.
  void SetDate(int id, const OleDateTime& date) override { texts[id] = date.Format("%m/%d/%Y"); }
  bool Checked(int id) const override { return Get(checks, id, false); }
  void SetChecked(int id, bool checked) override { checks[id] = checked; }
  int Choice(int id) const override { return Get(choices, id, -1); }
  void SetChoice(int id, int item) override { choices[id] = item; }
  std::vector<int> Selected(int id) const override { return Get(selected, id, std::vector<int>()); }
  void SetSelected(int id, const std::vector<int>& items) override { selected[id] = items; }
  void Enable(int id, bool on) override { enabled[id] = on; }
  void Show(int id, bool on) override { shown[id] = on; }
  void Focus(int id) override { focus.push_back(id); }
  void Message(const std::string& text) override { messages.push_back(text); }

  std::map<int, std::string> texts;
  std::map<int, bool> checks;
  std::map<int, int> choices;
  std::map<int, std::vector<int>> selected;
  // Reading these with [] adds a missing id as false, so a hidden control and one never touched
  // look alike.
  std::map<int, bool> enabled, shown;
  std::vector<int> focus;
  std::vector<std::string> messages;

 private:
  template <class Map, class T>
  static T Get(const Map& map, int id, T fallback) {
    // find keeps the map unchanged, which lets the const getters use it.
    const auto it = map.find(id);
    return it == map.end() ? fallback : it->second;
  }
};

}  // namespace tovra::test
