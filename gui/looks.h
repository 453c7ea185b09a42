// Every window of the station looks the same on every desktop and under test:
// the Fusion style with its own palette, and DejaVu Sans at the pixel size of
// the Windows dialog font "MS Sans Serif" 8 point on a 96 dpi screen. Pinned
// looks make dialog units, text extents and grabbed pixels repeatable.
#pragma once

class QApplication;
class QFont;

namespace tovra::gui {

inline constexpr int kScreenDpi = 96;
inline constexpr int kDialogFontPoints = 8;

// Before the QApplication is made: fixes the font resolution to 96 dpi and
// turns the desktop's scaling off.
void PrepareLooks();
// After: style, palette and font of the application.
void ApplyLooks(QApplication& app);
// The dialog font: DejaVu Sans, 11 pixels (8 points at 96 dpi).
QFont DialogFont();

}  // namespace tovra::gui
