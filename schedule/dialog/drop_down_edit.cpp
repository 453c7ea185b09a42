/*
 * Pairs a line edit with an arrow button beside it, repeating the edit's moves, resizes and
 * enabled state on the button.
 */
#include "schedule/dialog/drop_down_edit.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tovra {

DropDownButton::DropDownButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void DropDownButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton frame;
  frame.initFrom(this);
  frame.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  painter.drawControl(QStyle::CE_PushButtonBevel, frame);
  QStyleOption arrow = frame;
  const int inset = std::max(2, width() / 4);
  arrow.rect = rect().adjusted(inset, inset, -inset, -inset);
  if (isDown()) arrow.rect.translate(1, 1);
  painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

// With the edit as context, a queued click is dropped if the edit is destroyed before it arrives.
DropDownEdit::DropDownEdit(QWidget* parent) : QLineEdit(parent), button_(new DropDownButton(parent)) {
  connect(button_, &QAbstractButton::clicked, this, [this] { CreatePopup(); }, Qt::QueuedConnection);
  PlaceButton();
}

// The button belongs to the edit's parent, so the edit must delete it itself. If the parent
// destroyed it first, the QPointer is null and the delete does nothing.
DropDownEdit::~DropDownEdit() { delete button_; }

void DropDownEdit::PlaceButton() {
  if (!button_) return;
  // In the parent's coordinates; an edit 20 high gets a button 12 wide.
  button_->setGeometry(x() + width(), y(), height() * 6 / 10, height());
}

void DropDownEdit::moveEvent(QMoveEvent* event) {
  QLineEdit::moveEvent(event);
  PlaceButton();
}

void DropDownEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceButton();
}

void DropDownEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && button_) button_->setEnabled(isEnabled());
}

}  // namespace tovra
