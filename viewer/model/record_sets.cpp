/*
 * Runs the viewer's selects and turns their rows into row structs. Open and OpenWhere build the
 * SQL and pass it to Run, which prepares, binds and executes it and keeps the statement for Fetch.
 * Each Next then reads columns by their position, counted from 1, so the column order in a select
 * and in its Next must agree. A CancelSlot shares a pointer to the statement with other threads,
 * under its own lock and only while Execute runs.
 */
#include "viewer/model/record_sets.h"

#include "receive_db/receive_database.h"

namespace tovra::viewer {

// Test and registration share one hold of the lock, so a Cancel either came first and is seen
// here, or comes later and finds the pointer.
bool CancelSlot::Enter(DbStatement& statement) {
  std::lock_guard hold(lock_);
  if (cancelled_) return false;
  running_ = &statement;
  return true;
}

void CancelSlot::Leave() {
  std::lock_guard hold(lock_);
  running_ = nullptr;
}

void CancelSlot::Cancel() {
  std::lock_guard hold(lock_);
  cancelled_ = true;
  // Called with the lock held: Leave has to wait, so the statement cannot be moved or destroyed
  // while it is being cancelled.
  if (running_) running_->Cancel();
}

bool CancelSlot::Cancelled() const {
  std::lock_guard hold(lock_);
  return cancelled_;
}

std::optional<std::int64_t> CountRows(DbConnection& db, const char* table, const SqlFilter& filter) {
  std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  if (!filter.text.empty()) sql += " WHERE " + filter.text;
  DbStatement st = db.Prepare(sql.c_str());
  if (!st.ok()) return std::nullopt;
  int index = 1;
  // Parameters count from 1, so the times must stand in the order of the placeholders in
  // filter.text.
  for (std::time_t t : filter.times) st.BindTime(index++, t);
  std::int64_t count = 0;
  if (!st.Execute() || st.Fetch() != DbFetch::Row || !st.GetInt(1, count) || count < 0) return std::nullopt;
  return count;
}

bool RecordSet::Open(const SqlFilter& filter) {
  std::string sql = select_;
  if (!filter.text.empty()) sql += " WHERE " + filter.text;
  return Run(sql, filter, nullptr);
}

bool RecordSet::OpenWhere(const char* column, std::uint32_t id) {
  // The column name goes into the SQL as text and must come from code, not from input. The filter
  // is empty, so the id is bound at index 1.
  return Run(std::string(select_) + " WHERE " + column + " = ?", SqlFilter{}, &id);
}

bool RecordSet::Run(const std::string& sql, const SqlFilter& filter, const std::uint32_t* id) {
  // The former statement goes first, so after a failed Run the set is not open and Fetch answers
  // End.
  Close();
  error_.clear();
  DbStatement st = db_.Prepare(sql.c_str());
  if (!st.ok()) {
    error_ = st.ErrorText();
    return false;
  }
  int index = 1;
  for (std::time_t t : filter.times) st.BindTime(index++, t);
  if (id) st.BindInt(index, StoredTransId(*id));
  if (slot_ && !slot_->Enter(st)) {
    error_ = "The load was stopped.";
    return false;
  }
  const bool ran = st.Execute();
  // The slot points at the local st, so it must let go on success and failure alike, before st is
  // moved from or destroyed.
  if (slot_) slot_->Leave();
  if (!ran) {
    error_ = st.ErrorText();
    return false;
  }
  statement_.emplace(std::move(st));
  return true;
}

DbFetch RecordSet::Fetch() {
  if (!statement_) return DbFetch::End;
  const DbFetch f = statement_->Fetch();
  if (f == DbFetch::Error) error_ = statement_->ErrorText();
  return f;
}

// The column readers use statement_ without a test, so they may be called only on an open set,
// after Fetch answered Row.
bool RecordSet::Int(int column, std::int32_t& out) {
  std::int64_t value = 0;
  if (!statement_->GetInt(column, value)) {
    error_ = statement_->ErrorText();
    return false;
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

bool RecordSet::Id(int column, std::uint32_t& out) {
  std::int64_t value = 0;
  if (!statement_->GetInt(column, value)) {
    error_ = statement_->ErrorText();
    return false;
  }
  out = TransIdFromStored(value);
  return true;
}

bool RecordSet::Text(int column, std::string& out) {
  if (statement_->GetText(column, out, kMaxReceiveText)) return true;
  error_ = statement_->ErrorText();
  return false;
}

bool RecordSet::Time(int column, std::time_t& out) {
  if (statement_->GetTime(column, out)) return true;
  error_ = statement_->ErrorText();
  return false;
}

CTransmissionsSet::CTransmissionsSet(DbConnection& db, CancelSlot* slot)
    : RecordSet(db, kTransmissionsSelect, slot) {}

DbFetch CTransmissionsSet::Next(TransmissionRow& row) {
  const DbFetch f = Fetch();
  if (f != DbFetch::Row) return f;
  // The chain stops at the first column that fails, so error_ describes that column and the later
  // fields still hold their former values.
  const bool ok = Id(1, row.trans_id) && Int(2, row.status) && Text(3, row.name) && Text(4, row.main_file_path) &&
                  Time(5, row.tx_start) && Time(6, row.rx_start) && Time(7, row.rx_stop);
  return ok ? DbFetch::Row : DbFetch::Error;
}

CReceivedFilesSet::CReceivedFilesSet(DbConnection& db, CancelSlot* slot, FileColumns columns)
    : RecordSet(db, columns == FileColumns::All ? kReceivedFilesSelect : kReceivedFilesShownSelect, slot),
      columns_(columns) {}

DbFetch CReceivedFilesSet::Next(FileRow& row) {
  const DbFetch f = Fetch();
  if (f != DbFetch::Row) return f;
  const bool all = columns_ == FileColumns::All;
  // The shorter select has no VirtualPath, so the two times move from columns 6 and 7 to 5 and 6.
  const int times = all ? 6 : 5;
  // The caller may pass the same row again, with a path left from an earlier read.
  if (!all) row.virtual_path.clear();
  const bool ok = Id(1, row.auto_index) && Id(2, row.trans_id) && Int(3, row.status) && Text(4, row.file_path) &&
                  (!all || Text(5, row.virtual_path)) && Time(times, row.rx_start) && Time(times + 1, row.rx_stop);
  return ok ? DbFetch::Row : DbFetch::Error;
}

CSelectiveReceptionSet::CSelectiveReceptionSet(DbConnection& db, CancelSlot* slot)
    : RecordSet(db,
                "SELECT GUID, Name, Comment, Type, Size, Destination, Expire, Ignore, RecvCount "
                "FROM SelectiveReception",
                slot) {}

DbFetch CSelectiveReceptionSet::Next(SelectiveRow& row) {
  const DbFetch f = Fetch();
  if (f != DbFetch::Row) return f;
  const bool ok = Text(1, row.guid) && Text(2, row.name) && Text(3, row.comment) && Int(4, row.type) &&
                  Text(5, row.size) && Text(6, row.destination) && Time(7, row.expire) && Int(8, row.ignore) &&
                  Int(9, row.recv_count);
  return ok ? DbFetch::Row : DbFetch::Error;
}

}  // namespace tovra::viewer
