/*
 * Records received transmissions, files and announcements in the database, and answers queries and
 * deletions on them. A new row goes through Take, which first moves older rows from the journal
 * into the database, then writes the new one; if either step fails, the row joins the end of the
 * journal, so the order holds. Between BeginRecords and EndRecords rows are also gathered in
 * memory, and one transaction decides for them all. The failing step leaves its cause in reason_,
 * which the journal's log lines quote. One lock guards the journal across all objects of the
 * process.
 */
#include "outside/reception_log/reception_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/home.h"
#include "platform/unique_fd.h"
#include "platform/whole_io.h"
#include "plugin/module.h"
#include "plugin/outside_component.h"
#include "script/builtins/script_time.h"
#include "values/data_value.h"

namespace tovra {
namespace {

std::string Text(const char* text) { return text ? text : ""; }

// An element of an id array: an int from 0 to 0xFFFFFFFF.
bool IdAt(const DataValue& ids, int index, std::uint32_t& out) {
  DataValue element;
  std::int64_t id = 0;
  // The range is checked on the 64-bit value before the cast; otherwise 0x100000001 would pass as
  // id 1 and name another transmission.
  if (!ids.GetValueAt(index, element) || !element.RetrieveValue(id) || id < 0 || id > 0xFFFFFFFF) return false;
  out = static_cast<std::uint32_t>(id);
  return true;
}

}  // namespace

// The reference to the log is held for the object's life and released in the destructor, which
// allows for a null one. The module's object count goes up here and down there.
ReceptionLog::ReceptionLog() : log_(CreateOutsideComponent<IDiagnosticLog>(CLSID_DiagnosticLog)) {
  ModuleObjectCreated();
}

ReceptionLog::~ReceptionLog() {
  if (log_) log_->Release();
  ModuleObjectDestroyed();
}

int ReceptionLog::QueryInterface(const zqID& iid, void** out) {
  if (!out) return REP_E_POINTER;
  // Each interface is a different base with its own pointer, so the cast must name the base asked
  // for. ISupport shares the IReceptionRecorder pointer, which gives the object one fixed
  // identity.
  if (iid == ISupport::IID || iid == IReceptionRecorder::IID) {
    *out = static_cast<IReceptionRecorder*>(this);
  } else if (iid == IReceptionLog::IID) {
    *out = static_cast<IReceptionLog*>(this);
  } else if (iid == IReceptionBatch::IID) {
    *out = static_cast<IReceptionBatch*>(this);
  } else {
    *out = nullptr;
    return REP_E_NOINTERFACE;
  }
  AddRef();
  return REP_OK;
}

int ReceptionLog::AddRef() { return refs_.fetch_add(1) + 1; }

int ReceptionLog::Release() {
  // The count comes from the atomic step itself, so just one caller sees 0 and deletes. The result
  // is a local because no member may be read after the delete.
  const int left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

int ReceptionLog::RecordTransmission(std::uint32_t transmission_id, int status, const char* publication_name,
                                     const char* main_file, std::uint32_t tx_start, std::uint32_t rx_start,
                                     std::uint32_t rx_stop) {
  PendingRow row;
  row.kind = PendingRow::kTransmission;
  row.transmission_id = transmission_id;
  row.status = status;
  row.name = Text(publication_name);
  row.main_file = Text(main_file);
  row.tx_start = tx_start;
  row.rx_start = rx_start;
  row.rx_stop = rx_stop;
  return Take(row);
}

int ReceptionLog::RecordFile(std::uint32_t transmission_id, int status, const char* path, int,
                             std::uint32_t rx_start, std::uint32_t rx_stop) {
  // The path is half of the row's key in ReceivedFiles, so a null one is refused, whereas a
  // transmission's missing name is stored as empty text.
  if (!path) return -1;
  PendingRow row;
  row.kind = PendingRow::kFile;
  row.transmission_id = transmission_id;
  row.status = status;
  row.name = path;
  row.rx_start = rx_start;
  row.rx_stop = rx_stop;
  return Take(row);
}

int ReceptionLog::RecordAnnouncement(const void* guid16, int) {
  if (!guid16) return -1;
  PendingRow row;
  row.kind = PendingRow::kAnnouncement;
  // The length is given because the id is binary and may hold zero bytes. The caller's buffer must
  // hold sizeof(zqID) bytes.
  row.name.assign(static_cast<const char*>(guid16), sizeof(zqID));
  return Take(row);
}

// Puts one row into the database, or returns false with the cause in reason_. It starts no
// transaction of its own: WritePending and BeginRecords open one around it where several rows
// belong together.
bool ReceptionLog::Write(const PendingRow& row) {
  DbConnection* db = database_.Get();
  if (!db) {
    reason_ = database_.ErrorText();
    return false;
  }
  const auto failed = [this](const DbStatement& st) {
    reason_ = st.ErrorText();
    return false;
  };
  switch (row.kind) {
    case PendingRow::kTransmission: {
      DbStatement update = db->Prepare(
          "UPDATE Transmissions SET Status = ?, Name = ?, MainFilePath = ?, TxStart = ?, RxStart = ?, RxStop = ? "
          "WHERE TransID = ?");
      DbStatement insert = db->Prepare(
          "INSERT INTO Transmissions (Status, Name, MainFilePath, TxStart, RxStart, RxStop, TransID) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)");
      // TransID comes last in both statements, as the UPDATE's WHERE value and the INSERT's last
      // column, so the same seven bindings fit both.
      for (DbStatement* st : {&update, &insert}) {
        st->BindInt(1, row.status);
        st->BindText(2, row.name);
        st->BindText(3, row.main_file);
        st->BindTime(4, row.tx_start);
        st->BindTime(5, row.rx_start);
        st->BindTime(6, row.rx_stop);
        st->BindInt(7, StoredTransId(row.transmission_id));
      }
      if (!update.Execute()) return failed(update);
      // An update that changed a row is enough. With none changed the row is inserted, so
      // recording the same transmission again replaces its values rather than adding a second row.
      return update.RowCount() > 0 || insert.Execute() || failed(insert);
    }
    case PendingRow::kFile: {
      std::optional<DbStatement> own_update, own_insert;
      // In a batch the two statements live in members and are prepared once for all its files;
      // EndRecords drops them. Outside a batch they are locals that end with this call.
      std::optional<DbStatement>& update_slot = in_batch_ ? file_update_ : own_update;
      std::optional<DbStatement>& insert_slot = in_batch_ ? file_insert_ : own_insert;
      if (!update_slot) {
        update_slot.emplace(db->Prepare(
            "UPDATE ReceivedFiles SET Status = ?, RxStart = ?, RxStop = ? WHERE TransID = ? AND FilePath = ?"));
      }
      if (!insert_slot) {
        insert_slot.emplace(db->Prepare(
            "INSERT INTO ReceivedFiles (Status, RxStart, RxStop, TransID, FilePath) VALUES (?, ?, ?, ?, ?)"));
      }
      const auto bind = [&row](DbStatement& st) {
        st.BindInt(1, row.status);
        st.BindTime(2, row.rx_start);
        st.BindTime(3, row.rx_stop);
        st.BindInt(4, StoredTransId(row.transmission_id));
        st.BindText(5, row.name);
      };
      // The insert is bound only for a row that is not there yet.
      DbStatement& update = *update_slot;
      bind(update);
      if (!update.Execute()) return failed(update);
      if (update.RowCount() > 0) return true;
      DbStatement& insert = *insert_slot;
      bind(insert);
      return insert.Execute() || failed(insert);
    }
    case PendingRow::kAnnouncement: {
      zqID guid;
      std::memcpy(&guid, row.name.data(), std::min(row.name.size(), sizeof guid));
      char text[kzqIDTextSize];
      zqIDToTextBuffer(guid, text, sizeof text);
      // Other writers of the table may spell the id in capitals.
      DbStatement st = db->Prepare(
          "UPDATE SelectiveReception SET RecvCount = COALESCE(RecvCount, 0) + 1 WHERE lower(GUID) = ?");
      // An id without a row in the table changes nothing and still counts as written, so it does
      // not go to the journal. A null count becomes 1.
      st.BindText(1, text);
      return st.Execute() || failed(st);
    }
  }
  return false;
}

// Outside a batch the result is 0 for a row in the database, 1 for one waiting in the journal and
// -1 for one lost. Inside a batch it is 0 whatever happens, and EndRecords gives the outcome.
int ReceptionLog::Take(const PendingRow& row) {
  if (in_batch_) {
    // Kept even when the write succeeds: if the commit fails later, the rollback takes the row out
    // of the database and this copy is what reaches the journal.
    batch_rows_.push_back(row);
    // After a failed statement the batch will not be committed: the rest
    // wait without another wait on the database.
    if (!batch_failed_ && !Write(row)) batch_failed_ = true;
    return 0;
  }
  // The order matters: while older rows still wait, the new row is not tried, since writing it
  // first would let an older state overwrite it later.
  if (WritePending() && Write(row)) return 0;
  return Keep({row}) ? 1 : -1;
}

namespace {

// The journal is the home's, shared by every object of the process.
std::mutex journal_lock;
// Set while this process knows of waiting rows, so that their start is said once.
bool rows_waiting = false;
constexpr std::size_t kMaxJournalBytes = 64u << 20;

bool ReadJournal(std::string& text) {
  text.clear();
  const UniqueFd fd(::open(PendingJournalPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // No journal is the usual case and reads as empty text; any other failure to open is an error.
  // O_NOFOLLOW makes a symbolic link at that path such a failure.
  if (fd.get() < 0) return errno == ENOENT;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::size_t>(std::min<off_t>(st.st_size, kMaxJournalBytes));
  text.resize(size);
  return ReadWhole(fd.get(), reinterpret_cast<std::uint8_t*>(text.data()), size, 0);
}

}  // namespace

// Moves the journal's rows into the database; true means that none wait any longer. The lock is
// held from the reading to the unlink, because a row that another object appended in between would
// be deleted unread.
bool ReceptionLog::WritePending() {
  std::lock_guard lock(journal_lock);
  std::string text;
  if (!ReadJournal(text)) {
    reason_ = std::string("the pending journal cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (text.empty()) return true;
  std::size_t skipped = 0;
  const std::vector<PendingRow> rows = ParsePendingRows(text, &skipped);
  DbConnection* db = database_.Get();
  if (!db) {
    reason_ = database_.ErrorText();
    return false;
  }
  // One transaction for all rows, so a failure in the middle leaves the database as it was and the
  // journal whole for the next try. Without it, announcements before the failing row would be
  // counted again.
  if (!db->Begin()) {
    reason_ = db->ErrorText();
    return false;
  }
  for (const PendingRow& row : rows) {
    if (!Write(row)) {
      db->Rollback();
      return false;
    }
  }
  if (!db->Commit()) {
    reason_ = db->ErrorText();
    db->Rollback();
    return false;
  }
  // Gone at once after the commit: the rows are in the database now.
  if (::unlink(PendingJournalPath().c_str()) != 0 && errno != ENOENT) {
    Log("Receive log: %zu waiting rows written, but %s stays: %s; they will be written again",
        rows.size(), PendingJournalPath().c_str(), std::strerror(errno));
    // False although the commit succeeded: the journal still holds these rows, so a new row has to
    // queue behind them.
    return false;
  }
  rows_waiting = false;
  Log("Receive log: %zu waiting rows written from %s%s", rows.size(), PendingJournalPath().c_str(),
      skipped ? " (lines that were no row were left out)" : "");
  return true;
}

// Appends rows to the journal as one block and reports them kept only after fsync. The caller must
// have set reason_, which the log lines give as the database's cause.
bool ReceptionLog::Keep(const std::vector<PendingRow>& rows) {
  std::lock_guard lock(journal_lock);
  std::string text;
  for (const PendingRow& row : rows) text += PendingLine(row);
  const std::string path = PendingJournalPath();
  ::mkdir(HomeSubdir("log").c_str(), 0755);
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat st {};
  // The size from fstat is both the place to write and the base of the limit. With 100 bytes left
  // below kMaxJournalBytes, a block of 100 is taken and one of 101 is refused whole.
  const bool kept = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 &&
                    static_cast<std::uint64_t>(st.st_size) + text.size() <= kMaxJournalBytes &&
                    WriteWhole(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               static_cast<std::uint64_t>(st.st_size)) && ::fsync(fd.get()) == 0;
  if (!kept) {
    const std::string why = fd.get() < 0 ? std::strerror(errno) : "it is full or cannot be written";
    Log("Receive log: %zu rows lost: the database did not take them (%s) and %s cannot keep them (%s)", rows.size(),
        reason_.c_str(), path.c_str(), why.c_str());
    // A row cut short is left out at the next reading.
    if (fd.get() >= 0) ::ftruncate(fd.get(), st.st_size);
    return false;
  }
  // Said for the first row only; WritePending clears the flag once the journal is emptied, so a
  // later failure is reported anew.
  if (!rows_waiting) {
    rows_waiting = true;
    Log("Receive log: rows wait in %s: the database did not take them: %s", path.c_str(), reason_.c_str());
  }
  return true;
}

// Opens a batch. The result is 0 even if the database refuses, since the rows are then gathered
// for the journal. A second call inside a batch does nothing, so calls do not nest: the first
// EndRecords closes it.
int ReceptionLog::BeginRecords() {
  if (in_batch_) return 0;
  in_batch_ = true;
  batch_rows_.clear();
  // Older rows go first, in a transaction that has ended before the batch begins its own. If they
  // cannot be written, the batch leaves the database alone.
  batch_failed_ = !WritePending();
  DbConnection* db = batch_failed_ ? nullptr : database_.Get();
  batch_began_ = db && db->Begin();
  if (!batch_began_ && !batch_failed_) {
    reason_ = db ? db->ErrorText() : database_.ErrorText();
    batch_failed_ = true;
  }
  return 0;
}

// Commits the batch, or rolls it back and puts its rows in the journal. The result is 0 for
// committed or nothing to keep, 1 for waiting and -1 for lost; without an open batch it is 0.
int ReceptionLog::EndRecords() {
  if (!in_batch_) return 0;
  in_batch_ = false;
  file_update_.reset();
  file_insert_.reset();
  // Moved out and cleared, so the object is ready for another batch whichever way this one ends.
  std::vector<PendingRow> rows = std::move(batch_rows_);
  batch_rows_.clear();
  DbConnection* db = batch_began_ ? database_.Get() : nullptr;
  batch_began_ = false;
  if (db && !batch_failed_) {
    if (db->Commit()) return 0;
    reason_ = db->ErrorText();
  }
  // Not one of the rows stays: they wait together, in their order.
  if (db) db->Rollback();
  if (rows.empty()) return 0;
  return Keep(rows) ? 1 : -1;
}

int ReceptionLog::DeleteFileEntry(const char* file_path) {
  if (!file_path) return 0;
  DbConnection* db = database_.Get();
  if (!db) return 0;
  DbStatement st = db->Prepare("DELETE FROM ReceivedFiles WHERE FilePath = ?");
  st.BindText(1, file_path);
  // Tells that the statement ran, not that a row was there: a path with no entry also gives 1.
  return st.Execute() ? 1 : 0;
}

// Deletes the transmissions and their files together or not at all. An empty array succeeds with
// nothing deleted.
int ReceptionLog::DeleteTransmissionEntries(const DataValue* trans_ids) {
  if (!trans_ids || trans_ids->GetBasicType() != bt_array) return 0;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < trans_ids->GetSize(); ++i) {
    std::uint32_t id = 0;
    // The ids are all read before the database is touched, so one bad element refuses the call
    // with no row deleted.
    if (!IdAt(*trans_ids, i, id)) return 0;
    ids.push_back(id);
  }
  DbConnection* db = database_.Get();
  if (!db) return 0;
  DbStatement files = db->Prepare("DELETE FROM ReceivedFiles WHERE TransID = ?");
  DbStatement transmissions = db->Prepare("DELETE FROM Transmissions WHERE TransID = ?");
  if (!files.ok() || !transmissions.ok() || !db->Begin()) return 0;
  for (std::uint32_t id : ids) {
    files.BindInt(1, StoredTransId(id));
    transmissions.BindInt(1, StoredTransId(id));
    if (!files.Execute() || !transmissions.Execute()) {
      db->Rollback();
      return 0;
    }
  }
  return db->Commit() ? 1 : 0;
}

// Adds to the result the ids of the transmissions that meet every condition in params; an empty
// map selects them all. The ids are added only after the last row is read, so a failure leaves the
// result as it came.
int ReceptionLog::QueryTransmissions(const DataValue* params, DataValue* result) {
  if (!params || params->GetBasicType() != bt_map || !result || result->GetBasicType() != bt_array) return 0;
  // The statement is put together from fixed pieces; the values are bound.
  struct Condition {
    const char* key;
    const char* sql;
    bool is_time;
    bool is_text;
  };
  static constexpr Condition kConditions[] = {
      {"Status", " AND Status = ?", false, false},
      {"Name", " AND Name = ?", false, true},
      {"Since", " AND RxStop >= ?", true, false},
      {"Until", " AND RxStop <= ?", true, false},
  };
  struct Bound {
    const Condition* condition;
    DataValue value;
  };
  std::vector<Bound> bound;
  POSITION position = params->GetStartPosition();
  while (position) {
    std::string key;
    DataValue value;
    params->GetNextAssoc(position, key, value);
    const Condition* found = nullptr;
    for (const Condition& c : kConditions)
      if (key == c.key) found = &c;
    // An unknown key fails the query; ignoring it would return more transmissions than were asked
    // for.
    if (!found) return 0;
    // A time that converts to 0 is refused, as that is also the sign of a failed conversion here.
    const bool kind_ok = found->is_time ? ScriptValueToTime(&value) != 0
                                        : value.GetBasicType() == (found->is_text ? bt_string : bt_int);
    if (!kind_ok) return 0;
    bound.push_back({found, value});
  }
  // Conditions in the table's order, whatever the map's order.
  std::sort(bound.begin(), bound.end(), [](const Bound& a, const Bound& b) { return a.condition < b.condition; });
  // The condition that is true for every row lets each piece begin with AND. For a map with Until
  // and Status the text ends in "AND Status = ? AND RxStop <= ?".
  std::string sql = "SELECT TransID FROM Transmissions WHERE 1 = 1";
  for (const Bound& b : bound) sql += b.condition->sql;
  DbConnection* db = database_.Get();
  if (!db) return 0;
  DbStatement st = db->Prepare(sql.c_str());
  for (std::size_t i = 0; i < bound.size(); ++i) {
    // SQL parameters count from 1, and bound has the order in which the pieces were joined, so
    // entry i belongs to parameter i + 1.
    const int index = static_cast<int>(i + 1);
    const Bound& b = bound[i];
    if (b.condition->is_text) {
      std::string text;
      b.value.RetrieveValue(text);
      st.BindText(index, text);
    } else if (b.condition->is_time) {
      st.BindTime(index, SecondsFromScriptTime(ScriptValueToTime(&b.value)));
    } else {
      std::int64_t number = 0;
      b.value.RetrieveValue(number);
      st.BindInt(index, number);
    }
  }
  if (!st.Execute()) return 0;
  std::vector<std::uint32_t> ids;
  for (;;) {
    const DbFetch f = st.Fetch();
    if (f == DbFetch::Error) return 0;
    if (f == DbFetch::End) break;
    std::int64_t stored = 0;
    if (!st.GetInt(1, stored)) return 0;
    ids.push_back(TransIdFromStored(stored));
  }
  // Sorted after the conversion from the stored form, so the order is that of the unsigned ids.
  std::sort(ids.begin(), ids.end());
  for (std::uint32_t id : ids) result->Add(DataValue(static_cast<std::int64_t>(id)));
  return 1;
}

// Fills info with one transmission and the list of its files. Everything is read before the first
// SetAt, so a result of 0 leaves info untouched.
int ReceptionLog::GetTransmissionInfo(std::int64_t trans_id, DataValue* info) {
  if (!info || info->GetBasicType() != bt_map || trans_id < 0 || trans_id > 0xFFFFFFFF) return 0;
  DbConnection* db = database_.Get();
  if (!db) return 0;
  const std::int64_t stored = StoredTransId(static_cast<std::uint32_t>(trans_id));
  DbStatement st = db->Prepare(
      "SELECT Status, Name, MainFilePath, TxStart, RxStart, RxStop FROM Transmissions WHERE TransID = ?");
  st.BindInt(1, stored);
  if (!st.Execute() || st.Fetch() != DbFetch::Row) return 0;
  std::int64_t status = 0;
  std::string name, main_file;
  std::time_t tx_start = 0, rx_start = 0, rx_stop = 0;
  if (!st.GetInt(1, status) || !st.GetText(2, name, kMaxReceiveText) || !st.GetText(3, main_file, kMaxReceiveText) ||
      !st.GetTime(4, tx_start) || !st.GetTime(5, rx_start) || !st.GetTime(6, rx_stop))
    return 0;

  DbStatement files =
      db->Prepare("SELECT FilePath, Status, RxStart, RxStop FROM ReceivedFiles WHERE TransID = ? ORDER BY AutoIndex");
  files.BindInt(1, stored);
  if (!files.Execute()) return 0;
  DataType array_type;
  array_type.SetType(bt_array);
  DataType map_type;
  map_type.SetType(bt_map);
  // Stays an empty array for a transmission without files, so "Files" is present in every
  // successful answer.
  DataValue file_list(array_type);
  for (;;) {
    const DbFetch f = files.Fetch();
    // An error is told from the end of the rows, since a list cut short would look complete.
    if (f == DbFetch::Error) return 0;
    if (f == DbFetch::End) break;
    std::string path;
    std::int64_t file_status = 0;
    std::time_t start = 0, stop = 0;
    if (!files.GetText(1, path, kMaxReceiveText) || !files.GetInt(2, file_status) || !files.GetTime(3, start) ||
        !files.GetTime(4, stop))
      return 0;
    DataValue file(map_type);
    file.SetAt("FilePath", DataValue(path));
    file.SetAt("Status", DataValue(file_status));
    file.SetAt("RxStart", DataValue(ScriptTimeFromSeconds(start)));
    file.SetAt("RxStop", DataValue(ScriptTimeFromSeconds(stop)));
    file_list.Add(file);
  }

  info->SetAt("TransID", DataValue(trans_id));
  info->SetAt("Status", DataValue(status));
  info->SetAt("Name", DataValue(name));
  info->SetAt("MainFilePath", DataValue(main_file));
  info->SetAt("TxStart", DataValue(ScriptTimeFromSeconds(tx_start)));
  info->SetAt("RxStart", DataValue(ScriptTimeFromSeconds(rx_start)));
  info->SetAt("RxStop", DataValue(ScriptTimeFromSeconds(rx_stop)));
  info->SetAt("Files", file_list);
  return 1;
}

}  // namespace tovra
