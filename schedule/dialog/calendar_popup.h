// The pop-up month calendar of a DateEdit (calendar_month.h has its rules,
// popup_layout.h its layout).
//
// Made by the edit, it places itself under the edit (or above it, moved left
// at the screen's edges), shows itself, disables the edit and deletes itself
// when it closes. A cell clicked (pressed and released on a cell) reaches the
// edit as a queued DatePickSelect (a posted WM_DATEPICK_SELECT) after the
// calendar has closed; Escape or a click outside closes it with a direct
// DatePickClose (a sent WM_DATEPICK_CLOSE). Either way the edit is enabled
// again first, also when the calendar is closed from outside. The title opens
// a MonthListPopup; the arrows page months, repeating every 200 ms while held.
#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "schedule/dialog/model/calendar_month.h"
#include "schedule/dialog/model/popup_layout.h"

namespace tovra {

class DateEdit;

// Today from the local clock, month 0-11.
CalendarDate LocalToday();

class CalendarPopup final : public QWidget {
  Q_OBJECT

 public:
  // year, month (0-11) and day of -1 take today's.
  CalendarPopup(DateEdit* owner, int year, int month, int day, CalendarDate today = LocalToday());
  ~CalendarPopup() override;

  const CalendarMonth& calendar() const { return month_; }
  // Parts of the calendar in its own coordinates.
  QRect CellRect(int cell) const;
  QRect TitleRect() const;
  QRect ArrowRect(int direction) const;

  // The month list's choice (WM_DATEPICK_SELECT): month 0-11, year; shown
  // with no day selected.
  void DatePickSelect(long long month, long long year);
  // The month list closed; nothing more to do here (WM_DATEPICK_CLOSE).
  void DatePickClose() {}

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QRect ToWidget(const PopupRect& r) const;
  CalendarHit HitAt(QPoint at) const;
  void OpenMonthList();
  // Hands the outcome to the edit once: the picked date, or none.
  void Release(std::optional<CalendarDate> pick);
  void Finish(std::optional<CalendarDate> pick);

  QPointer<DateEdit> owner_;
  CalendarMonth month_;
  CalendarLayout layout_;
  QTimer repeat_;
  bool released_ = false;
};

}  // namespace tovra
