/*
 * Runs SQL over one of two backends: an ODBC driver, or the SQLite library called directly. Which
 * handle the connection has set, dbc_ or lite_, decides the path, and a statement takes it over
 * when it is prepared. A run goes Prepare, binds, Execute, then Fetch and the column reads. ODBC
 * reads bound values from the statement's params_ at Execute, while SQLite gets its own copies.
 * The connection also copies the error text of statements that it prepares or runs.
 */
#include "platform/db.h"

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace tovra {
namespace {

bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// Every diagnostic record of the handle, as "[state] text" lines joined by
// "; "; the given fallback when the driver left none.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  std::string text;
  for (SQLSMALLINT i = 1; handle && i <= 16; ++i) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN r = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (!Succeeded(r)) break;
    if (!text.empty()) text += "; ";
    text += '[';
    text += reinterpret_cast<const char*>(state);
    text += "] ";
    text += reinterpret_cast<const char*>(message);
  }
  return text.empty() ? fallback : text;
}

SQLCHAR* Sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Drivers load unixODBC's installer library for their settings and unload it
// again when the connection ends, so every connection would read odbc.ini
// afresh and the library's settings cache would be dropped unfreed. Held
// here once, it stays for the life of the process.
void KeepInstallerLoaded() {
  static std::once_flag once;
  std::call_once(once, [] { dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE); });
}

// std::tm counts years from 1900 and months from 0, so 2024-03-05 becomes tm_year 124, tm_mon 2
// and tm_mday 5.
std::tm LocalFields(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// The local fields of a stored date-time text, as the SQLite driver reads
// them: "YYYY-MM-DD", then optionally " HH:MM" or "THH:MM", ":SS" and a
// fraction, which is dropped. Anything else is no date-time.
bool ParseLiteTime(const unsigned char* text, std::size_t length, std::tm& out) {
  std::size_t at = 0;
  const auto number = [&](int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
      if (at >= length || text[at] < '0' || text[at] > '9') return false;
      value = value * 10 + (text[at] - '0');
    }
    return true;
  };
  const auto skip = [&](char c) {
    if (at >= length || text[at] != c) return false;
    ++at;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(4, year) || !skip('-') || !number(2, month) || !skip('-') || !number(2, day)) return false;
  if (at < length && (text[at] == ' ' || text[at] == 'T')) {
    ++at;
    if (!number(2, hour) || !skip(':') || !number(2, minute)) return false;
    // Once the second colon is taken, two digits must follow: 12:30 and 12:30:15 pass, 12:30: does
    // not.
    if (skip(':') && !number(2, second)) return false;
    if (skip('.'))
      while (at < length && text[at] >= '0' && text[at] <= '9') ++at;
  }
  if (at != length) return false;
  out = LocalFields(year, month, day, hour, minute, second);
  return true;
}

}  // namespace

DbConnection::~DbConnection() { Close(); }

bool DbConnection::OpenSqliteFile(const std::string& path, int busy_ms) {
  Close();
  error_.clear();
  sqlite3* db = nullptr;
  const int r = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                nullptr);
  if (r != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the error text and must be closed
    // after the text is copied. Closing a null handle does nothing.
    error_ = db ? sqlite3_errmsg(db) : "The database cannot be opened.";
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, busy_ms);
  lite_ = db;
  return true;
}

bool DbConnection::Open(const std::string& source) {
  Close();
  KeepInstallerLoaded();
  error_.clear();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = nullptr;
    error_ = "The ODBC environment cannot be set up.";
    return false;
  }
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    error_ = Diagnostics(SQL_HANDLE_ENV, env_, "No ODBC connection handle.");
    dbc_ = nullptr;
    Close();
    return false;
  }
  const std::string connect = source.find('=') == std::string::npos ? "DSN=" + source : source;
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN r = SQLDriverConnect(dbc_, nullptr, Sql(connect.c_str()), SQL_NTS, out, sizeof out, &out_length,
                                       SQL_DRIVER_NOPROMPT);
  if (!Succeeded(r)) {
    // The diagnostics belong to the handle, so they are read before it is freed. Clearing dbc_
    // keeps Close from disconnecting what never connected.
    error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "The data source cannot be opened.");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
    Close();
    return false;
  }
  return true;
}

// Releases children before parents, since ODBC will not free an environment that still has a
// connection. Handles are cleared as they go, so a second call does nothing. error_ is left alone,
// which lets Open clean up after a failure and keep its text. sqlite3_close_v2 puts off the real
// closing until the last statement is finalized.
void DbConnection::Close() {
  if (lite_) {
    sqlite3_close_v2(lite_);
    lite_ = nullptr;
  }
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  if (env_) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }
}

