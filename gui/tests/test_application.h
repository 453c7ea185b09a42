// The one QApplication of a widget test program: offscreen, with the
// station's pinned looks, made at the first use.
#pragma once

#include <QApplication>
#include <QtGlobal>

#include "gui/looks.h"

namespace tovra::gui::test {

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareLooks();
    static int argc = 1;
    static char name[] = "widget-test";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);  // lives to the end of the program
    ApplyLooks(*made);
    return made;
  }();
  return *app;
}

// A member placed before a test's widgets, so that the application exists first.
struct WithApplication {
  WithApplication() { TestApplication(); }
};

}  // namespace tovra::gui::test
