// The control panel as JSON, for test scripts: the window's tabs, buttons,
// the shown page's widgets and the message log, or the open dialog's widgets.
// Only what a test compares is written: classes, names, texts, states and
// list rows, never positions, so that a dump is the same on every machine.
#pragma once

#include <QJsonObject>

class QWidget;

namespace tovra::cpl {

class CplWindow;

// A dialog: class, title and its visible widgets, depth first.
QJsonObject DumpDialog(QWidget& dialog);
// The window: title, tabs, the current tab, the buttons' states, the shown
// page's visible widgets and the log.
QJsonObject DumpWindow(const CplWindow& window);

}  // namespace tovra::cpl
