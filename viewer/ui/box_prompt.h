// The operator's questions of the viewer's lists, asked in the current
// message boxes (gui/message_box.h) over the list that asks.
#pragma once

#include <string>

#include "gui/message_box.h"
#include "viewer/model/list_actions.h"

namespace tovra::viewer {

class BoxPrompt final : public Prompt {
 public:
  explicit BoxPrompt(QWidget* owner) : owner_(owner) {}
  int Ask(const std::string& text, unsigned type) override {
    return gui::CurrentMessageBoxes().Show(owner_, text, "", type);
  }

 private:
  QWidget* owner_;
};

}  // namespace tovra::viewer
