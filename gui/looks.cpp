#include "gui/looks.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

#include "gui/dialog_units.h"

namespace tovra::gui {

void PrepareLooks() {
  qputenv("QT_FONT_DPI", QByteArray::number(kScreenDpi));
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qunsetenv("QT_SCALE_FACTOR");
}

QFont DialogFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(MulDiv(kDialogFontPoints, kScreenDpi, 72));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void ApplyLooks(QApplication&) {
  QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
  QApplication::setStyle(style);  // the application owns it from here
  QApplication::setPalette(style->standardPalette());
  QApplication::setFont(DialogFont());
}

}  // namespace tovra::gui
