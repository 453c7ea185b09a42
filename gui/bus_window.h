// A top-level window on the station's window bus (platform/window_bus.h),
// under its class and title, so that another process can find it and ask it
// forward: the restore message brings it back from the task bar, shows it
// and raises it. The viewer's frame and the control panel are on the bus so
// that a second start, or a second "Tovra Configuration", raises the window
// that is there instead of opening another.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

#include "gui/bus_names.h"

class QSocketNotifier;
class QWidget;

namespace tovra {
class MessageWindow;
}

namespace tovra::gui {

class BusWindow final : public QObject {
 public:
  // Not registered when the bus cannot be had; the window works all the same.
  BusWindow(QWidget& window, const std::string& class_name, const std::string& title,
            const std::string& restore_message);
  ~BusWindow() override;
  bool registered() const { return bus_ != nullptr; }

 private:
  void Drain();

  QWidget& window_;
  std::uint32_t restore_;
  std::unique_ptr<MessageWindow> bus_;
  QSocketNotifier* notifier_ = nullptr;
};

// What the restore message does to a window.
void BringForward(QWidget& window);

}  // namespace tovra::gui
