/*
 * Draws a widget into an image and probes its colours by red, green and blue alone.
 */
#include "gui/grab.h"

#include <QPixmap>
#include <QWidget>

namespace tovra::gui {

QImage GrabWidget(QWidget& widget) {
  const QPixmap pixmap = widget.grab();
  return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

bool SaveGrab(QWidget& widget, const QString& path) { return GrabWidget(widget).save(path, "PNG"); }

QRgb PixelAt(const QImage& image, int x, int y) {
  if (!image.valid(x, y)) return 0;
  return image.pixel(x, y) & RGB_MASK;
}

int ColourRunEnd(const QImage& image, int x, int y, QRgb colour) {
  // PixelAt strips the alpha, so an opaque colour passed in must lose its own to match.
  colour &= RGB_MASK;
  int end = x - 1;
  while (image.valid(end + 1, y) && PixelAt(image, end + 1, y) == colour) ++end;
  return end;
}

}  // namespace tovra::gui
