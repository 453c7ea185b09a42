// A message box over the window a widget sits in: owned by that window, so
// that it opens centred over it and not at the screen's corner, and captioned
// as given or else with the window's title (CaptionFor). An empty caption
// would otherwise show the program's file name.
#pragma once

#include <string>

class QWidget;

namespace tovra::gui {

// The current boxes (message_box.h) with widget's window as owner.
int ShowOverWindow(QWidget* widget, const std::string& text, const std::string& caption, unsigned type);

}  // namespace tovra::gui
