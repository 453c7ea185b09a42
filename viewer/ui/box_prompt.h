// The operator's questions of the viewer's lists, asked in the current
// message boxes over the window of the list that asks, under its title.
#pragma once

#include <string>

#include "gui/box_over_window.h"
#include "gui/message_box_type.h"
#include "viewer/model/list_actions.h"

namespace tovra::viewer {

class BoxPrompt final : public Prompt {
 public:
  explicit BoxPrompt(QWidget* owner) : owner_(owner) {}
  int Ask(const std::string& text, unsigned type) override {
    return gui::ShowOverWindow(owner_, text, "", type);
  }

 private:
  QWidget* owner_;
};

}  // namespace tovra::viewer
