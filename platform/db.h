// The station's database layer over ODBC (unixODBC): a connection by
// data-source name or connection string, prepared statements whose inputs are
// bound parameters only, typed column reads, and the driver's own text for
// every failure.
//
//   DbConnection db;
//   if (!db.Open("TovraReceive")) Log(db.ErrorText());
//   DbStatement st = db.Prepare("SELECT Name FROM Transmissions WHERE TransID = ?");
//   st.BindInt(1, id);
//   if (st.Execute())
//     while (st.Fetch() == DbFetch::Row) st.GetText(1, name, 255);
//
// - SQL texts are the program's own constants; every value that comes from
//   outside goes in as a bound parameter, never into the text.
// - A connection and its statements are used by one thread at a time; a
//   statement must not outlive its connection.
// - Every failure answers false (or DbFetch::Error) and leaves the driver's
//   diagnostics in ErrorText() of the object that failed.
// - Times are calendar times of whole seconds (time_t); the database holds
//   them as local date-times, as the station's other readers expect.
// - A connection opened on a SQLite file (OpenSqliteFile) talks to the SQLite
//   library itself, without the driver's copies of every value; it reads,
//   binds and answers as the SQLite ODBC driver does over the same file
//   (times bound as "YYYY-MM-DD HH:MM:SS.000", a text that is no date-time
//   reads as time 0), so either way the same statements give the same rows.
#pragma once

#include <sqltypes.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "platform/local_time.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovra {

class DbStatement;

class DbConnection {
 public:
  DbConnection() = default;
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // A source with "=" in it is a connection string ("DSN=...;UID=..." or
  // "Driver=...;..."); any other text is a data-source name. No dialog is
  // ever shown. Closes an open connection first.
  bool Open(const std::string& source);
  // The SQLite database in that file, made when missing as the driver makes
  // it; busy_ms is how long a statement waits for another writer.
  bool OpenSqliteFile(const std::string& path, int busy_ms);
  void Close();
  bool IsOpen() const { return dbc_ != nullptr || lite_ != nullptr; }

  // The database product as its driver names it ("SQLite", "PostgreSQL").
  std::string DbmsName();

  // A statement with no parameters, run at once (schema set-up).
  bool Execute(const char* sql);
  // A prepared statement; check its ok().
  DbStatement Prepare(const char* sql);

  // Everything between Begin and Commit lands together or not at all;
  // Rollback undoes it. Outside a transaction every statement commits alone.
  bool Begin();
  bool Commit();
  bool Rollback();

  const std::string& ErrorText() const { return error_; }

 private:
  friend class DbStatement;
  bool EndTransaction(short completion);

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  sqlite3* lite_ = nullptr;
  std::string error_;
};

enum class DbFetch { Row, End, Error };

class DbStatement {
 public:
  DbStatement(DbStatement&& other) noexcept;
  DbStatement& operator=(DbStatement&&) = delete;
  DbStatement(const DbStatement&) = delete;
  ~DbStatement();

  // The statement was prepared.
  bool ok() const { return ok_; }

  // Parameters count from 1 and keep their value until bound again.
  void BindInt(int index, std::int64_t value);
  void BindText(int index, const std::string& text);
  // 0 binds a null time.
  void BindTime(int index, std::time_t when);

  // Runs with the bound values; an earlier result is closed first.
  bool Execute();
  // Rows changed by the last INSERT, UPDATE or DELETE; -1 when unknown.
  long RowCount();
  DbFetch Fetch();
  // Asks the driver to stop a running Execute; the one call that another
  // thread may make while this one runs, and the run then fails.
  void Cancel();

  // Columns count from 1 and are read in ascending order after a Fetch. A
  // null reads as 0, the empty text or time 0; false is a failure.
  bool GetInt(int column, std::int64_t& out);
  // A text longer than max_bytes fails instead of being cut short.
  bool GetText(int column, std::string& out, std::size_t max_bytes);
  bool GetTime(int column, std::time_t& out);

  const std::string& ErrorText() const { return error_; }

 private:
  friend class DbConnection;
  DbStatement(DbConnection& connection, const char* sql);

  struct Param {
    std::int64_t number = 0;
    std::string text;
    SQL_TIMESTAMP_STRUCT time{};
    SQLLEN indicator = 0;
  };
  Param& Slot(int index);
  bool Bind(int index, short c_type, short sql_type, SQLULEN size, void* data, SQLLEN length);
  void LiteReset();
  bool LiteBound(int result);
  bool LiteStep();
  const unsigned char* LiteText(int column, std::size_t& length);

  SQLHSTMT stmt_ = nullptr;
  sqlite3_stmt* lite_ = nullptr;
  sqlite3* lite_db_ = nullptr;
  bool lite_row_ = false;      // Execute stepped onto a row that Fetch has not answered yet
  bool lite_done_ = false;
  bool ok_ = false;
  bool bind_failed_ = false;
  std::map<int, Param> params_;  // a map, so that bound addresses never move
  LocalTimeReader local_times_;  // new for every run
  std::string error_;
};

// Switches ODBC connection pooling on for the whole process, one pool per
// driver; only before the first connection is made. false when the driver
// manager refuses.
bool EnableConnectionPooling();

}  // namespace tovra
