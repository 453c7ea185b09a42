#include "gui/qt_metrics.h"

#include <QString>
#include <algorithm>

namespace tovra::gui {

TextMeasure MeasureWith(const QFontMetrics& metrics) {
  return [metrics](std::string_view text) {
    // A zero character (the ellipsis is measured with its terminating one)
    // has no glyph: it counts as the font's average character, about what
    // Windows drew for it, and asks Qt for no fallback font.
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const int zeros = static_cast<int>(shown.count(QChar(0)));
    if (zeros) shown.remove(QChar(0));
    return metrics.horizontalAdvance(shown) + zeros * metrics.averageCharWidth();
  };
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromFont(extent, metrics.height());
}

void FitToText(QLabel& label) {
  const QSize needed = label.sizeHint();
  label.resize(std::max(label.width(), needed.width()), std::max(label.height(), needed.height()));
}

QRect DialogRect(const QFont& font, const UnitRect& units) {
  const UnitRect pixels = MapDialogRect(units, BaseUnitsOf(font));
  return {pixels.x, pixels.y, pixels.width, pixels.height};
}

}  // namespace tovra::gui
