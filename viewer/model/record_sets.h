// The viewer's record sets over the "TovraReceive" tables: each selects its
// columns from its table, with a filter (display_filter.h) or one key, and
// reads its rows one at a time. Column names stand plain, values are bound,
// so the same statements run on SQLite and on PostgreSQL.
//
// - Ids are bound as the receive log stores them (the 32 bits in a signed
//   column, receive_db/receive_database.h) and read back as
//   unsigned 32-bit numbers.
// - A text longer than the receive log's bound fails the read.
// - A set made with a CancelSlot registers its statement there while it
//   runs, so that another thread can stop it; one without cannot be stopped.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/db.h"
#include "viewer/model/display_filter.h"
#include "viewer/model/log_entry.h"

namespace tovra::viewer {

// The statement a thread is running, for another thread to cancel.
class CancelSlot {
 public:
  // Registers the statement; false when Cancel came first.
  bool Enter(DbStatement& statement);
  void Leave();
  // Cancels the running statement and refuses every later one.
  void Cancel();
  bool Cancelled() const;

 private:
  mutable std::mutex lock_;
  DbStatement* running_ = nullptr;
  bool cancelled_ = false;
};

// The selects of the log's two tables, without a filter.
inline constexpr const char* kTransmissionsSelect =
    "SELECT TransID, Status, Name, MainFilePath, TxStart, RxStart, RxStop FROM Transmissions";
inline constexpr const char* kReceivedFilesSelect =
    "SELECT AutoIndex, TransID, Status, FilePath, VirtualPath, RxStart, RxStop FROM ReceivedFiles";
inline constexpr const char* kReceivedFilesShownSelect =
    "SELECT AutoIndex, TransID, Status, FilePath, RxStart, RxStop FROM ReceivedFiles";

// How many rows of the table (a name of ours, never outside text) the
// filter selects; nothing when the count cannot be had.
std::optional<std::int64_t> CountRows(DbConnection& db, const char* table, const SqlFilter& filter);

class RecordSet {
 public:
  RecordSet(DbConnection& db, const char* select, CancelSlot* slot) : db_(db), select_(select), slot_(slot) {}
  // Runs the select with the filter; false with ErrorText() on a failure.
  bool Open(const SqlFilter& filter);
  // Rows whose column (a 32-bit id) equals id.
  bool OpenWhere(const char* column, std::uint32_t id);
  void Close() { statement_.reset(); }
  bool IsOpen() const { return statement_.has_value(); }
  const std::string& ErrorText() const { return error_; }

 protected:
  bool Run(const std::string& sql, const SqlFilter& filter, const std::uint32_t* id);
  DbFetch Fetch();
  bool Int(int column, std::int32_t& out);
  bool Id(int column, std::uint32_t& out);
  bool Text(int column, std::string& out);
  bool Time(int column, std::time_t& out);

 private:
  DbConnection& db_;
  const char* select_;
  CancelSlot* slot_;
  std::optional<DbStatement> statement_;
  std::string error_;
};

// Next writes every field of the row it is given; the texts keep their
// buffers from one row to the next, so a load allocates no text per row.
class CTransmissionsSet : public RecordSet {
 public:
  CTransmissionsSet(DbConnection& db, CancelSlot* slot = nullptr);
  DbFetch Next(TransmissionRow& row);
};

// A load reads only the columns the lists show: VirtualPath stays empty.
enum class FileColumns { All, Shown };

class CReceivedFilesSet : public RecordSet {
 public:
  CReceivedFilesSet(DbConnection& db, CancelSlot* slot = nullptr, FileColumns columns = FileColumns::All);
  DbFetch Next(FileRow& row);

 private:
  FileColumns columns_;
};

class CSelectiveReceptionSet : public RecordSet {
 public:
  CSelectiveReceptionSet(DbConnection& db, CancelSlot* slot = nullptr);
  DbFetch Next(SelectiveRow& row);
};

}  // namespace tovra::viewer
