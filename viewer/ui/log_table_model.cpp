/*
 * Keeps the list of entry keys in rows_ and shows the view only the first fetched_ of them; the
 * texts come from the map when a cell is asked for. Reset starts with one batch, and canFetchMore
 * and fetchMore extend it as the view asks. ApplyKey and RemoveKeys change the list in place and
 * tell the view only about rows below fetched_. fetched_ stays at or under the number of keys and
 * moves between the begin and end calls, so that rowCount agrees with what the view was told.
 */
#include "viewer/ui/log_table_model.h"

#include "viewer/ui/removed_runs.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace tovra::viewer {

LogTableModel::LogTableModel(LogPane pane, LogMap& map, QObject* parent)
    : QAbstractTableModel(parent), pane_(pane), map_(map), rows_(pane) {}

void LogTableModel::SetColumns(std::vector<ColumnInfo> shown) {
  beginResetModel();
  shown_ = std::move(shown);
  endResetModel();
}

void LogTableModel::Reset(std::vector<std::uint32_t> keys) {
  beginResetModel();
  rows_.set_keys(std::move(keys));
  // With 1200 keys the view starts with 500 rows; fetchMore then adds 500 and the last 200.
  fetched_ = static_cast<int>(std::min<std::size_t>(rows_.keys().size(), kBatch));
  endResetModel();
}

// The map decides what the notice means: a listed key that the map lacks is a removal, anything
// else is left to ListRows to update, insert or pass over.
void LogTableModel::ApplyKey(std::uint32_t key, const std::string& selected_directory) {
  const std::optional<LogEntry> row = map_.Find(key);
  const std::size_t at = rows_.Find(key);
  const std::size_t before = rows_.keys().size();
  // A row past fetched_ is unknown to the view, so it changes without a signal.
  const bool shown = at < static_cast<std::size_t>(fetched_);
  if (at < before && !row) {
    // Qt wants this announcement while the row is still there, so removals are found before
    // ApplyUpdate runs.
    if (shown) beginRemoveRows({}, static_cast<int>(at), static_cast<int>(at));
    rows_.ApplyUpdate(key, true, row, selected_directory);
    if (shown) {
      --fetched_;
      endRemoveRows();
    }
    return;
  }
  const ListChange change = rows_.ApplyUpdate(key, true, row, selected_directory);
  if (change == ListChange::Update && shown) {
    emit dataChanged(index(static_cast<int>(at), 0), index(static_cast<int>(at), columnCount() - 1));
  } else if (change == ListChange::Insert && static_cast<std::size_t>(fetched_) == before) {
    // An appended row shows at once when every row before it does.
    beginInsertRows({}, fetched_, fetched_);
    ++fetched_;
    endInsertRows();
  }
}

void LogTableModel::RemoveKeys(const std::vector<std::uint32_t>& keys) {
  const std::vector<std::uint32_t>& all = rows_.keys();
  auto [kept, runs] = FindRemovedRuns(all, std::unordered_set<std::uint32_t>(keys.begin(), keys.end()),
                                      static_cast<std::size_t>(fetched_));
  // Nothing listed was named, so the view keeps its rows untouched.
  if (kept.size() == all.size()) return;
  // Last run first, so that the rows of the runs before keep their numbers;
  // the keys are swapped in once at the end, and until then a row past the
  // run being removed may read its neighbour's key (the view draws later).
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows({}, run->first, run->second);
    // Both ends of a run count: rows 3 to 5 take 3 off fetched_.
    fetched_ -= run->second - run->first + 1;
    endRemoveRows();
  }
  rows_.set_keys(std::move(kept));
}

int LogTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fetched_; }

int LogTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= fetched_) return {};
  const std::optional<LogEntry> row = map_.Find(KeyAt(index.row()));
  // An entry can leave the map before its notice reaches the list; its row draws blank until then.
  if (!row) return QString();
  // The first column's text depends on the pane, the others' on the column's kind.
  const std::string text =
      index.column() == 0 ? ItemText(pane_, *row) : CellText(*row, shown_[static_cast<std::size_t>(index.column())].kind);
  return QString::fromStdString(text);
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const ColumnInfo& c = shown_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(c.title);
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>((c.alignment == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

bool LogTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<std::size_t>(fetched_) < rows_.keys().size();
}

void LogTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  const int more = static_cast<int>(std::min<std::size_t>(rows_.keys().size() - fetched_, kBatch));
  if (more <= 0) return;
  beginInsertRows({}, fetched_, fetched_ + more - 1);
  fetched_ += more;
  endInsertRows();
}

}  // namespace tovra::viewer
