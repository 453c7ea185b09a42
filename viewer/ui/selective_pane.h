// CSelectiveRecpRightPane: the items of the group chosen in the Selective
// Reception tree, each with its mark (receive or ignore) drawn left of its
// name. A click on the mark toggles it; Receive and Ignore mark the selected
// items; Delete and Delete All remove items. Every change goes to the
// selective map at once and to the table through the document.
//
// - The list keeps the GUIDs it shows; cells and marks are read from the map
//   when they are drawn, so an item gone from the map shows nothing.
// - The columns are the operator's, kept under "SelectiveReceptionPane".
// - No question is asked under the map's lock.
#pragma once

#include <QAbstractTableModel>
#include <QMenu>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/model/column_info.h"
#include "viewer/model/selective_list.h"
#include "viewer/model/veskal_doc.h"
#include "viewer/ui/list_view_ex.h"

namespace tovra::viewer {

class SelectiveTableModel final : public QAbstractTableModel {
 public:
  // Answers the mark image of a row (Qt::UserRole).
  static constexpr int kMarkRole = Qt::UserRole;

  SelectiveTableModel(SelectiveMap& map, QObject* parent) : QAbstractTableModel(parent), map_(map) {}
  void SetColumns(std::vector<ColumnInfo> shown);
  void Reset(std::vector<std::string> guids);
  const std::vector<std::string>& guids() const { return guids_; }
  // Takes the rows of these GUIDs out wherever they stand, in one pass.
  void RemoveGuids(const std::vector<std::string>& gone);
  // Redraws a row after its mark changed.
  void RowChanged(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  SelectiveMap& map_;
  std::vector<std::string> guids_;
  // Rows already taken out of the view while RemoveGuids runs.
  std::size_t removing_ = 0;
  std::vector<ColumnInfo> shown_;
};

class CSelectiveRecpRightPane final : public CListViewEx, public ViewerPane {
 public:
  explicit CSelectiveRecpRightPane(CVeskalDoc& doc, QWidget* parent = nullptr);
  ~CSelectiveRecpRightPane() override;

  // Registers with the document and fills the list.
  void OnInitialUpdate();
  void PostUpdated(std::uint32_t key) override;
  void Refill();

  const std::string& selected_group() const { return selected_group_; }
  void set_selected_group(std::string group) { selected_group_ = std::move(group); }

  bool HasSelection() const;
  void Receive() { Mark(kSelectiveReceive); }
  void Ignore() { Mark(kSelectiveIgnore); }
  void SelectAll();
  void InvertSelection();
  void DeleteSelected();
  void DeleteAll();
  void SelectColumns();
  std::unique_ptr<QMenu> ContextMenu();

  // The count pane's text: "%d item(s)", or a refill's points.
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_ = std::move(sink); }
  SelectiveTableModel& table() { return *table_; }
  const std::vector<ColumnInfo>& all_columns() const { return all_; }
  // The left edge and width of the mark of a row.
  int MarkLeft() const;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildColumns();
  std::vector<ColumnInfo> CurrentColumns() const;
  std::vector<std::pair<std::size_t, std::string>> Selected() const;
  void Mark(std::int32_t state);
  SelectiveWriter Writer();
  void Show(const std::string& text);
  void ShowCount();

  CVeskalDoc& doc_;
  std::vector<ColumnInfo> all_;
  std::vector<ColumnInfo> shown_;
  SelectiveTableModel* table_;
  std::string selected_group_;
  bool registered_ = false;
  std::function<void(const std::string&)> status_;
};

}  // namespace tovra::viewer
