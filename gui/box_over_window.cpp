/*
 * Finds the widget's top-level window and the caption, then hands both to whichever MessageBoxes
 * is current.
 */
#include "gui/box_over_window.h"

#include <QWidget>

#include "gui/message_box.h"

namespace tovra::gui {

int ShowOverWindow(QWidget* widget, const std::string& text, const std::string& caption, unsigned type) {
  return CurrentMessageBoxes().Show(widget ? widget->window() : nullptr, text, CaptionFor(widget, caption), type);
}

}  // namespace tovra::gui
