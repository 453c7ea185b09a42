// The "TovraReceive" database as the receive-log components use it: one
// connection per component object, opened at its first use, with the tables
// made when they are missing. The tables are the ones the receive log viewer
// reads (ReceivedFiles, Transmissions, SelectiveReception) and the
// announcement texts (Announcements), in the same form on SQLite and on
// PostgreSQL.
//
// Transmission ids are kept in the signed 32-bit columns that the viewer
// reads, as the same 32 bits; times as local date-times.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/db.h"

namespace tovra {

// Texts read back from the database are refused past this length.
inline constexpr std::size_t kMaxReceiveText = 32 * 1024;

class ReceiveDatabase {
 public:
  // busy_bound_ms, when not 0: the longest a statement waits for another
  // writer when the source is the station's SQLite file (opened directly).
  explicit ReceiveDatabase(int busy_bound_ms = 0) : busy_bound_ms_(busy_bound_ms) {}

  // The open connection; null when the data source cannot be opened or its
  // tables cannot be made (tried again at the next call).
  DbConnection* Get();
  // Why the last Get answered null.
  const std::string& ErrorText() const { return error_; }

 private:
  int busy_bound_ms_ = 0;
  DbConnection connection_;
  std::string error_;
};

// A row written in two statements, the same on every database product: the
// update, and the insert when the update found no row.
bool UpdateOrInsert(DbStatement& update, DbStatement& insert);

// A transmission id in its column and back.
inline std::int64_t StoredTransId(std::uint32_t id) { return static_cast<std::int32_t>(id); }
inline std::uint32_t TransIdFromStored(std::int64_t stored) { return static_cast<std::uint32_t>(stored); }

// Seconds since 1970 and script time ints (100-nanosecond units since 1601,
// UTC); 0 stays 0 both ways.
std::int64_t ScriptTimeFromSeconds(std::time_t seconds);
std::time_t SecondsFromScriptTime(std::int64_t script_time);

}  // namespace tovra
