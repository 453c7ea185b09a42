/*
 * Runs one database thread that takes requests from a queue and does them one at a time. The
 * public calls push a request; Run takes it and Do picks the method that carries it out. A full
 * load reads into new tables and swaps them in at the end, while a poll writes its rows straight
 * into the shown maps. Connection opens a session when one is needed, and a failed load closes it,
 * so that the next request starts with a new one. Notices reach the panes under panes_lock_.
 */
#include "viewer/model/veskal_doc.h"

#include <bit>
#include <algorithm>
#include <exception>
#include <tuple>

#include "gui/message_box_type.h"
#include "receive_db/receive_database.h"
#include "platform/data_sources.h"

namespace tovra::viewer {
namespace {

constexpr const char* kCannotOpen = "Unable to Open Receive Log Database.";
constexpr const char* kCannotDelete =
    "The log entries could not be deleted; they are still in the receive log.";

// The first load's tables are sized from the counts, within these: room
// reserved and never written costs no memory.
constexpr std::int64_t kMaxReservedRows = 16 * 1024 * 1024;
constexpr std::size_t kReservedTextPerRow = 40;

// Only with one of these two statuses does deleting a transmission also take its main file from
// disk; otherwise the row goes and that file stays.
bool IsComplete(std::int32_t status) { return status == 2 || status == 3; }

}  // namespace

// Up to 199 keys are told one by one; from 200 on a single notice with key 0 stands for all of
// them. That one leaves out the files list's bit (29 against 31). An empty list gives no notice.
std::vector<PaneNotice> PollNotices(const std::vector<std::uint32_t>& changed) {
  if (changed.size() >= kPollRowNotices) return {{0, kFullRefreshPanes}};
  std::vector<PaneNotice> notices;
  for (std::uint32_t key : changed) notices.push_back({key, kChangedRowPanes});
  return notices;
}

CVeskalDoc::CVeskalDoc(DocumentHost* host, FileRemover& remover, std::function<std::time_t()> clock)
    : host_(host), remover_(remover), clock_(std::move(clock)) {
  // setenv here, before the database thread runs: the window thread reads
  // the environment too.
  PrepareStationDataSources();
  thread_ = std::thread([this] { Run(); });
}

CVeskalDoc::~CVeskalDoc() {
  // Set before the cancel: a load that the cancel breaks off then finds stop_ true, and LoadFailed
  // returns without a box or a notice to the host.
  stop_ = true;
  cancel_.Cancel();
  queue_.Close();
  thread_.join();
}

bool CVeskalDoc::OnNewDocument() { return RequestReload() == 1; }

int CVeskalDoc::RequestReload() { return queue_.Push(Request(RequestKind::Reload)) ? 1 : 0; }
int CVeskalDoc::RequestPoll() { return queue_.Push(Request(RequestKind::Poll)) ? 1 : 0; }

void CVeskalDoc::RemoveFileEntries(std::vector<LogDeletion> rows, bool notify) {
  if (rows.empty()) return;
  Request r(RequestKind::RemoveFileEntry, 0, false, notify);
  r.rows = std::move(rows);
  // Counted before the push, since the database thread may finish the request and count it down
  // before Push returns. A refused push takes the count back.
  ++deletions_pending_;
  if (!queue_.Push(std::move(r))) --deletions_pending_;
}

void CVeskalDoc::RemoveTransmissions(std::vector<LogDeletion> ids) {
  if (ids.empty()) return;
  Request r(RequestKind::RemoveTransmission);
  r.rows = std::move(ids);
  ++deletions_pending_;
  if (!queue_.Push(std::move(r))) --deletions_pending_;
}

void CVeskalDoc::ClearLog(bool delete_files) {
  // Emptied on the calling thread, so the panes need not wait for the database. DeleteLog clears
  // both maps again after the tables, as a load queued earlier may have filled them in between.
  transmissions_.Clear();
  files_.Clear();
  selected_directory_.clear();
  queue_.Push(Request(RequestKind::ClearLog, 0, delete_files));
}

void CVeskalDoc::SetIgnore(const std::string& guid, std::int32_t value) {
  Request r(RequestKind::SetIgnore);
  r.guid = guid;
  r.value = value;
  queue_.Push(std::move(r));
}

void CVeskalDoc::RemoveSelectiveItem(const std::string& guid) {
  Request r(RequestKind::RemoveSelectiveItem);
  r.guid = guid;
  queue_.Push(std::move(r));
}

void CVeskalDoc::RemoveAllSelectiveItems() { queue_.Push(Request(RequestKind::RemoveAllSelectiveItems)); }

void CVeskalDoc::RegisterPane(unsigned bit, ViewerPane* pane) {
  std::lock_guard hold(panes_lock_);
  // The slot is the bit's position: PANE_FILES (2) goes to slot 1, PANE_SELECTIVE_LIST (16) to
  // slot 4, the last one. Zero, a mix such as 3 or a higher bit is ignored, as it names no slot.
  if (std::has_single_bit(bit) && bit <= PANE_SELECTIVE_LIST) panes_[std::countr_zero(bit)] = pane;
}

void CVeskalDoc::NotifyPanes(std::uint32_t key, unsigned bits) {
  Notify(key, bits, {PANE_TRANSMISSIONS, PANE_TREE, PANE_FILES});
}

void CVeskalDoc::NotifySelectivePanes(std::uint32_t key, unsigned bits) {
  Notify(key, bits, {PANE_SELECTIVE_TREE, PANE_SELECTIVE_LIST});
}

void CVeskalDoc::Notify(std::uint32_t key, unsigned bits, std::initializer_list<unsigned> panes) {
  // Held while posting, so that a pane is not called once its unregistering has returned.
  // PostUpdated therefore must not call RegisterPane or a notify method on this thread: the mutex
  // is not recursive.
  std::lock_guard hold(panes_lock_);
  for (unsigned bit : panes) {
    ViewerPane* pane = panes_[std::countr_zero(bit)];
    if ((bits & bit) && pane) pane->PostUpdated(key);
  }
}

void CVeskalDoc::Run() {
  for (;;) {
    const Request request = queue_.Take();
    if (request.kind == RequestKind::Quit) return;
    try {
      Do(request);
    } catch (const std::exception&) {
      // As a failed load: the maps keep what was read.
    }
    queue_.Done();
  }
}

void CVeskalDoc::Do(const Request& r) {
  switch (r.kind) {
    case RequestKind::Reload:
      ReloadAll();
      break;
    case RequestKind::Poll:
      // After a failed full load a poll is not enough, as its filter starts from poll_mark_ and
      // the maps would lack the older rows. ReloadAll clears the flag once the log has been read
      // whole.
      if (reload_due_)
        ReloadAll();
      else
        PollChanges();
      break;
    case RequestKind::RemoveFileEntry:
      DeleteFileRows(r.rows, r.notify);
      --deletions_pending_;
      break;
    case RequestKind::RemoveTransmission:
      DeleteTransmissions(r.rows);
      --deletions_pending_;
      break;
    case RequestKind::ClearLog:
      DeleteLog(r.flag);
      break;
    case RequestKind::SetIgnore:
    case RequestKind::RemoveSelectiveItem:
    case RequestKind::RemoveAllSelectiveItems:
      RunSelectiveStatement(r);
      break;
    case RequestKind::Quit:
      break;
  }
}

std::time_t CVeskalDoc::Now() const { return clock_ ? clock_() : std::time(nullptr); }

void CVeskalDoc::Progress(int show, long rows) {
  if (host_) host_->PostProgress(show, rows);
}

void CVeskalDoc::Box(const std::string& text, const std::string& caption, unsigned type) {
  if (host_) host_->PostMessageBox(text, caption, type);
}

DbConnection* CVeskalDoc::Connection() {
  // An open session is used again, and cancellable_ keeps the value found when it was opened. Null
  // means that the open failed; callers that tell the operator why take the text from connection_.
  if (connection_.IsOpen()) return &connection_;
  // The station's own SQLite file is read by the SQLite library itself: a
  // million rows through the driver cost several times as long.
  const std::optional<SqliteSource> file = StationSqliteSource(kReceiveDataSource);
  if (!(file ? connection_.OpenSqliteFile(file->file, file->busy_ms) : connection_.Open(kReceiveDataSource)))
    return nullptr;
  // The SQLite driver closes a statement that is cancelled, under the feet
  // of the step running in the other thread; its selects run row by row, so
  // there a load stops between two rows.
  cancellable_ = connection_.DbmsName() != "SQLite";
  return &connection_;
}

CancelSlot* CVeskalDoc::LoadCancel() { return cancellable_ ? &cancel_ : nullptr; }

void CVeskalDoc::LoadFailed(bool open_box) {
  if (stop_) return;
  // Whatever failed, the session may be gone (ended by the server, the link
  // lost); the next load opens a new one.
  connection_.Close();
  // One box per outage: failure_shown_ stays set until LoadSucceeded, so polls that keep failing
  // to open add no more. A failure in mid-read comes with open_box false and shows none here.
  if (open_box && !failure_shown_) {
    failure_shown_ = true;
    Box(kCannotOpen, "", gui::MB_ICONERROR);
  }
  if (log_current_ && host_) host_->PostLogCurrent(false);
  log_current_ = false;
}

void CVeskalDoc::LoadSucceeded() {
  failure_shown_ = false;
  if (!log_current_ && host_) host_->PostLogCurrent(true);
  log_current_ = true;
}

int CVeskalDoc::ReloadAll() {
  int result = LoadLog();
  reload_due_ = result == 0 && !stop_;
  if (result == 1) result = LoadSelectiveItems();
  if (stop_) return result;
  NotifyPanes(0, kFullRefreshPanes);
  if (!stop_) NotifySelectivePanes(0, kFullRefreshPanes);
  return result;
}

int CVeskalDoc::LoadLog() {
  Progress(1, 0);
  // Only a full load reads the settings. The polls after it use the same settings_ with a new
  // time, so that one map does not mix the rows of two filters.
  ReadDisplayFilter(settings_);
  const std::time_t now = Now();
  rows_counted_ = 0;
  // The rows shown stay until the new ones are all read; the new ones are
  // sized after them, the log changing little between two loads. The first
  // load is sized from the tables' counts, so that it does not grow its
  // tables step by step.
  LogRows rows;
  const SqlFilter filter = BuildDisplayFilter(settings_, now);
  for (auto [table, now_shown, name] : {std::tuple{&rows.transmissions, &transmissions_, "Transmissions"},
                                        std::tuple{&rows.files, &files_, "ReceivedFiles"}}) {
    std::size_t count = 0, text = 0;
    {
      // The lock ends with this block, before CountRows asks the database; the panes would
      // otherwise wait for that query.
      auto shown = now_shown->Lock();
      count = shown->size();
      text = shown->text_bytes();
    }
    if (count == 0) {
      DbConnection* db = Connection();
      const std::optional<std::int64_t> counted = db ? CountRows(*db, name, filter) : std::nullopt;
      // A count past what a table can hold is not believed.
      count = counted ? static_cast<std::size_t>(std::min<std::int64_t>(*counted, kMaxReservedRows)) : 0;
      text = count * kReservedTextPerRow;
    }
    // One part in 64 is added for rows that came since the last load: 6400 rows reserve 6500.
    // Below 64 rows the division adds nothing.
    table->reserve(count + count / 64, text + text / 64);
  }
  // ReadLog moves poll_mark_ with the transmissions it reads. When the load fails its rows are
  // dropped, so the mark goes back too; it would otherwise stand for rows that never reached the
  // maps.
  const std::time_t mark = poll_mark_;
  const int result = ReadLog(filter, now - kRecentSeconds, nullptr, &rows);
  if (result == 1) {
    rows.transmissions.Seal();
    rows.files.Seal();
    transmissions_.Replace(std::move(rows.transmissions));
    files_.Replace(std::move(rows.files));
  } else {
    poll_mark_ = mark;
  }
  Progress(0, 0);
  return result;
}

void CVeskalDoc::PollChanges() {
  const std::time_t now = Now();
  const SqlFilter display = BuildDisplayFilter(settings_, now);
  // After the clock is set back the mark would lie in the future, and new rows would fall before
  // it: with mark 1000 and time 900 it becomes 900.
  if (poll_mark_ > now) poll_mark_ = now;
  std::vector<std::uint32_t> changed;
  // The result is not needed: after a failure the rows read so far are already in the maps, and
  // their keys in changed are still announced.
  ReadLog(PollFilter(display, poll_mark_), now - kRecentSeconds, &changed, nullptr);
  if (stop_) return;
  for (const PaneNotice& n : PollNotices(changed)) NotifyPanes(n.key, n.bits);
}

// Transmissions, then their files; a full load (rows given) with progress.
// 1 when everything was read.
int CVeskalDoc::ReadLog(const SqlFilter& filter, std::time_t recent_limit, std::vector<std::uint32_t>* changed,
                        LogRows* rows) {
  DbConnection* db = Connection();
  if (!db) {
    LoadFailed(true);
    return 0;
  }
  // Only a full load counts, and across both tables: 600 transmissions and 500 files give one
  // report, at the 400th file.
  const auto counted = [&] {
    if (rows && ++rows_counted_ % kProgressRows == 0) Progress(1, rows_counted_);
  };
  CTransmissionsSet transmissions(*db, LoadCancel());
  if (!transmissions.Open(filter)) {
    LoadFailed(true);
    return 0;
  }
  bool any = false;
  TransmissionRow t;
  DbFetch f;
  while ((f = transmissions.Next(t)) == DbFetch::Row) {
    any = true;
    poll_mark_ = MovePollMark(poll_mark_, t.rx_stop, recent_limit);
    // Append fills a new table that no pane sees yet; Put changes the shown map at once. If either
    // refuses the row, the read ends as a failure.
    if (rows ? !rows->transmissions.Append(t.trans_id, ViewOfTransmission(t))
             : !transmissions_.Put(t.trans_id, EntryOfTransmission(t))) {
      LoadFailed(false);
      return 0;
    }
    if (changed) changed->push_back(t.trans_id);
    counted();
    if (stop_) return 0;
  }
  transmissions.Close();
  if (f == DbFetch::Error) {
    LoadFailed(false);
    return 0;
  }
  // Without a transmission the files are not read.
  if (!any) {
    // An empty result is a success: a full load then swaps in two empty tables, and a poll leaves
    // the maps as they are.
    LoadSucceeded();
    return 1;
  }
  CReceivedFilesSet files(*db, LoadCancel(), FileColumns::Shown);
  if (!files.Open(filter)) {
    LoadFailed(true);
    return 0;
  }
  FileRow row;
  while ((f = files.Next(row)) == DbFetch::Row) {
    if (rows ? !rows->files.Append(row.auto_index, ViewOfFile(row)) : !files_.Put(row.auto_index, EntryOfFile(row))) {
      LoadFailed(false);
      return 0;
    }
    if (changed) changed->push_back(row.auto_index);
    counted();
    if (stop_) return 0;
  }
  files.Close();
  if (f != DbFetch::End) {
    LoadFailed(false);
    return 0;
  }
  LoadSucceeded();
  return 1;
}

int CVeskalDoc::LoadSelectiveItems() {
  SelectiveMap::Map rows;
  const int result = ReadSelectiveItems(rows);
  if (result == 1) selective_.Replace(std::move(rows));
  Progress(0, 0);
  return result;
}

int CVeskalDoc::ReadSelectiveItems(SelectiveMap::Map& rows) {
  DbConnection* db = Connection();
  if (!db) {
    LoadFailed(true);
    return 0;
  }
  CSelectiveReceptionSet set(*db, LoadCancel());
  if (!set.Open(SqlFilter{})) {
    LoadFailed(true);
    return 0;
  }
  SelectiveRow row;
  DbFetch f = DbFetch::End;
  long count = 0;
  while (!stop_ && (f = set.Next(row)) == DbFetch::Row) {
    SelectiveItem item;
    if (!ItemOfSelectiveRow(row, item)) continue;
    // The key is a copy, since moving item.guid itself into the key could leave the stored item
    // without it. When a GUID comes twice, the later row stays.
    std::string guid = item.guid;
    rows.insert_or_assign(std::move(guid), std::move(item));
    if (++count % kProgressRows == 0) Progress(1, count);
  }
  if (stop_) return 0;
  if (f != DbFetch::Error) return 1;
  // Taken first, as closing the set and then the connection may lose the text.
  const std::string error = set.ErrorText();
  set.Close();
  LoadFailed(false);
  Box("Error reading the Selective Reception table: " + error, "Error", gui::MB_SYSTEMMODAL | gui::MB_ICONERROR);
  return 0;
}

bool CVeskalDoc::RunWithId(const char* sql, std::uint32_t id) {
  DbStatement st = connection_.Prepare(sql);
  st.BindInt(1, StoredTransId(id));
  return st.Execute();
}

bool CVeskalDoc::EndDeletion(DbConnection* db, bool ok) {
  if (db && ok && db->Commit()) return true;
  // Read before Rollback, which may replace it. Without a session db is null, and connection_
  // tells why.
  const std::string error = db ? db->ErrorText() : connection_.ErrorText();
  if (db) db->Rollback();
  // As after a failed load: the next statement opens a new session.
  connection_.Close();
  Box(kCannotDelete + (error.empty() ? std::string() : "\n\n" + error), "", gui::MB_OK | gui::MB_ICONERROR);
  return false;
}

void CVeskalDoc::Removed(unsigned pane, const std::vector<std::uint32_t>& keys, bool deleted) {
  std::lock_guard hold(panes_lock_);
  if (ViewerPane* to = panes_[std::countr_zero(pane)]) to->PostRemoved(keys, deleted);
}

void CVeskalDoc::DeleteFileRows(const std::vector<LogDeletion>& rows, bool notify) {
  DbConnection* db = Connection();
  bool ok = db && db->Begin();
  std::vector<std::string> paths;
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    // Made without a cancel slot, unlike the sets of a load, so that closing the document does not
    // break off a deletion under way.
    CReceivedFilesSet set(*db);
    ok = set.OpenWhere("AutoIndex", rows[i].key);
    FileRow row;
    DbFetch f = DbFetch::Error;
    while (ok && (f = set.Next(row)) == DbFetch::Row)
      if (rows[i].with_files) paths.push_back(row.file_path);
    set.Close();
    // Only a read that reached End lets the delete go ahead, so no path is missed. With keys 5 and
    // 6, a failure at 6 rolls back 5 as well, and both files stay on disk.
    ok = ok && f == DbFetch::End && RunWithId("DELETE FROM ReceivedFiles WHERE AutoIndex = ?", rows[i].key);
  }
  if (!EndDeletion(db, ok)) {
    Removed(PANE_FILES, {}, false);
    return;
  }
  // Only once the rows are gone for good: a rolled back deletion keeps its files.
  for (const std::string& path : paths) remover_.Remove(path);
  std::vector<std::uint32_t> keys;
  keys.reserve(rows.size());
  for (const LogDeletion& r : rows) {
    files_.Remove(r.key);
    keys.push_back(r.key);
    if (notify) NotifyPanes(r.key, PANE_FILES);
  }
  Removed(PANE_FILES, keys, true);
}

