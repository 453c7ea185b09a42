/*
 * Shows a short scrolling list of months over the calendar and reports the chosen one back to it.
 * Mouse moves and timer ticks feed list_, which decides the highlighted row and the months in
 * view; painting only reads it. Every way of closing passes through Release, whose released_ flag
 * makes sure that the calendar is handed back once.
 */
#include "schedule/dialog/month_list_popup.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "gui/looks.h"
#include "schedule/dialog/calendar_popup.h"
#include "schedule/dialog/model/popup_layout.h"

namespace tovra {

namespace {

constexpr int kBorder = 1;
constexpr int kTickMs = 50;

// Negative leading, which some fonts report, is taken as 0 so that it cannot shrink the rows.
MonthListLayout LayFromFont(const QFont& font) {
  const QFontMetrics metrics(font);
  return LayMonthList(metrics.height() + std::max(0, metrics.leading()), metrics.averageCharWidth());
}

}  // namespace

// The row height is measured with gui::DialogFont() because setFont has not run yet at that point.
// row_height_ must stay declared before list_, which is built from it.
MonthListPopup::MonthListPopup(int x, int y, CalendarPopup* calendar, int month, int year)
    // Beside the calendar, not inside it: disabling the calendar would disable
    // its child windows too.
    : QWidget(calendar ? calendar->parentWidget() : nullptr, Qt::Popup | Qt::FramelessWindowHint),
      calendar_(calendar),
      row_height_(LayFromFont(gui::DialogFont()).row_height),
      list_(month, year, kBorder, row_height_) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(gui::DialogFont());
  setMouseTracking(true);
  const int width = LayFromFont(font()).width + 2 * kBorder;
  const int height = kMonthListRows * row_height_ + 2 * kBorder;
  setGeometry(x - width / 2, y - height / 2, width, height);
  if (calendar) calendar->setEnabled(false);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    list_.Tick(ProcessMonthListTicks());
    update();
  });
  timer_.start();
  show();
  setFocus();
}

MonthListPopup::~MonthListPopup() = default;

// With a row height of 15, row 0 starts at y = 1 and row 3 at 1 + 3 * 15 = 46.
QRect MonthListPopup::RowRect(int row) const {
  return {kBorder, kBorder + row * row_height_, width() - 2 * kBorder, row_height_};
}

void MonthListPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, hence the
  // -1 on the right and bottom.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  for (int row = 0; row < kMonthListRows; ++row) {
    const QRect r = RowRect(row);
    if (row == list_.highlighted_row()) {
      painter.fillRect(r, palette().color(QPalette::Highlight));
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
      painter.setPen(Qt::black);
    }
    const CalendarDate month = list_.Row(row);
    painter.drawText(r, Qt::AlignCenter, QString::fromStdString(MonthTitle(month.year, month.month)));
  }
}

void MonthListPopup::mouseMoveEvent(QMouseEvent* event) {
  const int row = list_.highlighted_row();
  list_.MouseMove(event->position().toPoint().y());
  if (row != list_.highlighted_row()) update();
}

void MonthListPopup::mousePressEvent(QMouseEvent* event) {
  // A press that arrives here starts a new click, so its release may close the list.
  if (event->button() == Qt::LeftButton) opening_click_ = false;
  QWidget::mousePressEvent(event);
}

void MonthListPopup::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Row -1 means that no row is highlighted; it must not reach list_.Row.
  const int row = list_.highlighted_row();
  // The release of the click that opened the list, off every row: the list
  // stays for the next click instead of closing at once.
  if (std::exchange(opening_click_, false) && row == -1) return;
  Finish(row == -1 ? std::nullopt : std::optional<CalendarDate>(list_.Row(row)));
}

void MonthListPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) Finish(std::nullopt);
}

void MonthListPopup::closeEvent(QCloseEvent* event) {
  Release(std::nullopt);
  QWidget::closeEvent(event);
}

void MonthListPopup::Release(std::optional<CalendarDate> pick) {
  if (released_) return;
  released_ = true;
  timer_.stop();
  if (!calendar_) return;
  // The pick is delivered before DatePickClose, and the calendar is enabled before setFocus
  // because a disabled widget cannot take the focus.
  if (pick) calendar_->DatePickSelect(pick->month, pick->year);
  calendar_->setEnabled(true);
  calendar_->DatePickClose();
  calendar_->setFocus();
}

void MonthListPopup::Finish(std::optional<CalendarDate> pick) {
  // Release comes first, with the pick. close() then runs closeEvent, whose Release without a pick
  // returns at once.
  Release(pick);
  close();
}

}  // namespace tovra
