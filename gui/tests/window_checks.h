// What an operator sees of a window, measured: every text of its labels and
// buttons fits the place it is given in the window's font, and a dialog or
// box opens centred over the window it belongs to.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace tovra::gui::test {

inline std::string Described(const QWidget& w, const QString& text) {
  return (w.window()->windowTitle() + " / " + w.metaObject()->className() + " \"" + text + "\"").toStdString();
}

// Every label, check box and radio button of window is as wide and as high
// as its text in its own font; a push button's text fits inside it.
inline void ExpectTextsFit(const QWidget& window) {
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width()) << Described(*label, label->text());
    EXPECT_LE(metrics.height(), room.height()) << Described(*label, label->text());
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty()) continue;
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
      // The box or dot with its gap and the text, as the style lays them out.
      EXPECT_LE(button->sizeHint().width(), button->width()) << Described(*button, button->text());
      EXPECT_LE(button->fontMetrics().height(), button->height()) << Described(*button, button->text());
    } else if (qobject_cast<const QPushButton*>(button)) {
      QString shown = button->text();
      shown.remove(QLatin1Char('&'));
      EXPECT_LT(button->fontMetrics().horizontalAdvance(shown), button->width()) << Described(*button, shown);
    }
  }
}

// A shown panel window with a page inside it, away from the screen's edges,
// for the dialogs and boxes a page opens.
struct PanelWithPage {
  PanelWithPage() {
    window.setWindowTitle(QStringLiteral("Tovra Configuration"));
    window.setGeometry(40, 30, 700, 520);
    page = new QWidget(&window);
    page->setGeometry(8, 30, 500, 400);
    window.show();
  }
  QWidget window;
  QWidget* page = nullptr;
};

// shown, a window of its own, stands centred over over's window (within a
// pixel of rounding either way).
inline void ExpectCentredOver(const QWidget& shown, const QWidget& over) {
  ASSERT_TRUE(shown.isWindow());
  ASSERT_TRUE(shown.isVisible());
  const QPoint mine = shown.frameGeometry().center();
  const QPoint theirs = over.window()->frameGeometry().center();
  EXPECT_LE(std::abs(mine.x() - theirs.x()), 1) << mine.x() << " against " << theirs.x();
  EXPECT_LE(std::abs(mine.y() - theirs.y()), 1) << mine.y() << " against " << theirs.y();
}

}  // namespace tovra::gui::test
