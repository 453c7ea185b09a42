// An edit field with a small arrow button at its right that opens a pop-up.
//
// The button is a sibling of the edit (a child of the edit's parent, which
// must be given): its left edge at the edit's right edge, as tall as the edit
// and 6/10 of its height wide; it follows the edit when the edit moves or
// resizes and is enabled and disabled with it. It takes no focus, so Tab
// passes over it. A click reaches the edit as a queued call of CreatePopup,
// as a posted command would: the click is over before the pop-up opens.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

namespace tovra {

class DropDownButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DropDownButton(QWidget* parent);

 protected:
  // A scroll-down arrow on a button frame, pushed while pressed, inactive
  // while disabled.
  void paintEvent(QPaintEvent* event) override;
};

class DropDownEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DropDownEdit(QWidget* parent);
  ~DropDownEdit() override;

  DropDownButton* button() const { return button_; }

 protected:
  // Opens the edit's pop-up.
  virtual void CreatePopup() = 0;

  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void PlaceButton();

  QPointer<DropDownButton> button_;
};

}  // namespace tovra
