// The one QApplication of a widget test program: offscreen, with the
// station's pinned looks at a scale of 1 and 96 dpi, made at the first use. Without an XDG_RUNTIME_DIR
// Qt would fall back to a fixed folder in /tmp; it gets one of its own.
#pragma once

#include <QApplication>
#include <QtGlobal>

#include "gui/looks.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra::gui::test {

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      static tovra::test::TempDir runtime;  // removed when the program ends
      qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    }
    // Text extents and grabbed pixels are compared as measured at 96 dpi.
    qputenv("QT_FONT_DPI", QByteArray::number(kScreenDpi));
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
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
