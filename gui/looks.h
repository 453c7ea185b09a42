// Every window of the station looks the same on every desktop and under test:
// the Fusion style with its own palette, and DejaVu Sans at the pixel size of
// the Windows dialog font "MS Sans Serif" 8 point on a 96 dpi screen. The
// sizes are Qt's device-independent pixels, which follow the desktop's
// scale: on a 96 dpi desktop every layout is what it was measured at, on a
// scaled one the windows, their fonts and their dialog units grow together.
// Tests pin the scale to 1 (gui/tests/test_application.h), which keeps text
// extents and grabbed pixels repeatable.
#pragma once

class QApplication;
class QFont;

namespace tovra::gui {

inline constexpr int kScreenDpi = 96;
inline constexpr int kDialogFontPoints = 8;

// Before the QApplication is made: the desktop's scale factor is taken as it
// is (Qt's high-DPI scaling, not rounded to whole factors), and the font
// resolution is the platform's.
void PrepareLooks();
// After: style, palette and font of the application.
void ApplyLooks(QApplication& app);
// The dialog font: DejaVu Sans, 11 pixels (8 points at 96 dpi).
QFont DialogFont();

}  // namespace tovra::gui