std::string DbConnection::DbmsName() {
  if (lite_) return "SQLite";
  if (!dbc_) return {};
  SQLCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length))) return {};
  return reinterpret_cast<const char*>(name);
}

bool DbConnection::Execute(const char* sql) {
  DbStatement statement = Prepare(sql);
  if (!statement.ok() || !statement.Execute()) {
    error_ = statement.ErrorText();
    return false;
  }
  return true;
}

DbStatement DbConnection::Prepare(const char* sql) {
  DbStatement statement(*this, sql);
  if (!statement.ok()) error_ = statement.ErrorText();
  return statement;
}

// ODBC has no call that begins a transaction: with autocommit off, the next statement starts one,
// and it lasts until EndTransaction. SQLite takes a plain BEGIN, which locks nothing until a
// statement reads or writes.
bool DbConnection::Begin() {
  if (lite_) return Execute("BEGIN");
  if (!dbc_) return false;
  const SQLRETURN r = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (Succeeded(r)) return true;
  error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "A transaction cannot begin.");
  return false;
}

bool DbConnection::Commit() { return EndTransaction(SQL_COMMIT); }
bool DbConnection::Rollback() { return EndTransaction(SQL_ROLLBACK); }

bool DbConnection::EndTransaction(short completion) {
  if (lite_) return Execute(completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
  if (!dbc_) return false;
  bool ok = Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion));
  // Read before autocommit is set again, because the next call on the handle replaces its
  // diagnostics.
  if (!ok) error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "The transaction cannot end.");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return ok;
}

DbStatement::DbStatement(DbConnection& connection, const char* sql) {
  if (connection.lite_) {
    lite_db_ = connection.lite_;
    // SQLite answers OK with a null statement for a text that is empty or only a comment, hence
    // the second test. Only the first statement of the text is compiled.
    ok_ = sqlite3_prepare_v2(lite_db_, sql, -1, &lite_, nullptr) == SQLITE_OK && lite_;
    if (!ok_) error_ = sqlite3_errmsg(lite_db_);
    return;
  }
  if (!connection.dbc_) {
    error_ = "The database is not open.";
    return;
  }
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc_, &stmt_))) {
    error_ = Diagnostics(SQL_HANDLE_DBC, connection.dbc_, "No statement handle.");
    stmt_ = nullptr;
    return;
  }
  ok_ = Succeeded(SQLPrepare(stmt_, Sql(sql), SQL_NTS));
  if (!ok_) error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "The statement cannot be prepared.");
}

// The handles are left null in the source, so its destructor frees nothing, and its ok_ turns
// false, so it refuses to run. Moving a map keeps its elements in place, so addresses already
// given to SQLBindParameter stay valid. local_times_ starts fresh, as it does at each Execute.
DbStatement::DbStatement(DbStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      lite_(std::exchange(other.lite_, nullptr)),
      lite_db_(other.lite_db_),
      lite_row_(other.lite_row_),
      lite_done_(other.lite_done_),
      ok_(std::exchange(other.ok_, false)),
      bind_failed_(other.bind_failed_),
      params_(std::move(other.params_)),
      error_(std::move(other.error_)) {}

DbStatement::~DbStatement() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (lite_) sqlite3_finalize(lite_);
}

// A statement takes new values only once its last run is reset.
void DbStatement::LiteReset() {
  // The bound values survive the reset, so a parameter that is not bound again keeps its last one.
  // The result is ignored because it only repeats the error of the last step.
  sqlite3_reset(lite_);
  lite_row_ = false;
  lite_done_ = false;
}

// The public bind methods answer nothing, so a failure is kept in bind_failed_, and Execute then
// answers false instead of running with a value missing.
bool DbStatement::LiteBound(int result) {
  if (result == SQLITE_OK) return true;
  bind_failed_ = true;
  error_ = sqlite3_errmsg(lite_db_);
  return false;
}

// One step; false with the error text on a failure.
bool DbStatement::LiteStep() {
  const int r = sqlite3_step(lite_);
  // A failure ends the run as well. Stepping a finished statement again would start it from the
  // beginning, so Fetch looks at this flag first.
  lite_done_ = r != SQLITE_ROW;
  if (r == SQLITE_ROW || r == SQLITE_DONE) return true;
  error_ = sqlite3_errmsg(lite_db_);
  return false;
}

// SQLite counts columns from 0, this class from 1. The text is asked for before its length,
// because that call may convert the value and change the byte count. The pointer holds only until
// the next step or reset.
const unsigned char* DbStatement::LiteText(int column, std::size_t& length) {
  const unsigned char* text = sqlite3_column_text(lite_, column - 1);
  length = text ? static_cast<std::size_t>(sqlite3_column_bytes(lite_, column - 1)) : 0;
  return text;
}

