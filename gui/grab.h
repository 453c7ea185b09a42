// What a window shows, for tests and for the control panel's script runs:
// grabs as images and PNG files, and probes of single pixels and of runs of
// one colour along a pixel row.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace tovra::gui {

// The widget as it is drawn now, one image pixel per widget pixel.
QImage GrabWidget(QWidget& widget);
// The same written as a PNG file; false when it cannot be written.
bool SaveGrab(QWidget& widget, const QString& path);

// The colour at (x, y) without its alpha; 0 outside the image.
QRgb PixelAt(const QImage& image, int x, int y);
// The last x at or right of x along row y that is still colour, with every
// pixel from x to it that colour; x - 1 when (x, y) is another colour.
int ColourRunEnd(const QImage& image, int x, int y, QRgb colour);

}  // namespace tovra::gui
