/*
 * Draws a month calendar and turns mouse and key input into one outcome for the edit that opened
 * it. Presses, drags and timer ticks change the month model and ask for a repaint, and painting
 * reads everything back from that model. Drawing and hit testing share one layout, shifted by the
 * frame width. Each way of closing goes through Release, which acts only the first time.
 */
#include "schedule/dialog/calendar_popup.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QStyleOptionButton>
#include <algorithm>
#include <ctime>

#include "gui/looks.h"
#include "schedule/dialog/date_edit.h"
#include "schedule/dialog/month_list_popup.h"

namespace tovra {

namespace {

// The dialog frame around the calendar's layout.
constexpr int kFrame = 2;
constexpr int kRepeatMs = 200;
const QColor kTodayFrame(255, 0, 0);

// A negative leading counts as 0, so the line height passed on never falls below the font's own:
// height 15 with leading 2 gives 17, with leading -1 it gives 15.
CalendarLayout LayFromFont(const QFont& font) {
  const QFontMetrics metrics(font);
  return LayCalendar(metrics.height() + std::max(0, metrics.leading()), metrics.averageCharWidth());
}

PopupRect ToPopupRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// tm_year counts from 1900, so 101 becomes 2001; tm_mon is already 0-11 and passes unchanged.
CalendarDate LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon, local.tm_mday};
}

// The order matters: the font decides the layout, the layout the size, and the size the place
// under the edit. Without an owner the calendar is neither placed nor has an edit to disable.
CalendarPopup::CalendarPopup(DateEdit* owner, int year, int month, int day, CalendarDate today)
    // A window of the edit's window, not of the edit: disabling the edit
    // would disable its child windows too.
    : QWidget(owner ? owner->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint), owner_(owner), month_(today, year, month, day) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(gui::DialogFont());
  layout_ = LayFromFont(font());
  resize(layout_.width + 2 * kFrame, layout_.height + 2 * kFrame);
  if (owner) {
    // A pop-up is a top-level window, so the edit's rectangle is needed in screen coordinates.
    const QRect edit(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const PopupPoint at =
        PlaceUnderOwner(ToPopupRect(edit), width(), height(), ToPopupRect(screen->availableGeometry()));
    move(at.x, at.y);
    owner->setEnabled(false);
  }
  repeat_.setInterval(kRepeatMs);
  // The timer keeps running while the mouse is held off the arrows; the direction is then 0 and
  // the tick changes no month.
  connect(&repeat_, &QTimer::timeout, this, [this] {
    month_.Tick();
    update();
  });
  show();
  setFocus();
}

CalendarPopup::~CalendarPopup() = default;

// Layout coordinates start inside the frame: layout x 10 is widget x 12. HitAt takes the same
// offset off again, so the two must change together.
QRect CalendarPopup::ToWidget(const PopupRect& r) const { return {r.x + kFrame, r.y + kFrame, r.width, r.height}; }
QRect CalendarPopup::CellRect(int cell) const { return ToWidget(layout_.Cell(cell)); }
QRect CalendarPopup::TitleRect() const { return ToWidget(layout_.title); }
QRect CalendarPopup::ArrowRect(int direction) const {
  return ToWidget(direction < 0 ? layout_.left_arrow : layout_.right_arrow);
}

CalendarHit CalendarPopup::HitAt(QPoint at) const { return layout_.Hit(at.x() - kFrame, at.y() - kFrame); }

// The month comes first here, whereas DateEdit::DatePickSelect takes the year first. A month
// outside 0-11 leaves the calendar as it is.
void CalendarPopup::DatePickSelect(long long month, long long year) {
  if (month < 0 || month > 11) return;
  month_.ShowMonth(static_cast<int>(year), static_cast<int>(month));
  update();
}

void CalendarPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  const QColor text = colours.color(QPalette::ToolTipText);
  const QColor grey = colours.color(QPalette::Disabled, QPalette::WindowText);
  painter.fillRect(rect(), colours.color(QPalette::ToolTipBase));
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.lineWidth = kFrame;
  frame.state |= QStyle::State_Raised;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

  for (const int direction : {-1, 1}) {
    const QRect r = ArrowRect(direction);
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = r;
    button.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
    // A quarter of the shorter side, at least 2. A 20 by 16 button gives 4, so the triangle is 4
    // across and 8 high around the centre.
    const int half = std::max(2, std::min(r.width(), r.height()) / 4);
    const QPoint c = r.center();
    const QPolygon triangle = direction < 0 ? QPolygon({c + QPoint(-half / 2, 0), c + QPoint(half / 2, -half),
                                                        c + QPoint(half / 2, half)})
                                            : QPolygon({c + QPoint(half / 2, 0), c + QPoint(-half / 2, -half),
                                                        c + QPoint(-half / 2, half)});
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawPolygon(triangle);
  }
  // Drops the black brush of the arrows; otherwise drawRect would fill today's cell and hide its
  // number.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(text);
  painter.drawText(TitleRect(), Qt::AlignCenter,
                   QString::fromStdString(MonthTitle(month_.shown_year(), month_.shown_month())));

  const QRect weekdays = ToWidget(layout_.weekdays);
  static constexpr const char* kInitials[] = {"S", "M", "T", "W", "T", "F", "S"};
  for (int column = 0; column < 7; ++column) {
    const QRect r(weekdays.x() + column * layout_.cell_width, weekdays.y(), layout_.cell_width, weekdays.height());
    painter.drawText(r, Qt::AlignCenter, QString::fromLatin1(kInitials[column]));
  }
  const QRect grid = ToWidget(layout_.grid);
  painter.drawLine(grid.left(), weekdays.bottom(), grid.right(), weekdays.bottom());
  painter.drawLine(grid.left(), grid.bottom() + 1, grid.right(), grid.bottom() + 1);

  // This is -1 while another month is shown, and so is the selected cell when there is none;
  // neither then matches a cell in the loop.
  const int today = month_.TodayCell();
  for (int cell = 0; cell < kCalendarCells; ++cell) {
    const QRect r = CellRect(cell);
    if (cell == month_.selected_cell()) {
      painter.fillRect(r, colours.color(QPalette::Highlight));
      painter.setPen(colours.color(QPalette::HighlightedText));
    } else {
      painter.setPen(month_.InShownMonth(cell) ? text : grey);
    }
    painter.drawText(r, Qt::AlignCenter, QString::number(month_.DateOfCell(cell).day));
    if (cell == today) {
      painter.setPen(kTodayFrame);
      // With a one-pixel pen drawRect reaches one pixel past the rectangle's right and bottom, so
      // it is shrunk to keep the frame inside the cell.
      painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
  }
}

