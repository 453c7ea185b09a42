#include "platform/db.h"

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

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

}  // namespace

DbConnection::~DbConnection() { Close(); }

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
    error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "The data source cannot be opened.");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
    Close();
    return false;
  }
  return true;
}

void DbConnection::Close() {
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

bool DbConnection::Begin() {
  if (!dbc_) return false;
  const SQLRETURN r = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (Succeeded(r)) return true;
  error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "A transaction cannot begin.");
  return false;
}

bool DbConnection::Commit() { return EndTransaction(SQL_COMMIT); }
bool DbConnection::Rollback() { return EndTransaction(SQL_ROLLBACK); }

bool DbConnection::EndTransaction(short completion) {
  if (!dbc_) return false;
  bool ok = Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion));
  if (!ok) error_ = Diagnostics(SQL_HANDLE_DBC, dbc_, "The transaction cannot end.");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return ok;
}

DbStatement::DbStatement(DbConnection& connection, const char* sql) {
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

DbStatement::DbStatement(DbStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      ok_(std::exchange(other.ok_, false)),
      bind_failed_(other.bind_failed_),
      params_(std::move(other.params_)),
      error_(std::move(other.error_)) {}

DbStatement::~DbStatement() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

DbStatement::Param& DbStatement::Slot(int index) { return params_[index]; }

bool DbStatement::Bind(int index, short c_type, short sql_type, SQLULEN size, void* data, SQLLEN length) {
  if (!ok_) return false;
  const SQLRETURN r = SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, c_type, sql_type,
                                       size, 0, data, length, &Slot(index).indicator);
  if (Succeeded(r)) return true;
  bind_failed_ = true;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A parameter cannot be bound.");
  return false;
}

void DbStatement::BindInt(int index, std::int64_t value) {
  Param& p = Slot(index);
  p.number = value;
  p.indicator = 0;
  Bind(index, SQL_C_SBIGINT, SQL_BIGINT, 0, &p.number, 0);
}

void DbStatement::BindText(int index, const std::string& text) {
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
  Bind(index, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &p.time, sizeof p.time);
}

bool DbStatement::Execute() {
  if (!ok_) return false;
  if (bind_failed_) return false;
  SQLFreeStmt(stmt_, SQL_CLOSE);
  local_times_ = {};  // a new result sees the zone as it is now
  const SQLRETURN r = SQLExecute(stmt_);
  // A searched UPDATE or DELETE that matches no row is not a failure.
  if (Succeeded(r) || r == SQL_NO_DATA) return true;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "The statement failed.");
  return false;
}

long DbStatement::RowCount() {
  SQLLEN rows = -1;
  if (!ok_ || !Succeeded(SQLRowCount(stmt_, &rows))) return -1;
  return static_cast<long>(rows);
}

DbFetch DbStatement::Fetch() {
  if (!ok_) return DbFetch::Error;
  const SQLRETURN r = SQLFetch(stmt_);
  if (r == SQL_NO_DATA) return DbFetch::End;
  if (Succeeded(r)) return DbFetch::Row;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "No row can be read.");
  return DbFetch::Error;
}

void DbStatement::Cancel() {
  if (stmt_) SQLCancel(stmt_);
}

bool DbStatement::GetInt(int column, std::int64_t& out) {
  out = 0;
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
  SQL_TIMESTAMP_STRUCT value{};
  SQLLEN indicator = 0;
  const SQLRETURN r =
      SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_TYPE_TIMESTAMP, &value, sizeof value, &indicator);
  if (!Succeeded(r)) {
    error_ = Diagnostics(SQL_HANDLE_STMT, stmt_, "A column cannot be read.");
    return false;
  }
  if (indicator == SQL_NULL_DATA) return true;
  std::tm local{};
  local.tm_year = value.year - 1900;
  local.tm_mon = value.month - 1;
  local.tm_mday = value.day;
  local.tm_hour = value.hour;
  local.tm_min = value.minute;
  local.tm_sec = value.second;
  out = local_times_.ToTime(local);
  if (out == static_cast<std::time_t>(-1)) {
    out = 0;
    error_ = "The time cannot be read.";
    return false;
  }
  return true;
}

bool EnableConnectionPooling() {
  return Succeeded(SQLSetEnvAttr(SQL_NULL_HANDLE, SQL_ATTR_CONNECTION_POOLING,
                                 reinterpret_cast<SQLPOINTER>(SQL_CP_ONE_PER_DRIVER), SQL_IS_UINTEGER));
}

}  // namespace tovra
