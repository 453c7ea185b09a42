// The measures of the Qt-free layout code, taken from a Qt font.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QRect>

#include "gui/dialog_units.h"
#include "gui/shorten_text.h"

namespace tovra::gui {

// The extent of a UTF-8 text in the font, a zero character as wide as the
// font's average one; the metrics are copied.
TextMeasure MeasureWith(const QFontMetrics& metrics);
// The dialog base units of a font.
DialogBaseUnits BaseUnitsOf(const QFont& font);
// A rectangle of a layout in dialog units, in pixels of the font.
QRect DialogRect(const QFont& font, const UnitRect& units);
// Widens and heightens a label placed from a layout to its text in its own
// font where the layout's room is smaller (the font in use is wider than the
// one the layout was drawn for); it never shrinks the label.
void FitToText(QLabel& label);

}  // namespace tovra::gui
