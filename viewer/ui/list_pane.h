// The two log lists: TransmissionListPane over the document's transmissions
// map, ExploreFilesListPane over its files map, showing the files of the
// folder selected in the tree. CListPane holds what they share: the columns
// the operator chooses (kept per user under the pane's key), sorting by a
// header click, the refresh notices of the document, opening, deleting and
// the context menu.
//
// - The document's notices arrive from its database thread and are posted to
//   the user-interface thread; a hidden list refills when it is shown again.
// - A list holds its rows in batches (log_table_model.h); refill and sort
//   copy what they need under the map's lock and work outside it. A large
//   list, or one whose map another thread holds, is refilled or sorted on a
//   worker thread under the busy cursor, the pane disabled until the result
//   arrives; the interface thread never waits for the map.
// - No question is asked under a map's lock.
// - A deletion runs on the document's thread under the busy cursor; its rows
//   stay listed until it has ended, and stay when it failed.
#pragma once

#include <QMenu>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/model/column_info.h"
#include "viewer/model/list_rows.h"
#include "viewer/model/veskal_doc.h"
#include "viewer/ui/list_view_ex.h"
#include "viewer/ui/log_table_model.h"

namespace tovra::viewer {

class CListPane : public CListViewEx, public ViewerPane {
 public:
  CListPane(LogPane kind, const char* key_path, CVeskalDoc& doc, QWidget* parent = nullptr);
  ~CListPane() override;

  // Registers with the document and fills the list.
  void OnInitialUpdate();
  void PostUpdated(std::uint32_t key) override;

  void Refill();
  void ApplyUpdate(std::uint32_t key);
  // A click on the header of the shown column at position.
  void SortColumn(int position);
  // Select Columns: the dialog, then TakeColumns with its columns after OK.
  void SelectColumns();
  void TakeColumns(std::vector<ColumnInfo> all);
  const std::vector<ColumnInfo>& all_columns() const { return all_; }
  // All columns with the widths the header has now.
  std::vector<ColumnInfo> CurrentColumns() const;

  bool CanViewPlay() const;
  void ViewPlay();
  // Asks, then hands the rows to the document, which deletes them in one
  // go off the window thread; they leave the list when it has.
  void DeleteSelected();
  void PostRemoved(const std::vector<std::uint32_t>& keys, bool deleted) override;
  // A deletion of this list's is still running.
  bool deleting() const { return deleting_; }
  std::unique_ptr<QMenu> ContextMenu();

  // "%d item(s)", and the dots of a refill's progress.
  const std::string& count_text() const { return count_text_; }
  const std::string& progress_text() const { return progress_text_; }
  LogTableModel& table() { return *table_; }
  // A refill or sort is running on the worker thread.
  bool busy() const { return busy_; }
  // Where "%d item(s)" is shown besides count_text (the frame's count pane).
  void SetStatusSink(std::function<void(const std::string&)> sink) { status_ = std::move(sink); }
  // How an entry's path is opened; the default hands it to xdg-open.
  void SetOpener(std::function<void(const std::string&)> opener) { opener_ = std::move(opener); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void ItemActivated(const QModelIndex& index) override;

 private:
  LogMap& Map();
  void BuildColumns();
  void SaveSettings();
  std::vector<std::pair<std::size_t, std::uint32_t>> SelectedPositions() const;
  void OpenKey(std::uint32_t key);
  void ShowCount(bool flag);
  // Runs job on the worker; its keys replace the list's on this thread.
  void RunInBackground(std::function<std::vector<std::uint32_t>()> job);
  void Finish(std::vector<std::uint32_t> keys);
  void FinishDeleting(const std::vector<std::uint32_t>& keys, bool deleted);

  LogPane kind_;
  std::string key_path_;
  CVeskalDoc& doc_;
  std::vector<ColumnInfo> all_;
  std::vector<ColumnInfo> shown_;
  SortClicks sort_;
  LogTableModel* table_;
  bool registered_ = false;
  std::string count_text_;
  std::string progress_text_;
  std::function<void(const std::string&)> opener_;
  std::function<void(const std::string&)> status_;
  bool busy_ = false;
  bool deleting_ = false;
  bool refill_pending_ = false;
  std::vector<std::uint32_t> pending_keys_;
  std::jthread worker_;
};

class TransmissionListPane : public CListPane {
 public:
  explicit TransmissionListPane(CVeskalDoc& doc, QWidget* parent = nullptr);
};

class ExploreFilesListPane : public CListPane {
 public:
  explicit ExploreFilesListPane(CVeskalDoc& doc, QWidget* parent = nullptr);
};

}  // namespace tovra::viewer
