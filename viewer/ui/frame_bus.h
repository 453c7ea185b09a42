// The main frame on the window bus, under its title "Tovra Receive Log", so
// that a second start finds it: the restore message brings the frame back
// from the task bar, shows it and raises it (gui/bus_window.h).
#pragma once

#include "gui/bus_window.h"

class QWidget;

namespace tovra::viewer {

class FrameBusWindow final {
 public:
  // Not registered when the bus cannot be had; the viewer runs all the same.
  explicit FrameBusWindow(QWidget& frame);
  bool registered() const { return window_.registered(); }

 private:
  gui::BusWindow window_;
};

using gui::BringForward;

}  // namespace tovra::viewer