void CalendarPopup::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // A pop-up also receives presses outside itself; such a press closes it without a choice.
  if (!rect().contains(at)) {
    Finish(std::nullopt);
    return;
  }
  const CalendarHit hit = HitAt(at);
  switch (hit.part) {
    case CalendarPart::Cell:
      // The press only moves the selection; the date is handed over on release, so the operator
      // can still drag to another cell.
      month_.SelectCell(hit.cell);
      break;
    case CalendarPart::Title:
      OpenMonthList();
      break;
    case CalendarPart::LeftArrow:
    case CalendarPart::RightArrow:
      // Steps one month at once; the timer adds the further steps, the first after a full
      // interval.
      month_.PressArrow(hit.part == CalendarPart::LeftArrow ? -1 : 1);
      if (!repeat_.isActive()) repeat_.start();
      break;
    case CalendarPart::None:
      break;
  }
  update();
}

// Starts from the selected date, which may lie outside the shown month: with January 2001 shown
// and cell 0 selected, the list opens on December 2000.
void CalendarPopup::OpenMonthList() {
  const std::optional<CalendarDate> selected = month_.selected_date();
  const int month = selected ? selected->month : month_.shown_month();
  const int year = selected ? selected->year : month_.shown_year();
  const QPoint centre = mapToGlobal(TitleRect().center());
  new MonthListPopup(centre.x(), centre.y(), this, month, year);
}

// Dragging off the cells keeps the last one selected. Dragging off an arrow pauses the paging and
// returning resumes it, but a drag that began on a cell pages nothing, since only PressArrow
// starts the repeat.
void CalendarPopup::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const CalendarHit hit = HitAt(event->position().toPoint());
  if (hit.part == CalendarPart::Cell) month_.SelectCell(hit.cell);
  month_.SetArrowDirection(hit.part == CalendarPart::LeftArrow ? -1 : hit.part == CalendarPart::RightArrow ? 1 : 0);
  update();
}

// The repeat ends wherever the button comes up. Over a cell, the date under the mouse is the pick,
// and a grey cell gives a date in the neighbouring month.
void CalendarPopup::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  repeat_.stop();
  month_.ReleaseButton();
  const CalendarHit hit = HitAt(event->position().toPoint());
  if (hit.part != CalendarPart::Cell) return;
  month_.SelectCell(hit.cell);
  Finish(month_.DateOfCell(hit.cell));
}

void CalendarPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) Finish(std::nullopt);
}

// Covers a close that did not come through Finish, so the edit is not left disabled. After Finish
// the call to Release does nothing.
void CalendarPopup::closeEvent(QCloseEvent* event) {
  Release(std::nullopt);
  QWidget::closeEvent(event);
}

void CalendarPopup::Release(std::optional<CalendarDate> pick) {
  if (released_) return;
  // Set before anything is called, so that a close event arriving meanwhile cannot report a second
  // outcome.
  released_ = true;
  repeat_.stop();
  if (!owner_) return;
  owner_->setEnabled(true);
  if (pick) {
    DateEdit* owner = owner_;
    // Months go from 0-based to 1-based here: 5 March is month 2, day 5, and becomes 305.
    const long long month_day = (pick->month + 1) * 100LL + pick->day;
    // The lambda holds the edit and plain numbers, not this, because the calendar may be deleted
    // before it runs. With the edit as context, Qt drops the call if the edit is destroyed first.
    QMetaObject::invokeMethod(
        owner, [owner, year = pick->year, month_day] { owner->DatePickSelect(year, month_day); },
        Qt::QueuedConnection);
  } else {
    owner_->DatePickClose();
  }
}

// Release must come first: closing first would let closeEvent report that nothing was picked.
void CalendarPopup::Finish(std::optional<CalendarDate> pick) {
  Release(pick);
  close();
}

}  // namespace tovra