DbStatement::Param& DbStatement::Slot(int index) { return params_[index]; }

bool DbStatement::Bind(int index, short c_type, short sql_type, SQLULEN size, void* data, SQLLEN length) {
  // A SQLite statement that failed to prepare has no lite_ and so arrives here too; without this
  // test a null stmt_ would go to the driver manager.
  if (!ok_) return false;
  // ODBC keeps the addresses of the data and the indicator and reads them at SQLExecute, so both
  // must lie in the slot and not in a caller's variable.
  const SQLRETURN r = SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, c_type, sql_type,
                                       size, 0, data, length, &Slot(index).indicator);
  if (Succeeded(r)) return true;
  bind_failed_ = true;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A parameter cannot be bound.");
  return false;
}

void DbStatement::BindInt(int index, std::int64_t value) {
  if (lite_) {
    LiteReset();
    LiteBound(sqlite3_bind_int64(lite_, index, value));
    return;
  }
  Param& p = Slot(index);
  p.number = value;
  p.indicator = 0;
  Bind(index, SQL_C_SBIGINT, SQL_BIGINT, 0, &p.number, 0);
}

void DbStatement::BindText(int index, const std::string& text) {
  if (lite_) {
    LiteReset();
    LiteBound(sqlite3_bind_text(lite_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return;
  }
  Param& p = Slot(index);
  p.text = text;
  p.indicator = static_cast<SQLLEN>(p.text.size());
  // A column size of 0 is refused by some drivers even for the empty text.
  const SQLULEN size = p.text.empty() ? 1 : p.text.size();
  Bind(index, SQL_C_CHAR, p.text.size() > 255 ? SQL_LONGVARCHAR : SQL_VARCHAR, size, p.text.data(),
       static_cast<SQLLEN>(p.text.size()));
}

void DbStatement::BindTime(int index, std::time_t when) {
  Param& p = Slot(index);
  p.time = {};
  // Null is the starting state, and stays when the time is 0 or cannot be turned into local
  // fields.
  p.indicator = SQL_NULL_DATA;
  std::tm local{};
  if (when != 0 && localtime_r(&when, &local)) {
    p.time.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
    p.time.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
    p.time.day = static_cast<SQLUSMALLINT>(local.tm_mday);
    p.time.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
    p.time.minute = static_cast<SQLUSMALLINT>(local.tm_min);
    p.time.second = static_cast<SQLUSMALLINT>(local.tm_sec);
    p.indicator = sizeof p.time;
  }
  if (lite_) {
    LiteReset();
    if (p.indicator == SQL_NULL_DATA) {
      LiteBound(sqlite3_bind_null(lite_, index));
      return;
    }
    // The text the SQLite driver stores for a bound date-time.
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.000", p.time.year, p.time.month,
                                p.time.day, p.time.hour, p.time.minute, p.time.second);
    LiteBound(sqlite3_bind_text(lite_, index, text, n, SQLITE_TRANSIENT));
    return;
  }
  Bind(index, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &p.time, sizeof p.time);
}

bool DbStatement::Execute() {
  if (!ok_) return false;
  if (bind_failed_) return false;
  if (lite_) {
    LiteReset();
    local_times_ = {};
    if (!LiteStep()) return false;
    // The first step has already run the statement, so an INSERT needs no Fetch; when it produced
    // a row, the flag keeps that row for the first Fetch.
    lite_row_ = !lite_done_;
    return true;
  }
  // Closes a cursor left open by the last run, which would make SQLExecute fail. The prepared text
  // and the bindings stay, and with no cursor open this does nothing.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  local_times_ = {};  // a new result sees the zone as it is now
  const SQLRETURN r = SQLExecute(stmt_);
  // A searched UPDATE or DELETE that matches no row is not a failure.
  if (Succeeded(r) || r == SQL_NO_DATA) return true;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "The statement failed.");
  return false;
}

long DbStatement::RowCount() {
  // SQLite keeps this count per connection, so it must be asked for before another statement
  // changes rows there.
  if (lite_) return ok_ ? static_cast<long>(sqlite3_changes(lite_db_)) : -1;
  SQLLEN rows = -1;
  if (!ok_ || !Succeeded(SQLRowCount(stmt_, &rows))) return -1;
  return static_cast<long>(rows);
}

