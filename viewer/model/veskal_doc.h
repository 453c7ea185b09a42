// The viewer's document: the three row maps the panes show, and the database
// thread that fills them from "TovraReceive" and carries out the operator's
// changes.
//
//   CVeskalDoc doc(&frame);
//   doc.RegisterPane(PANE_FILES, &files_pane);
//   doc.OnNewDocument();                  // the first full reload follows
//   doc.RemoveFileEntry(key, true, true); // gone from the map now, from the database soon
//
// - The database thread owns the connection; nothing else touches it. Loads,
//   polls and changes are queued to it (request_queue.h), so the
//   user-interface thread never waits for the database: a change to a map is
//   made at once, the database work follows in the order asked.
// - Each map has its own lock (locked_map.h); the panes hold it while they
//   read and never wait for anything else under it.
// - A load that cannot read the database closes the connection, so that the
//   next one opens a new session (the server may have ended the old one);
//   the maps keep what they held, a full reload replacing them only once it
//   has read everything. One box stands for a whole outage, and the host is
//   told while the log is not current.
// - Destruction stops a running load after its current row, cancels a
//   running statement (where the driver allows it from another thread), lets the queued changes finish and joins the thread
//   before anything it uses is freed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db.h"
#include "viewer/model/display_filter.h"
#include "viewer/model/document_host.h"
#include "viewer/model/locked_map.h"
#include "viewer/model/log_table.h"
#include "viewer/model/log_entry.h"
#include "viewer/model/record_sets.h"
#include "viewer/model/request_queue.h"

namespace tovra::viewer {

// Pane bits.
inline constexpr unsigned PANE_TRANSMISSIONS = 1;
inline constexpr unsigned PANE_FILES = 2;
inline constexpr unsigned PANE_TREE = 4;
inline constexpr unsigned PANE_SELECTIVE_TREE = 8;
inline constexpr unsigned PANE_SELECTIVE_LIST = 16;
inline constexpr unsigned kFullRefreshPanes = 29;  // every pane but the files list
inline constexpr unsigned kChangedRowPanes = 31;

// From this many changed rows on, a poll announces one full refresh.
inline constexpr std::size_t kPollRowNotices = 200;
// Progress is reported once per this many rows.
inline constexpr long kProgressRows = 1000;

struct PaneNotice {
  std::uint32_t key;
  unsigned bits;
  bool operator==(const PaneNotice&) const = default;
};
// What a poll tells the log panes about the keys it read, in their order.
std::vector<PaneNotice> PollNotices(const std::vector<std::uint32_t>& changed);

using FilesMap = LogMap;
using TransmissionsMap = LogMap;
using SelectiveMap = LockedMap<std::string, SelectiveItem>;

class CVeskalDoc {
 public:
  // host and remover are not owned and outlive the document (null host: no
  // progress, no boxes); clock answers the current time.
  explicit CVeskalDoc(DocumentHost* host = nullptr, FileRemover& remover = SystemFileRemover(),
                      std::function<std::time_t()> clock = {});
  ~CVeskalDoc();
  CVeskalDoc(const CVeskalDoc&) = delete;
  CVeskalDoc& operator=(const CVeskalDoc&) = delete;

  // Queues the first full reload.
  bool OnNewDocument();
  // The document is never saved; closing never asks.
  bool SaveModified() { return true; }

  // 1 when queued, 0 once the document is closing.
  int RequestReload();
  int RequestPoll();

  // The operator's deletions of log rows: all of one call in one
  // transaction on the database thread, the files after it has committed.
  // The rows leave the maps only then; a deletion that fails is rolled back
  // and told in a box, and its rows stay. The files pane (the transmissions
  // pane) is told the outcome with PostRemoved; notify tells the files pane
  // of each deleted key besides.
  void RemoveFileEntries(std::vector<LogDeletion> rows, bool notify = false);
  void RemoveFileEntry(std::uint32_t key, bool delete_file, bool notify) {
    RemoveFileEntries({{key, delete_file}}, notify);
  }
  void RemoveTransmissions(std::vector<LogDeletion> ids);
  void RemoveTransmission(std::uint32_t trans_id, bool delete_files) { RemoveTransmissions({{trans_id, delete_files}}); }
  // A deletion asked for has not ended yet (Exit waits for it).
  bool DeletionPending() const { return deletions_pending_ > 0; }
  // The other changes: the maps change now, the database later.
  void ClearLog(bool delete_files);
  void SetIgnore(const std::string& guid, std::int32_t value);
  void RemoveSelectiveItem(const std::string& guid);
  // Callers queue RequestReload after it.
  void RemoveAllSelectiveItems();

