#include "gui/box_over_window.h"

#include <QWidget>

#include "gui/message_box.h"

namespace tovra::gui {

std::string CaptionOver(const QWidget* widget, const std::string& caption) {
  if (!caption.empty() || !widget) return caption;
  return widget->window()->windowTitle().toStdString();
}

int ShowOverWindow(QWidget* widget, const std::string& text, const std::string& caption, unsigned type) {
  return CurrentMessageBoxes().Show(widget ? widget->window() : nullptr, text, CaptionOver(widget, caption), type);
}

}  // namespace tovra::gui
