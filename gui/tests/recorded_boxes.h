// Message boxes that tests answer: each box is recorded and answered with the
// next queued answer, or with its default button when none is queued.
#pragma once

#include <deque>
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
    if (answers.empty()) return PlanMessageBox(type).default_button;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<ShownBox> shown;
  std::deque<int> answers;
};

}  // namespace tovra::gui::test
