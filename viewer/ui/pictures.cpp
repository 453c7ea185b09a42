/*
 * Paints the viewer's small pictures with QPainter on transparent pixmaps, so no image file is
 * loaded. The 16-pixel ones start from one blank canvas; a mark or command with no drawing gives a
 * null pixmap instead, which callers test with isNull(). The program icon has a 32-pixel canvas of
 * its own. Nothing is cached here, so a caller that needs a picture often should keep it.
 */
#include "viewer/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "viewer/model/frame_commands.h"

namespace tovra::viewer {
namespace {

QPixmap Blank() {
  QPixmap pixmap(kPictureSize, kPictureSize);
  // A new QPixmap holds undefined pixels; the fill makes the parts left undrawn transparent.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap Folder(bool open) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(QColor(128, 96, 0));
  p.setBrush(QColor(255, 220, 100));
  p.drawRect(1, 3, 6, 2);
  if (open) {
    p.drawRect(1, 4, 12, 9);
    p.setBrush(QColor(255, 240, 160));
    p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
  } else {
    p.drawRect(1, 4, 13, 9);
  }
  return pixmap;
}

QPixmap Mark(int mark) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(2, 2, 11, 11);
  // Every mark but 1 becomes the green tick here, so MarkPixmap turns other values away first.
  QPen pen(mark == 1 ? QColor(200, 0, 0) : QColor(0, 140, 0), 2);
  p.setPen(pen);
  if (mark == 1) {
    p.drawLine(5, 5, 10, 10);
    p.drawLine(10, 5, 5, 10);
  } else {
    p.drawLine(4, 8, 6, 10);
    p.drawLine(6, 10, 11, 4);
  }
  return pixmap;
}

QPixmap Button(int command, const QColor& colour) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour.darker(160), 1));
  p.setBrush(colour);
  switch (command) {
    case ID_VIEW_PLAY:
      p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));
      break;
    case ID_DELETE:
      p.setPen(QPen(colour, 3));
      p.drawLine(3, 3, 13, 13);
      p.drawLine(13, 3, 3, 13);
      break;
    case ID_REFRESH: {
      p.setPen(QPen(colour, 2));
      p.setBrush(Qt::NoBrush);
      // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The arc
      // starts at 60 degrees and sweeps 300, which leaves the gap at the upper right for the arrow
      // head.
      p.drawArc(QRect(3, 3, 10, 10), 60 * 16, 300 * 16);
      p.setBrush(colour);
      p.drawPolygon(QPolygon({QPoint(10, 1), QPoint(14, 4), QPoint(10, 6)}));
      break;
    }
    case ID_HELP: {
      p.drawEllipse(1, 1, 14, 14);
      p.setPen(Qt::white);
      QFont font = p.font();
      font.setPixelSize(11);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, "?");
      break;
    }
    default:
      // A null pixmap, not the blank canvas, tells ToolbarIcon that the command has no button.
      return {};
  }
  return pixmap;
}

}  // namespace

QIcon FolderIcon() {
  QIcon icon;
  icon.addPixmap(Folder(false), QIcon::Normal);
  icon.addPixmap(Folder(true), QIcon::Selected);
  return icon;
}

QPixmap MarkPixmap(int mark) {
  if (mark != 1 && mark != 2) return {};
  return Mark(mark);
}

QIcon ToolbarIcon(int toolbar, int command) {
  const QColor colour = toolbar == 148 ? QColor(0, 90, 170) : QColor(0, 130, 90);
  const QPixmap pixmap = Button(command, colour);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 60, 120), 2));
  p.setBrush(QColor(230, 240, 255));
  p.drawRoundedRect(3, 3, 26, 26, 4, 4);
  p.setPen(QPen(QColor(0, 90, 170), 2));
  for (int y : {10, 16, 22}) p.drawLine(8, y, 24, y);
  return QIcon(pixmap);
}

}  // namespace tovra::viewer
