// Message boxes of the station's windows, behind an interface so that tests
// can answer them. Texts are shown as plain text: a sender's name such as
// "<Feed 12>" is never taken for markup.
#pragma once

#include <memory>
#include <string>

#include "gui/message_box_type.h"

class QMessageBox;
class QWidget;

namespace tovra::gui {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box owned by owner (none: modal to the application) with text,
  // caption and a type word of message_box_type.h; answers the button's ID.
  virtual int Show(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) = 0;
};

// The boxes in use: the on-screen ones unless a test has put its own in.
MessageBoxes& CurrentMessageBoxes();
// Puts boxes in use (not owned); null puts the on-screen ones back.
void SetMessageBoxes(MessageBoxes* boxes);

// The caption of a box owned by owner: caption when it is not empty, else the
// title of owner's window, else (no owner, or a window without a title) the
// application's display name. A box never goes without a caption.
std::string CaptionFor(const QWidget* owner, const std::string& caption);

// A box of a window's own input checks: captioned with its window's title
// (CaptionFor with no caption of its own), with the warning icon and OK.
int ShowAppMessage(QWidget* owner, const std::string& text);

// The on-screen box for a type word, not yet shown, with owner's window as
// its parent, so that it opens centred over that window; its answer after
// exec() is AnswerOf(box).
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                             unsigned type);
int AnswerOf(const QMessageBox& box);

}  // namespace tovra::gui
