// What an operator can read of a window, for the widget tests: the texts of
// labels, buttons and group titles that the control showing them cuts, and
// whether a window opened centred over the window it belongs to.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovra::gui::test {

// "text: needs N, has M" for every text under root (root included) that does
// not fit the width its control has now.
inline std::vector<std::string> ClippedTexts(QWidget& root) {
  std::vector<std::string> out;
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(&root);
  for (QWidget* w : widgets) {
    QString text;
    int needs = 0;
    int has = w->width();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->wordWrap() || label->text().isEmpty()) continue;
      text = label->text();
      needs = label->fontMetrics().size(0, text).width() + 2 * label->margin();
      has = label->contentsRect().width();
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      if (push->text().isEmpty()) continue;
      text = push->text();
      needs = push->fontMetrics().horizontalAdvance(text) + 2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty()) continue;
      text = button->text();
      needs = button->sizeHint().width();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      if (group->title().isEmpty()) continue;
      text = group->title();
      needs = group->minimumSizeHint().width();
    } else {
      continue;
    }
    if (needs > has)
      out.push_back(text.toStdString() + ": needs " + std::to_string(needs) + ", has " + std::to_string(has));
  }
  return out;
}

// The window's centre lies within a few pixels of its owner's centre.
inline bool CentredOver(const QWidget& window, const QWidget& owner) {
  const QPoint a = window.frameGeometry().center();
  const QPoint b = owner.window()->frameGeometry().center();
  return std::abs(a.x() - b.x()) <= 2 && std::abs(a.y() - b.y()) <= 2;
}

}  // namespace tovra::gui::test
