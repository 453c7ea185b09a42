// The rows a log list shows, as a Qt table over the listed keys: cells are
// read from the document's map when they are drawn, and the view is handed
// the rows in batches (canFetchMore, fetchMore), so that a list of a million
// rows costs only what is on screen.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

#include "viewer/model/column_info.h"
#include "viewer/model/list_rows.h"

namespace tovra::viewer {

class LogTableModel : public QAbstractTableModel {
 public:
  static constexpr int kBatch = 500;

  LogTableModel(LogPane pane, LogMap& map, QObject* parent = nullptr);

  void SetColumns(std::vector<ColumnInfo> shown);
  const std::vector<ColumnInfo>& columns() const { return shown_; }
  // A new list of keys; the view gets the first batch.
  void Reset(std::vector<std::uint32_t> keys);
  // A refresh notice for one key (not 0): the list changes as ListRows says.
  void ApplyKey(std::uint32_t key, const std::string& selected_directory);
  ListRows& rows() { return rows_; }
  std::size_t listed() const { return rows_.keys().size(); }
  std::uint32_t KeyAt(int row) const { return rows_.keys()[static_cast<std::size_t>(row)]; }
  // Takes the items of these keys out wherever they stand, in one pass over
  // the list; a key not listed is passed over.
  void RemoveKeys(const std::vector<std::uint32_t>& keys);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  LogPane pane_;
  LogMap& map_;
  ListRows rows_;
  std::vector<ColumnInfo> shown_;
  int fetched_ = 0;
};

}  // namespace tovra::viewer