bool CVeskalDoc::DeleteTransmissionRows(DbConnection& db, const LogDeletion& id, std::vector<std::string>& paths,
                                        std::vector<std::uint32_t>& file_keys) {
  CTransmissionsSet transmissions(db);
  bool read = transmissions.OpenWhere("TransID", id.key);
  TransmissionRow t;
  DbFetch f = DbFetch::Error;
  while (read && (f = transmissions.Next(t)) == DbFetch::Row)
    if (id.with_files && IsComplete(t.status)) paths.push_back(t.main_file_path);
  transmissions.Close();
  if (!RunWithId("DELETE FROM Transmissions WHERE TransID = ?", id.key)) return false;

  CReceivedFilesSet files(db);
  // The rows are collected and the set is closed before the first delete, so that this select is
  // no longer open while its rows go.
  std::vector<FileRow> rows;
  read = files.OpenWhere("TransID", id.key);
  FileRow row;
  while (read && (f = files.Next(row)) == DbFetch::Row) rows.push_back(row);
  files.Close();
  // When the rows cannot be read to the end, one statement deletes them by TransID. Their paths
  // and keys are not passed on then, so their files stay on disk.
  if (!read || f != DbFetch::End) return RunWithId("DELETE FROM ReceivedFiles WHERE TransID = ?", id.key);
  for (const FileRow& r : rows) {
    if (id.with_files) paths.push_back(r.file_path);
    if (!RunWithId("DELETE FROM ReceivedFiles WHERE AutoIndex = ?", r.auto_index)) return false;
    file_keys.push_back(r.auto_index);
  }
  return true;
}

