/*
 * Links the window bus to Qt's event loop: a readable bus descriptor triggers Drain, which raises
 * the window for each restore message.
 */
#include "gui/bus_window.h"

#include <QSocketNotifier>
#include <QWidget>

#include "platform/window_bus.h"

namespace tovra::gui {

void BringForward(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  if (window.isHidden()) window.show();
  window.raise();
  window.activateWindow();
}

BusWindow::BusWindow(QWidget& window, const std::string& class_name, const std::string& title,
                     const std::string& restore_message)
    : window_(window), restore_(RegisterWindowMessage(restore_message)) {
  bus_ = MessageWindow::Create(class_name, title, [](const WindowMessage&) { return 0u; });
  // With no bus there is no notifier, so Drain is never called and can use bus_ unchecked.
  if (!bus_) return;
  notifier_ = new QSocketNotifier(bus_->WaitFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

// Defined here because unique_ptr needs the complete MessageWindow to delete it.
BusWindow::~BusWindow() = default;

void BusWindow::Drain() {
  WindowMessage m;
  while (bus_->GetMessage(m, 0))
    if (restore_ != 0 && m.message == restore_) BringForward(window_);
}

}  // namespace tovra::gui