  // A pane registers itself once; null unregisters, and once that returns
  // no notice reaches the pane any more. Notices go to the panes of the bits
  // given that are registered.
  void RegisterPane(unsigned bit, ViewerPane* pane);
  void NotifyPanes(std::uint32_t key, unsigned bits);
  void NotifySelectivePanes(std::uint32_t key, unsigned bits);

  // Waits until the database thread has done everything queued so far.
  void WaitUntilIdle() { queue_.WaitIdle(); }

  FilesMap& files() { return files_; }
  TransmissionsMap& transmissions() { return transmissions_; }
  SelectiveMap& selective() { return selective_; }

  // The folder chosen in the Received Files tree (user-interface thread only).
  const std::string& selected_directory() const { return selected_directory_; }
  void set_selected_directory(std::string directory) { selected_directory_ = std::move(directory); }

 private:
  // Posts key to each of these panes whose bit is in bits.
  void Notify(std::uint32_t key, unsigned bits, std::initializer_list<unsigned> panes);
  // The database thread and what only it uses.
  void Run();
  void Do(const Request& request);
  int ReloadAll();
  void PollChanges();
  int LoadLog();
  // Into the maps (a poll, with changed) or into the new rows given.
  struct LogRows {
    LogTable transmissions;
    LogTable files;
  };
  int ReadLog(const SqlFilter& filter, std::time_t recent_limit, std::vector<std::uint32_t>* changed,
              LogRows* rows);
  int LoadSelectiveItems();
  int ReadSelectiveItems(SelectiveMap::Map& rows);
  // A load that could not read: the open-failure box once an outage.
  void LoadFailed(bool open_box);
  void LoadSucceeded();
  void DeleteFileRows(const std::vector<LogDeletion>& rows, bool notify);
  void DeleteTransmissions(const std::vector<LogDeletion>& ids);
  // One transmission's rows inside the deletion's transaction: false when a
  // statement failed; the files to delete once it commits are added to paths.
  bool DeleteTransmissionRows(DbConnection& db, const LogDeletion& id, std::vector<std::string>& paths,
                              std::vector<std::uint32_t>& file_keys);
  // Ends a deletion's transaction: committed, or rolled back and told.
  bool EndDeletion(DbConnection* db, bool ok);
  void Removed(unsigned pane, const std::vector<std::uint32_t>& keys, bool deleted);
  void DeleteLog(bool delete_files);
  void RunSelectiveStatement(const Request& request);
  DbConnection* Connection();
  CancelSlot* LoadCancel();
  bool RunWithId(const char* sql, std::uint32_t id);
  std::atomic<int> deletions_pending_{0};
  void Progress(int show, long rows);
  void Box(const std::string& text, const std::string& caption, unsigned type);
  std::time_t Now() const;

  DocumentHost* host_;
  FileRemover& remover_;
  std::function<std::time_t()> clock_;
  std::mutex panes_lock_;
  std::array<ViewerPane*, 5> panes_{};
  std::string selected_directory_;
  FilesMap files_;
  TransmissionsMap transmissions_;
  SelectiveMap selective_;
  DbConnection connection_;
  bool cancellable_ = false;  // the driver cancels a statement from another thread
  DisplayFilterSettings settings_;
  std::time_t poll_mark_ = 0;
  long rows_counted_ = 0;
  bool failure_shown_ = false;  // the open-failure box of this outage is out
  bool log_current_ = true;
  bool reload_due_ = false;     // a full reload failed; the next poll makes it good
  std::atomic<bool> stop_{false};
  CancelSlot cancel_;
  // Made before the thread, so that no request is ever lost.
  RequestQueue queue_;
  std::thread thread_;
};

}  // namespace tovra::viewer
