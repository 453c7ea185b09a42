// The measures of the Qt-free layout code, taken from a Qt font.
#pragma once

#include <QFontMetrics>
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

}  // namespace tovra::gui
