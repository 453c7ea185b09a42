// The viewer's list: rows highlighted across every column and out to the
// list's right edge, texts too wide for their column cut with "..." (the
// shared row painter), the selection kept in the highlight colours while the
// focus is elsewhere. Details shows every shown column under a header; List
// shows the first column's texts in columns that wrap, top to bottom then
// left to right, over the same rows and the same selection; Enter, a double
// click and the context menu there act as they do in Details.
#pragma once

#include <QListView>
#include <QTreeView>

#include <functional>
#include <vector>

#include "viewer/model/column_info.h"

namespace tovra::viewer {

inline constexpr int kDetailsMode = 1;
inline constexpr int kListMode = 2;

class CListViewEx : public QTreeView {
 public:
  explicit CListViewEx(QWidget* parent = nullptr);

  int view_mode() const { return view_mode_; }
  void SetViewMode(int mode);
  void setModel(QAbstractItemModel* model) override;
  // The wrapped list shown in List mode.
  QListView& list_view() { return *list_; }
  // The header's widths for the shown columns: a stored width as it is; a
  // column of width 0 opens at its default (DefaultColumnWidth) from its
  // title, the pane's margin and, when given, what its usual cell needs.
  void SizeColumns(const std::vector<ColumnInfo>& shown, int margin,
                   const std::function<int(const ColumnInfo&)>& cell_needs = {});
  // All columns, the shown ones with the widths the header has now.
  std::vector<ColumnInfo> WidthsNow(std::vector<ColumnInfo> all) const;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Columns after a change of the model's columns, as the mode says.
  void ApplyViewMode();
  // A double click on an item of the wrapped list.
  virtual void ItemActivated(const QModelIndex& index) { (void)index; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QListView* list_;
  int view_mode_ = kDetailsMode;
};

}  // namespace tovra::viewer
