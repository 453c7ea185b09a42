// The editor that the edit list opens over one cell. It takes the list's
// font and the focus with its whole text selected; Enter and Escape (and
// Delete and Ctrl keys) are its own, never the dialog's. Escape cancels.
// When it loses the focus (not to its own context menu) it reports its end
// to the list once, with its text or none when cancelled, and goes away.
// It widens, never beyond the list, to fit what is typed.
#pragma once

#include <QLineEdit>

namespace tovra {

class CEditListCtrl;

class CInPlaceEdit final : public QLineEdit {
 public:
  CInPlaceEdit(CEditListCtrl& list, int item, int column, const QString& text);

  int item() const { return item_; }
  int column() const { return column_; }
  // The list is going away: the end is no longer reported.
  void Detach() { ended_ = true; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Widen();

  CEditListCtrl& list_;
  int item_;
  int column_;
  bool cancelled_ = false;
  bool ended_ = false;
};

}  // namespace tovra
