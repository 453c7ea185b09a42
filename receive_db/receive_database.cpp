#include "receive_db/receive_database.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/data_sources.h"
#include "platform/db.h"

namespace tovra {
namespace {

// 100-nanosecond units between 1601 and 1970.
constexpr std::int64_t kEpochOffset = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;

// The tables, each made only when missing. The row key of ReceivedFiles is
// the one thing the two database products spell differently.
constexpr const char* kAutoKeySqlite = "INTEGER PRIMARY KEY AUTOINCREMENT";
constexpr const char* kAutoKeyPostgres = "SERIAL PRIMARY KEY";

std::string SchemaStatement(int i, const char* auto_key) {
  switch (i) {
    case 0:
      return "CREATE TABLE IF NOT EXISTS Transmissions (TransID INTEGER PRIMARY KEY, Status INTEGER, Name TEXT, "
             "MainFilePath TEXT, TxStart TIMESTAMP, RxStart TIMESTAMP, RxStop TIMESTAMP)";
    case 1:
      return std::string("CREATE TABLE IF NOT EXISTS ReceivedFiles (AutoIndex ") + auto_key +
             ", TransID INTEGER, Status INTEGER, FilePath TEXT, VirtualPath TEXT, RxStart TIMESTAMP, "
             "RxStop TIMESTAMP)";
    case 2:
      return "CREATE INDEX IF NOT EXISTS ReceivedFilesByTransID ON ReceivedFiles (TransID)";
    case 3:
      return "CREATE TABLE IF NOT EXISTS SelectiveReception (GUID VARCHAR(38) PRIMARY KEY, Name TEXT, "
             "Comment TEXT, Type INTEGER, Size TEXT, Destination TEXT, Expire TIMESTAMP, Ignore INTEGER DEFAULT 0, "
             "RecvCount INTEGER DEFAULT 0)";
    case 4:
      return "CREATE TABLE IF NOT EXISTS Announcements (GUID VARCHAR(38) PRIMARY KEY, AnnouncementText TEXT)";
    case 5:
      // A file's row is looked up by both before it is added: by the
      // transmission alone, each row of a large transmission would scan
      // every row recorded before it.
      return "CREATE INDEX IF NOT EXISTS ReceivedFilesByTransIDAndPath ON ReceivedFiles (TransID, FilePath)";
    default:
      return {};
  }
}

bool MakeTables(DbConnection& db) {
  const char* auto_key = db.DbmsName() == "PostgreSQL" ? kAutoKeyPostgres : kAutoKeySqlite;
  for (int i = 0;; ++i) {
    const std::string sql = SchemaStatement(i, auto_key);
    if (sql.empty()) return true;
    // Another process making the same table at the same moment can make one
    // attempt fail; the second then finds the table there.
    if (!db.Execute(sql.c_str()) && !db.Execute(sql.c_str())) return false;
  }
}

// The tables are made once per process; a failed attempt is repeated by the
// next connection.
std::mutex schema_lock;
bool schema_made = false;

}  // namespace

DbConnection* ReceiveDatabase::Get() {
  if (connection_.IsOpen()) return &connection_;
  PrepareStationDataSources();
  const std::optional<SqliteSource> file =
      busy_bound_ms_ > 0 ? StationSqliteSource(kReceiveDataSource) : std::nullopt;
  const bool opened = file ? connection_.OpenSqliteFile(file->file, std::min(file->busy_ms, busy_bound_ms_))
                           : connection_.Open(kReceiveDataSource);
  if (!opened) {
    error_ = connection_.ErrorText();
    return nullptr;
  }
  std::lock_guard lock(schema_lock);
  if (!schema_made) schema_made = MakeTables(connection_);
  if (!schema_made) {
    error_ = connection_.ErrorText();
    connection_.Close();
    return nullptr;
  }
  return &connection_;
}

bool UpdateOrInsert(DbStatement& update, DbStatement& insert) {
  if (!update.Execute()) return false;
  if (update.RowCount() > 0) return true;
  return insert.Execute();
}

std::int64_t ScriptTimeFromSeconds(std::time_t seconds) {
  return seconds == 0 ? 0 : static_cast<std::int64_t>(seconds) * kUnitsPerSecond + kEpochOffset;
}

std::time_t SecondsFromScriptTime(std::int64_t script_time) {
  if (script_time == 0) return 0;
  const std::int64_t units = script_time - kEpochOffset;
  // Rounded down, so that a time between two seconds compares as the earlier.
  return static_cast<std::time_t>(units >= 0 ? units / kUnitsPerSecond : -((-units + kUnitsPerSecond - 1) / kUnitsPerSecond));
}

}  // namespace tovra
