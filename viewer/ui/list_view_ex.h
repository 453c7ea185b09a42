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
  // title, the pane's margin and, when given, what its usual cell needs, and
  // widens to the first screen of its cells once there are cells (at most
  // kMaxFitChars average characters). The last column takes whatever width
  // the list has left over.
  void SizeColumns(const std::vector<ColumnInfo>& shown, int margin,
                   const std::function<int(const ColumnInfo&)>& cell_needs = {});
  // All columns, the shown ones with the widths the operator gave them or
  // had stored (their own widths, the last column's before it stretches);
  // 0 for a column sized by the list, which is sized again next time.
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
  void showEvent(QShowEvent* event) override;

 private:
  // Widens the columns still waiting for cells to the widest cell of the
  // first screen, once there is one.
  void FitToCells();
  // The last column to its own width or the list's free width, the wider.
  void StretchLast();
  void SectionResized(int section, int size);
  void Resize(int section, int width);

  QListView* list_;
  int view_mode_ = kDetailsMode;
  std::vector<int> natural_;   // each shown column's own width
  std::vector<bool> kept_;     // stored or set by the operator: saved
  std::vector<bool> to_fit_;   // opened without a stored width, no cells seen yet
  bool sizing_ = false;        // the list is resizing a section itself
};

// The widest a column grows to fit its cells, in average characters.
inline constexpr int kMaxFitChars = 64;

}  // namespace tovra::viewer
