// The parameter list of the generic channel dialog: rows of name and value,
// drawn as the row list draws them, whose cells are edited in place.
//
// - The first click on a row selects it; a second click on a value cell of
//   the selected row opens the editor over that cell, and a double click on
//   a row opens it over column 1 (both only with label editing on). Enter
//   on the list opens it over column 1 of the selected row, and the list
//   always takes Enter, so it never reaches the dialog's default button.
// - Escape closes the editor and keeps the old text; Enter, the editor losing
//   the focus, or the user scrolling the list stores the edited text.
// - With number checking on, a row whose item data is kNumberRow takes only a
//   text that the 32-bit strtoul uses up entirely; another text is refused
//   with "The value must be an unsigned integer." and the editor opens again
//   on that cell, showing the text the cell kept.
// - After a cell's text changed, Changed comes from the event loop (as a
//   posted message would): (0, 0) for a number row, (row, item data) else.
#pragma once

#include <QPointer>
#include <string>

#include "confpages/framework/row_list_ctrl.h"

namespace tovra {

class CInPlaceEdit;

class CEditListCtrl : public CRowListCtrl {
  Q_OBJECT

 public:
  static constexpr std::uintptr_t kTextRow = 0;
  static constexpr std::uintptr_t kNumberRow = 1;

  explicit CEditListCtrl(QWidget* parent = nullptr);
  ~CEditListCtrl() override;

  void SetCheckNumbers(bool on) { check_numbers_ = on; }
  void SetEditLabels(bool on) { edit_labels_ = on; }

  // The row under point (viewport coordinates) or -1; *column the column
  // under it, a point on the line between two columns counting to the left
  // one, 0 when no column is.
  int HitTestEx(QPoint point, int* column) const;
  // Opens the editor over a cell, first scrolling the row into view and the
  // column's left edge into the list; none for a row or column that is not
  // there or a column narrower than 5 pixels. The editor open before, if
  // any, loses the focus and so ends.
  CInPlaceEdit* EditSubLabel(int item, int column);
  // The editor open now, or null.
  CInPlaceEdit* editor() const;

  // The editor's end: text is null when it was cancelled.
  void EndLabelEdit(int item, int column, const std::string* text);

 signals:
  void Changed(int row, int data);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void TakeFocusBeforeScroll();
  void ShowBadValue(int item, int column);

  bool check_numbers_ = false;
  bool edit_labels_ = false;
  bool in_double_click_ = false;
  QPointer<CInPlaceEdit> editor_;
};

}  // namespace tovra
