#include "viewer/model/veskal_doc.h"

#include <bit>
#include <exception>

#include "gui/message_box_type.h"
#include "receive_db/receive_database.h"
#include "platform/data_sources.h"

namespace tovra::viewer {
namespace {

constexpr const char* kCannotOpen = "Unable to Open Receive Log Database.";

bool IsComplete(std::int32_t status) { return status == 2 || status == 3; }

}  // namespace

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
  stop_ = true;
  cancel_.Cancel();
  queue_.Close();
  thread_.join();
}

bool CVeskalDoc::OnNewDocument() { return RequestReload() == 1; }

int CVeskalDoc::RequestReload() { return queue_.Push(Request(RequestKind::Reload)) ? 1 : 0; }
int CVeskalDoc::RequestPoll() { return queue_.Push(Request(RequestKind::Poll)) ? 1 : 0; }

void CVeskalDoc::RemoveFileEntry(std::uint32_t key, bool delete_file, bool notify) {
  files_.Remove(key);
  queue_.Push(Request(RequestKind::RemoveFileEntry, key, delete_file, notify));
}

void CVeskalDoc::RemoveTransmission(std::uint32_t trans_id, bool delete_files) {
  transmissions_.Remove(trans_id);
  queue_.Push(Request(RequestKind::RemoveTransmission, trans_id, delete_files));
}

void CVeskalDoc::ClearLog(bool delete_files) {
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
  if (std::has_single_bit(bit) && bit <= PANE_SELECTIVE_LIST) panes_[std::countr_zero(bit)] = pane;
}

void CVeskalDoc::NotifyPanes(std::uint32_t key, unsigned bits) {
  Notify(key, bits, {PANE_TRANSMISSIONS, PANE_TREE, PANE_FILES});
}

void CVeskalDoc::NotifySelectivePanes(std::uint32_t key, unsigned bits) {
  Notify(key, bits, {PANE_SELECTIVE_TREE, PANE_SELECTIVE_LIST});
}

void CVeskalDoc::Notify(std::uint32_t key, unsigned bits, std::initializer_list<unsigned> panes) {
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
      if (reload_due_)
        ReloadAll();
      else
        PollChanges();
      break;
    case RequestKind::RemoveFileEntry:
      DeleteFileRow(r.key, r.flag, r.notify);
      break;
    case RequestKind::RemoveTransmission:
      DeleteTransmission(r.key, r.flag);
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
  ReadDisplayFilter(settings_);
  const std::time_t now = Now();
  rows_counted_ = 0;
  // The rows shown stay until the new ones are all read; the new ones are
  // sized after them, the log changing little between two loads.
  LogRows rows;
  for (auto [table, now_shown] : {std::pair{&rows.transmissions, &transmissions_}, std::pair{&rows.files, &files_}}) {
    auto shown = now_shown->Lock();
    table->reserve(shown->size() + shown->size() / 64, shown->text_bytes() + shown->text_bytes() / 64);
  }
  const std::time_t mark = poll_mark_;
  const int result = ReadLog(BuildDisplayFilter(settings_, now), now - kRecentSeconds, nullptr, &rows);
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
  if (poll_mark_ > now) poll_mark_ = now;
  std::vector<std::uint32_t> changed;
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
    std::string guid = item.guid;
    rows.insert_or_assign(std::move(guid), std::move(item));
    if (++count % kProgressRows == 0) Progress(1, count);
  }
  if (stop_) return 0;
  if (f != DbFetch::Error) return 1;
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

void CVeskalDoc::DeleteFileRow(std::uint32_t key, bool delete_file, bool notify) {
  if (DbConnection* db = Connection()) {
    CReceivedFilesSet set(*db);
    if (set.OpenWhere("AutoIndex", key)) {
      FileRow row;
      DbFetch f;
      while ((f = set.Next(row)) == DbFetch::Row)
        if (delete_file) remover_.Remove(row.file_path);
      set.Close();
      if (f == DbFetch::End) RunWithId("DELETE FROM ReceivedFiles WHERE AutoIndex = ?", key);
    }
  }
  // A reload that ran meanwhile may have put the row back, and the files
  // list may show it again: then it is told, whatever the caller asked.
  const bool put_back = files_.Remove(key);
  if (notify || put_back) NotifyPanes(key, PANE_FILES);
}

void CVeskalDoc::DeleteTransmission(std::uint32_t trans_id, bool delete_files) {
  if (DbConnection* db = Connection()) {
    CTransmissionsSet transmissions(*db);
    bool read = transmissions.OpenWhere("TransID", trans_id);
    TransmissionRow t;
    DbFetch f = DbFetch::Error;
    while (read && (f = transmissions.Next(t)) == DbFetch::Row)
      if (delete_files && IsComplete(t.status)) remover_.Remove(t.main_file_path);
    transmissions.Close();
    RunWithId("DELETE FROM Transmissions WHERE TransID = ?", trans_id);

    CReceivedFilesSet files(*db);
    std::vector<FileRow> rows;
    read = files.OpenWhere("TransID", trans_id);
    FileRow row;
    while (read && (f = files.Next(row)) == DbFetch::Row) rows.push_back(row);
    files.Close();
    if (read && f == DbFetch::End) {
      for (const FileRow& r : rows) {
        files_.Remove(r.auto_index);
        if (delete_files) remover_.Remove(r.file_path);
        RunWithId("DELETE FROM ReceivedFiles WHERE AutoIndex = ?", r.auto_index);
      }
    } else {
      RunWithId("DELETE FROM ReceivedFiles WHERE TransID = ?", trans_id);
    }
  }
  transmissions_.Remove(trans_id);
  NotifyPanes(trans_id, PANE_TRANSMISSIONS);
  NotifyPanes(0, PANE_TREE);
}

void CVeskalDoc::DeleteLog(bool delete_files) {
  if (DbConnection* db = Connection()) {
    if (delete_files) {
      CTransmissionsSet transmissions(*db);
      TransmissionRow t;
      DbFetch f = DbFetch::Error;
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
