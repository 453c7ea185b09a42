// The main frame on the window bus, under its title "Tovra Receive Log", so
// that a second start finds it: the restore message brings the frame back
// from the task bar, shows it and raises it.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

#include "platform/window_bus.h"

class QSocketNotifier;
class QWidget;

namespace tovra::viewer {

class FrameBusWindow final : public QObject {
 public:
  // Not registered when the bus cannot be had; the viewer runs all the same.
  explicit FrameBusWindow(QWidget& frame);
  ~FrameBusWindow() override;
  bool registered() const { return window_ != nullptr; }

 private:
  void Drain();

  QWidget& frame_;
  std::uint32_t restore_;
  std::unique_ptr<MessageWindow> window_;
  QSocketNotifier* notifier_ = nullptr;
};

// What the restore message does to a window.
void BringForward(QWidget& window);

}  // namespace tovra::viewer
