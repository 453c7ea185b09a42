// What the channel dialog tests do to a dialog: let the events run, press a
// key in the focused widget, find a named child, click OK.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace tovra::test::dialogs {

inline void Settle() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

inline void Key(Qt::Key key) {
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClick(focused, key);
  Settle();
}

template <typename T>
T& Child(QWidget& dialog, const char* name) {
  T* found = dialog.findChild<T*>(QString::fromLatin1(name));
  if (!found) throw std::runtime_error(std::string("no child ") + name);
  return *found;
}

inline void ClickOk(QWidget& dialog) {
  Child<QPushButton>(dialog, "ok").click();
  Settle();
}

}  // namespace tovra::test::dialogs
