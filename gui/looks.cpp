#include "gui/looks.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

#include "gui/dialog_units.h"

namespace tovra::gui {

void PrepareLooks() {
  // A desktop at 150 % gets windows at 150 %, not at 100 % or 200 %.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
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
