#include "gui/qt_metrics.h"

#include <QString>

namespace tovra::gui {

TextMeasure MeasureWith(const QFontMetrics& metrics) {
  return [metrics](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromFont(extent, metrics.height());
}

QRect DialogRect(const QFont& font, const UnitRect& units) {
  const UnitRect pixels = MapDialogRect(units, BaseUnitsOf(font));
  return {pixels.x, pixels.y, pixels.width, pixels.height};
}

}  // namespace tovra::gui
