// The pop-up list of seven months that the calendar's title opens
// (month_list.h has its rules, popup_layout.h its size).
//
// Centred on a point of the screen, it disables the calendar until it closes
// and deletes itself then. Releasing the button on a row hands that month to
// the calendar (a sent WM_DATEPICK_SELECT); releasing it elsewhere or Escape
// picks nothing. A plain click on the title (released off every row) leaves
// the list open, and the next click picks or closes it. Either way the calendar is enabled, told DatePickClose and
// given the focus back, also when the list is closed from outside. While the
// mouse stays above or below the list it scrolls, on a 50 ms timer.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "schedule/dialog/model/month_list.h"

namespace tovra {

class CalendarPopup;

class MonthListPopup final : public QWidget {
  Q_OBJECT

 public:
  // x, y: the centre, in screen coordinates; month 0-11 is the fourth row.
  MonthListPopup(int x, int y, CalendarPopup* calendar, int month, int year);
  ~MonthListPopup() override;

  const MonthList& list() const { return list_; }
  // Row 0-6 in the list's own coordinates.
  QRect RowRect(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Release(std::optional<CalendarDate> pick);
  void Finish(std::optional<CalendarDate> pick);

  QPointer<CalendarPopup> calendar_;
  int row_height_;
  MonthList list_;
  QTimer timer_;
  bool released_ = false;
  bool opening_click_ = true;  // the button that opened the list is still down
};

}  // namespace tovra
