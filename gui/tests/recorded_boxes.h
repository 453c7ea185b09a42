// Message boxes that tests answer: each box is recorded and answered with the
// next queued answer, or with its default button when none is queued.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/message_box.h"

namespace tovra::gui::test {

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned type = 0;
};

class RecordedBoxes final : public MessageBoxes {
 public:
  RecordedBoxes() { SetMessageBoxes(this); }
  ~RecordedBoxes() override { SetMessageBoxes(nullptr); }
  RecordedBoxes(const RecordedBoxes&) = delete;
  RecordedBoxes& operator=(const RecordedBoxes&) = delete;

  int Show(QWidget*, const std::string& text, const std::string& caption, unsigned type) override {
    shown.push_back({text, caption, type});
    // What a modal box lets happen while it is open: the window's other
    // events (a list reloaded under it, say).
    if (while_shown) while_shown();
    if (answers.empty()) return PlanMessageBox(type).default_button;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<ShownBox> shown;
  std::deque<int> answers;
  std::function<void()> while_shown;
};

}  // namespace tovra::gui::test
