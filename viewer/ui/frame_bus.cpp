#include "viewer/ui/frame_bus.h"

#include <QSocketNotifier>
#include <QWidget>

#include "viewer/model/frame_commands.h"
#include "viewer/model/single_instance.h"

namespace tovra::viewer {

void BringForward(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  if (window.isHidden()) window.show();
  window.raise();
  window.activateWindow();
}

FrameBusWindow::FrameBusWindow(QWidget& frame)
    : frame_(frame), restore_(RegisterWindowMessage(kRestoreMessageName)) {
  window_ = MessageWindow::Create("VeskalFrame", kFrameTitle, [](const WindowMessage&) { return 0u; });
  if (!window_) return;
  notifier_ = new QSocketNotifier(window_->WaitFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

FrameBusWindow::~FrameBusWindow() = default;

void FrameBusWindow::Drain() {
  WindowMessage m;
  while (window_->GetMessage(m, 0))
    if (restore_ != 0 && m.message == restore_) BringForward(frame_);
}

}  // namespace tovra::viewer
