/*
 * Lets the user edit the cells of a row list in place. A click on the selected row, a double click
 * or Enter opens an editor through EditSubLabel, and EndLabelEdit receives the text when it ends.
 * Number rows are checked there: a bad value brings a message and then the editor again. Messages
 * and change signals are queued, so they run after the ending editor's call has returned.
 */
#include "channels/ui/edit_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "channels/model/unsigned_text.h"
#include "channels/ui/in_place_edit.h"
#include "gui/message_box.h"

namespace tovra {
namespace {

constexpr char kBadValue[] = "The value must be an unsigned integer.";

Qt::Alignment AlignmentOf(gui::Justify justify) {
  switch (justify) {
    case gui::Justify::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case gui::Justify::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case gui::Justify::Left: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

CEditListCtrl::CEditListCtrl(QWidget* parent) : CRowListCtrl(parent) {
  // Scrolling by the user moves the cells under an open editor: it ends first.
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    // actionTriggered comes from the user's scrolling and not from setValue(), so the scrolling
    // done in EditSubLabel does not take the focus.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { TakeFocusBeforeScroll(); });
  }
}

CEditListCtrl::~CEditListCtrl() {
  // The editor works on this list by reference, so it is cut off before the list's members go.
  if (editor_) editor_->Detach();
}

CInPlaceEdit* CEditListCtrl::editor() const { return editor_.data(); }

int CEditListCtrl::HitTestEx(QPoint point, int* column) const {
  *column = 0;
  // Only the rows in view, found by height alone: x = 0 always lies in some column.
  if (point.y() < 0 || point.y() >= viewport()->height()) return -1;
  const QModelIndex hit = indexAt(QPoint(0, point.y()));
  if (!hit.isValid()) return -1;
  const int row_left = header()->sectionViewportPosition(0);
  const int row_right = row_left + header()->length();
  if (point.x() < row_left || point.x() >= row_right) return -1;
  int left = row_left;
  for (int c = 0; c < header()->count(); ++c) {
    const int width = header()->sectionSize(c);
    // The right edge counts too, and the first match wins: with widths 80 and 120, x = 80 is still
    // column 0 and 81 is column 1.
    if (point.x() >= left && point.x() <= left + width) {
      *column = c;
      break;
    }
    left += width;
  }
  return hit.row();
}

CInPlaceEdit* CEditListCtrl::EditSubLabel(int item, int column) {
  if (item < 0 || item >= GetItemCount()) return nullptr;
  if (column < 0 || column >= header()->count() || header()->sectionSize(column) < 5) return nullptr;

  // The row into view, vertically only: partly visible is enough.
  const QModelIndex cell = model()->index(item, column);
  const QRect before = visualRect(cell);
  if (before.bottom() < 0 || before.top() >= viewport()->height()) {
    // scrollTo may move the list sideways as well, so the horizontal position is put back.
    const int keep = horizontalScrollBar()->value();
    scrollTo(cell, QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(keep);
  }

  // The column's left edge into the list; the bounds are read again after,
  // so a scroll that stops at its end still places the editor right.
  const int offset = header()->sectionPosition(column);
  const int outside = header()->sectionViewportPosition(0) + offset;
  if (outside < 0 || outside > viewport()->width()) {
    // With the list scrolled by 100 and a column starting at 80, outside is -20 and the bar goes
    // to 80, which puts the column's edge at 0.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + outside);
  }
  const int row_left = header()->sectionViewportPosition(0);
  const QRect row = visualRect(cell);

  const int left = row_left + offset + 4;
  // Cut off at the edge of the view. A column at 80, 120 wide, in an unscrolled list gives an
  // editor from 84 to 201 if the view is wide enough.
  const int right = std::min(left + header()->sectionSize(column) - 3, viewport()->width());
  auto* editor = new CInPlaceEdit(*this, item, column, QString::fromStdString(GetItemText(item, column)));
  editor->setAlignment(AlignmentOf(GetColumnJustify(column)));
  editor->setGeometry(left, row.top() - 2, right - left, row.height() + 4);
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor->selectAll();
  editor_ = editor;
  return editor;
}

void CEditListCtrl::EndLabelEdit(int item, int column, const std::string* text) {
  // No text means that the edit was given up: the cell stays as it is and nothing is signalled.
  if (!text) return;
  std::uintptr_t data = 0;
  if (!GetItemData(item, &data)) return;
  const bool number_row = check_numbers_ && data == kNumberRow;
  if (number_row) {
    DWORD number = 0;
    if (!ParseUnsignedText(*text, &number)) {
      QMetaObject::invokeMethod(this, [this, item, column] { ShowBadValue(item, column); }, Qt::QueuedConnection);
      return;
    }
  }
  if (*text == GetItemText(item, column)) return;
  // Stores the text as typed, so "0x1F" stays "0x1F" and is not turned into 31.
  SetItemText(item, column, *text);
  // A changed number row is reported as 0, 0; a text row sends its index and its data.
  const int row = number_row ? 0 : item;
  const int sent = number_row ? 0 : static_cast<int>(data);
  QMetaObject::invokeMethod(this, [this, row, sent] { emit Changed(row, sent); }, Qt::QueuedConnection);
}

void CEditListCtrl::ShowBadValue(int item, int column) {
  // Checked again because this runs later from the queue, when the row may be gone.
  if (item < 0 || item >= GetItemCount() || column != 1) return;
  gui::ShowAppMessage(this, kBadValue);
  // The bad text was not stored, so the editor opens with the cell's former value.
  EditSubLabel(item, 1);
}

void CEditListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || in_double_click_) {
    CRowListCtrl::mousePressEvent(event);
    return;
  }
  // Read before the base class handles the press, which may move the selection. The first click on
  // a row thus selects it and a further one opens the editor.
  const int selected_before = GetSelectedItem();
  CRowListCtrl::mousePressEvent(event);
  int column = 0;
  const int row = HitTestEx(event->position().toPoint(), &column);
  if (row < 0 || row != selected_before) return;
  // The names in column 0 are not edited by a click; it just selects the row again.
  if (currentIndex().row() != row || column == 0) {
    SetSelectedItem(row);
    return;
  }
  if (edit_labels_) EditSubLabel(row, column);
}

void CEditListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt may hand the double click on as a press: that press only selects.
  in_double_click_ = true;
  CRowListCtrl::mouseDoubleClickEvent(event);
  in_double_click_ = false;
  if (event->button() != Qt::LeftButton) return;
  int column = 0;
  const int row = HitTestEx(event->position().toPoint(), &column);
  // Wherever the row was double-clicked, the value in column 1 is what gets edited.
  if (row >= 0 && currentIndex().row() == row && edit_labels_) EditSubLabel(row, 1);
}

void CEditListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepted even without a selected row, so that Enter does not go on to the dialog and press
    // its default button.
    event->accept();
    const int row = GetSelectedItem();
    if (row >= 0) EditSubLabel(row, 1);
    return;
  }
  CRowListCtrl::keyPressEvent(event);
}

void CEditListCtrl::wheelEvent(QWheelEvent* event) {
  TakeFocusBeforeScroll();
  CRowListCtrl::wheelEvent(event);
}

void CEditListCtrl::TakeFocusBeforeScroll() {
  // Moving the focus to the list takes it from an open editor.
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}

}  // namespace tovra