void CVeskalDoc::DeleteTransmissions(const std::vector<LogDeletion>& ids) {
  DbConnection* db = Connection();
  bool ok = db && db->Begin();
  std::vector<std::string> paths;
  std::vector<std::uint32_t> file_keys;
  for (std::size_t i = 0; ok && i < ids.size(); ++i) ok = DeleteTransmissionRows(*db, ids[i], paths, file_keys);
  if (!EndDeletion(db, ok)) {
    Removed(PANE_TRANSMISSIONS, {}, false);
    return;
  }
  for (const std::string& path : paths) remover_.Remove(path);
  for (std::uint32_t key : file_keys) files_.Remove(key);
  std::vector<std::uint32_t> keys;
  for (const LogDeletion& id : ids) {
    transmissions_.Remove(id.key);
    keys.push_back(id.key);
    NotifyPanes(id.key, PANE_TRANSMISSIONS);
  }
  NotifyPanes(0, PANE_TREE);
  Removed(PANE_TRANSMISSIONS, keys, true);
}

void CVeskalDoc::DeleteLog(bool delete_files) {
  if (DbConnection* db = Connection()) {
    if (delete_files) {
      CTransmissionsSet transmissions(*db);
      TransmissionRow t;
      DbFetch f = DbFetch::Error;
      // The paths are taken from these rows, so they have to be read, and the files removed,
      // before the tables are emptied below.
      if (transmissions.Open(SqlFilter{}))
        while ((f = transmissions.Next(t)) == DbFetch::Row)
          if (IsComplete(t.status)) remover_.Remove(t.main_file_path);
      transmissions.Close();
      if (f == DbFetch::End) {
        CReceivedFilesSet files(*db);
        FileRow row;
        if (files.Open(SqlFilter{}))
          while (files.Next(row) == DbFetch::Row) remover_.Remove(row.file_path);
      }
    }
    if (db->Execute("DELETE FROM Transmissions")) db->Execute("DELETE FROM ReceivedFiles");
  }
  transmissions_.Clear();
  files_.Clear();
  NotifyPanes(0, kFullRefreshPanes);
}

void CVeskalDoc::RunSelectiveStatement(const Request& r) {
  // The connection a failed load closed is opened again.
  if (!Connection()) {
    Box(connection_.ErrorText(), "", gui::MB_OK);
    return;
  }
  bool ok = true;
  std::string error;
  if (r.kind == RequestKind::RemoveAllSelectiveItems) {
    ok = connection_.Execute("DELETE FROM SelectiveReception");
    if (!ok) error = connection_.ErrorText();
  } else {
    const bool set = r.kind == RequestKind::SetIgnore;
    DbStatement st = connection_.Prepare(set ? "UPDATE SelectiveReception SET Ignore = ? WHERE GUID = ?"
                                             : "DELETE FROM SelectiveReception WHERE GUID = ?");
    int index = 1;
    if (set) st.BindInt(index++, r.value);
    st.BindText(index, r.guid);
    ok = st.Execute();
    if (!ok) error = st.ErrorText();
  }
  if (ok) return;
  // As after a failed load: the next statement opens a new session.
  connection_.Close();
  Box(error, "", gui::MB_OK);
}

}  // namespace tovra::viewer
