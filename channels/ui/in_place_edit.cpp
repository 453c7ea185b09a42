/*
 * Closing by key and closing by a click elsewhere share one path, the loss of focus. The key
 * handler merely notes a cancel and hands the focus to the list; the focus handler then reads the
 * text, hides the editor and reports to EndLabelEdit. The ended_ flag keeps that report from being
 * made twice, and Detach sets it too.
 */
#include "channels/ui/in_place_edit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>
#include <string>

#include "channels/ui/edit_list_ctrl.h"

namespace tovra {
namespace {

bool IsOwnKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
      return true;
    default:
      return key.modifiers().testFlag(Qt::ControlModifier);
  }
}

}  // namespace

CInPlaceEdit::CInPlaceEdit(CEditListCtrl& list, int item, int column, const QString& text)
    : QLineEdit(text, list.viewport()), list_(list), item_(item), column_(column) {
  setObjectName(QStringLiteral("inPlaceEdit"));
  setFont(list.font());
  setFrame(true);
}

bool CInPlaceEdit::event(QEvent* event) {
  // No shortcut of the dialog may take these keys from the editor.
  if (event->type() == QEvent::ShortcutOverride && IsOwnKey(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Has to be set before setFocus, because focusOutEvent runs inside that call and reads it.
      cancelled_ = true;
      [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      list_.setFocus(Qt::OtherFocusReason);
      return;
    default:
      QLineEdit::keyPressEvent(event);
      if (IsOwnKey(*event)) event->accept();
      Widen();
  }
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (ended_ || event->reason() == Qt::PopupFocusReason) return;
  ended_ = true;
  const std::string text = this->text().toStdString();
  hide();
  // The editor is still inside its own event handler here, so it can't be deleted at once.
  deleteLater();
  list_.EndLabelEdit(item_, column_, cancelled_ ? nullptr : &text);
}

void CInPlaceEdit::Widen() {
  const int wanted = QFontMetrics(list_.font()).horizontalAdvance(text()) + 5;
  if (width() >= wanted) return;
  // With x() 60 in a viewport 140 wide, a wanted width of 100 is cut to 80.
  const int room = list_.viewport()->width() - x();
  const int widened = std::min(wanted, room);
  if (widened > width()) resize(widened, height());
}

}  // namespace tovra
