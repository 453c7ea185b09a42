// The list of the Script Folders and Permanent Channels pages: one selectable
// row at a time, highlighted across every column and out to the list's right
// edge, texts too wide for their column cut and ended with "..." (the rules
// are gui/row_layout.h's). While the focus is elsewhere the selected row keeps
// showing, in button-face colours.
#pragma once

#include <QTreeView>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/row_layout.h"

class QStandardItemModel;

namespace tovra {

class CRowListCtrl : public QTreeView {
 public:
  explicit CRowListCtrl(QWidget* parent = nullptr);

  // Adds a column before column (at the end when past it); its index.
  int InsertColumn(int column, const std::string& heading, gui::Justify justify, int width);
  // Adds a row before item (at the end when past it) with its first text; its index.
  int InsertItem(int item, const std::string& text);
  bool SetItemText(int item, int column, const std::string& text);
  // "" for a cell that is not there.
  std::string GetItemText(int item, int column) const;
  // A number the owner keeps with a row; it moves with the row.
  bool SetItemData(int item, std::uintptr_t data);
  // false, and *data unchanged, for a row that is not there.
  bool GetItemData(int item, std::uintptr_t* data) const;
  // Left for a column that is not there.
  gui::Justify GetColumnJustify(int column) const;
  int GetItemCount() const;
  bool DeleteItem(int item);
  void DeleteAllItems();
  // The selected row, -1 when none is.
  int GetSelectedItem() const;
  // Selects the row and makes it current; -1 clears the selection.
  void SetSelectedItem(int item);

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The selected row changes colours with the focus: repaint it whole.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QStandardItemModel* model_;
  std::vector<gui::Justify> justify_;
};

}  // namespace tovra
