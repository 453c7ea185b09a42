/*
 * A flat, single-selection list built on QTreeView and its own QStandardItemModel. Texts and row
 * numbers live in the model, column alignment in justify_, which runs parallel to the model's
 * columns. Painting fetches the alignment back through GetColumnJustify. Columns should be
 * inserted before rows, because a row gets cells only for the columns present when it is inserted.
 */
#include "confpages/framework/row_list_ctrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStandardItemModel>

#include "gui/row_painter.h"

namespace tovra {

// The view is the model's parent, so Qt deletes the model along with it.
CRowListCtrl::CRowListCtrl(QWidget* parent) : QTreeView(parent), model_(new QStandardItemModel(this)) {
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Standard items are editable by default; without this a double click would open an editor in
  // the cell.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Qt's own eliding stays off because drawRow hands the whole row to gui::PaintViewRow.
  setTextElideMode(Qt::ElideNone);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

int CRowListCtrl::InsertColumn(int column, const std::string& heading, gui::Justify justify, int width) {
  // With two columns, a request for 9 becomes 2 and one for -1 becomes 0, so the insertions below
  // always get a valid position.
  column = std::clamp(column, 0, model_->columnCount());
  model_->insertColumn(column);
  model_->setHorizontalHeaderItem(column, new QStandardItem(QString::fromStdString(heading)));
  // This must use the same clamped index as the model, or later columns would be drawn with their
  // neighbour's alignment.
  justify_.insert(justify_.begin() + column, justify);
  header()->resizeSection(column, width);
  return column;
}

int CRowListCtrl::InsertItem(int item, const std::string& text) {
  item = std::clamp(item, 0, model_->rowCount());
  QList<QStandardItem*> cells;
  // At least one cell is made even when there are no columns, so front() below is valid.
  for (int c = 0; c < std::max(1, model_->columnCount()); ++c) cells.append(new QStandardItem);
  cells.front()->setText(QString::fromStdString(text));
  model_->insertRow(item, cells);
  return item;
}

bool CRowListCtrl::SetItemText(int item, int column, const std::string& text) {
  QStandardItem* cell = model_->item(item, column);
  // The model answers null for a row or column out of range and for a cell that was never given an
  // item.
  if (!cell) return false;
  cell->setText(QString::fromStdString(text));
  return true;
}

std::string CRowListCtrl::GetItemText(int item, int column) const {
  const QStandardItem* cell = model_->item(item, column);
  return cell ? cell->text().toStdString() : std::string();
}

bool CRowListCtrl::SetItemData(int item, std::uintptr_t data) {
  QStandardItem* cell = model_->item(item, 0);
  if (!cell) return false;
  // The number sits in the first column's item under UserRole, apart from the displayed text. A
  // row that was never given one reads back as 0, with GetItemData still answering true.
  cell->setData(QVariant::fromValue<qulonglong>(data), Qt::UserRole);
  return true;
}

bool CRowListCtrl::GetItemData(int item, std::uintptr_t* data) const {
  const QStandardItem* cell = model_->item(item, 0);
  if (!cell) return false;
  *data = static_cast<std::uintptr_t>(cell->data(Qt::UserRole).toULongLong());
  return true;
}

gui::Justify CRowListCtrl::GetColumnJustify(int column) const {
  return column >= 0 && column < static_cast<int>(justify_.size()) ? justify_[column] : gui::Justify::Left;
}

int CRowListCtrl::GetItemCount() const { return model_->rowCount(); }

bool CRowListCtrl::DeleteItem(int item) { return model_->removeRow(item); }

// Removing the rows, rather than clearing the model, keeps the columns, their headings and their
// match with justify_.
void CRowListCtrl::DeleteAllItems() { model_->removeRows(0, model_->rowCount()); }

int CRowListCtrl::GetSelectedItem() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void CRowListCtrl::SetSelectedItem(int item) {
  if (item < 0 || item >= model_->rowCount()) {
    // Any index out of range clears the selection, not just -1. The current index is left where it
    // was.
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(model_->index(item, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CRowListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  gui::PaintViewRow(*this, *painter, option, index, [this](int c) { return GetColumnJustify(c); },
                    gui::UnfocusedSelection::ButtonFace);
}

void CRowListCtrl::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  viewport()->update();
}

void CRowListCtrl::focusOutEvent(QFocusEvent* event) {
  QTreeView::focusOutEvent(event);
  viewport()->update();
}

}  // namespace tovra