DbFetch DbStatement::Fetch() {
  if (!ok_) return DbFetch::Error;
  if (lite_) {
    // With two rows, Execute has stepped onto the first, and this Fetch hands it out without a
    // step. The second Fetch steps to the next row, the third steps to the end, and later ones
    // answer End without touching SQLite.
    if (lite_row_) {
      lite_row_ = false;
      return DbFetch::Row;
    }
    if (lite_done_) return DbFetch::End;
    if (!LiteStep()) return DbFetch::Error;
    return lite_done_ ? DbFetch::End : DbFetch::Row;
  }
  const SQLRETURN r = SQLFetch(stmt_);
  if (r == SQL_NO_DATA) return DbFetch::End;
  if (Succeeded(r)) return DbFetch::Row;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "No row can be read.");
  return DbFetch::Error;
}

// Writes no member, as another thread may be inside Execute. sqlite3_interrupt works on the whole
// connection, so it stops other statements running there too.
void DbStatement::Cancel() {
  if (lite_) sqlite3_interrupt(lite_db_);
  if (stmt_) SQLCancel(stmt_);
}

bool DbStatement::GetInt(int column, std::int64_t& out) {
  out = 0;
  if (lite_) {
    out = sqlite3_column_int64(lite_, column - 1);
    return true;
  }
  SQLBIGINT value = 0;
  SQLLEN indicator = 0;
  const SQLRETURN r = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_SBIGINT, &value, 0, &indicator);
  if (!Succeeded(r)) {
    error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A column cannot be read.");
    return false;
  }
  if (indicator != SQL_NULL_DATA) out = value;
  return true;
}

bool DbStatement::GetText(int column, std::string& out, std::size_t max_bytes) {
  out.clear();
  if (lite_) {
    std::size_t length = 0;
    const unsigned char* text = LiteText(column, length);
    if (length > max_bytes) {
      error_ = "The text is longer than " + std::to_string(max_bytes) + " bytes.";
      return false;
    }
    if (text) out.assign(reinterpret_cast<const char*>(text), length);
    return true;
  }
  // Long texts come in pieces; each piece ends with a terminating zero that
  // is not part of the text. The first piece is small, since some drivers
  // fill the whole piece past the text and most texts are short.
  char piece[4096];
  std::size_t size = 256;
  for (;; size = sizeof piece) {
    SQLLEN indicator = 0;
    const SQLRETURN r = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, piece,
                                   static_cast<SQLLEN>(size), &indicator);
    if (r == SQL_NO_DATA) return true;
    if (!Succeeded(r)) {
      error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A column cannot be read.");
      out.clear();
      return false;
    }
    if (indicator == SQL_NULL_DATA) return true;
    // The indicator gives the bytes that were left before this call, or SQL_NO_TOTAL when the
    // driver cannot tell. With 600 bytes, the first piece of 256 holds 255 and its zero, with the
    // indicator at 600; the second reports 345, fits and ends the loop. An indicator equal to the
    // size also means more, as the zero takes one byte.
    const bool more = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(size);
    const std::size_t got = more ? size - 1 : static_cast<std::size_t>(indicator);
    if (out.size() + got > max_bytes) {
      error_ = "The text is longer than " + std::to_string(max_bytes) + " bytes.";
      out.clear();
      return false;
    }
    out.append(piece, got);
    if (r == SQL_SUCCESS || !more) return true;
  }
}

bool DbStatement::GetTime(int column, std::time_t& out) {
  out = 0;
  if (lite_) {
    std::size_t length = 0;
    const unsigned char* text = LiteText(column, length);
    std::tm local{};
    if (!text || !ParseLiteTime(text, length, local)) return true;
    out = local_times_.ToTime(local);
    // Here -1 marks a time that cannot be converted; out goes back to 0, so the caller never sees
    // the mark.
    if (out != static_cast<std::time_t>(-1)) return true;
    out = 0;
    error_ = "The time cannot be read.";
    return false;
  }
  SQL_TIMESTAMP_STRUCT value{};
  SQLLEN indicator = 0;
  const SQLRETURN r =
      SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_TYPE_TIMESTAMP, &value, sizeof value, &indicator);
  if (!Succeeded(r)) {
    error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A column cannot be read.");
    return false;
  }
  if (indicator == SQL_NULL_DATA) return true;
  const std::tm local = LocalFields(value.year, value.month, value.day, value.hour, value.minute, value.second);
  out = local_times_.ToTime(local);
  if (out == static_cast<std::time_t>(-1)) {
    out = 0;
    error_ = "The time cannot be read.";
    return false;
  }
  return true;
}

bool EnableConnectionPooling() {
  // Setting it on the null handle makes it a setting of the process, taken up by environments
  // allocated afterwards. Connections from OpenSqliteFile bypass ODBC and are not pooled.
  return Succeeded(SQLSetEnvAttr(SQL_NULL_HANDLE, SQL_ATTR_CONNECTION_POOLING,
                                 reinterpret_cast<SQLPOINTER>(SQL_CP_ONE_PER_DRIVER), SQL_IS_UINTEGER));
}

}  // namespace tovra
