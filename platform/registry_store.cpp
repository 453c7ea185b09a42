#include "platform/registry_store.h"

#include "platform/home.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

// Marks a SQLite file as ours, so that another program's database is refused
// rather than written into.
constexpr int kApplicationId = 0x54565247;  // "TVRG"
constexpr int kSchemaVersion = 1;
// Long enough to ride out another process's write burst.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
    " name TEXT NOT NULL, fold TEXT NOT NULL);"
    "CREATE UNIQUE INDEX keys_child ON keys(parent, fold);"
    "CREATE TABLE vals(key INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));"
    "CREATE INDEX vals_order ON vals(key, seq);"
    "INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');";

thread_local std::string tLastError;

std::mutex gStoresMu;
// Stores stay open while some key or transaction uses them; a later open
// after the last close starts afresh (the file may have been replaced).
std::map<std::string, std::weak_ptr<RegStore>>& Stores() {
  static auto* stores = new std::map<std::string, std::weak_ptr<RegStore>>;
  return *stores;
}

bool MakeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash), 0755)) return false;
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  chmod(dir.c_str(), mode);  // not narrowed by the umask
  return true;
}

}  // namespace

void RegSetLastErrorText(std::string text) { tLastError = std::move(text); }
std::string RegLastErrorText() { return tLastError; }

// ---- statements ----

RegStmt::RegStmt(RegStore& store, const char* sql) : store_(store) {
  int rc = sqlite3_prepare_v2(store.Db(), sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) store.Fail(rc);
}

RegStmt::~RegStmt() { sqlite3_finalize(stmt_); }

RegStmt& RegStmt::Bind(int index, std::int64_t v) {
  if (int rc = sqlite3_bind_int64(stmt_, index, v); rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

RegStmt& RegStmt::BindText(int index, std::string_view v) {
  int rc = sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

RegStmt& RegStmt::BindBlob(int index, const void* data, std::size_t size) {
  static const char kEmpty = 0;
  // A zero-length blob still binds as a blob, not as NULL.
  int rc = sqlite3_bind_blob64(stmt_, index, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

bool RegStmt::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  store_.Fail(rc);
}

std::int64_t RegStmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string RegStmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

const void* RegStmt::Blob(int col) const { return sqlite3_column_blob(stmt_, col); }

std::size_t RegStmt::Bytes(int col) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
}

// ---- the store ----

void RegStore::Fail(int rc) const {
  throw RegStoreFailure{rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)};
}

void RegStore::Exec(const char* sql) {
  if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) Fail(rc);
}

std::int64_t RegStore::LastRowId() const { return sqlite3_last_insert_rowid(db_); }
int RegStore::Changes() const { return sqlite3_changes(db_); }

LONG RegStore::Map(const RegStoreFailure& f, bool write) const {
  LONG code;
  switch (f.rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // missing table or column: not our layout
      code = ERROR_BADDB;
      break;
    case SQLITE_CANTOPEN: code = ERROR_CANTOPEN; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: code = ERROR_ACCESS_DENIED; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: code = ERROR_BUSY; break;
    case SQLITE_NOMEM: code = ERROR_OUTOFMEMORY; break;
    case SQLITE_TOOBIG: code = ERROR_INVALID_PARAMETER; break;
    default: code = write ? ERROR_CANTWRITE : ERROR_CANTREAD; break;
  }
  RegSetLastErrorText("registry store " + path_ + ": " + RegResultText(code) + " (" + f.text + ")");
  return code;
}

RegStore::~RegStore() { sqlite3_close_v2(db_); }

LONG RegStore::ForRoot(RegRoot root, bool create, std::shared_ptr<RegStore>& store,
                       std::string& basePath) {
  basePath = root == RegRoot::ClassesRoot ? "Software\\Classes" : "";
  if (root == RegRoot::CurrentUser) return Open(UserRegistryPath(), create, 0700, 0600, store);
  // The machine store is the owner's to write and everyone's to read.
  return Open(MachineRegistryPath(), create, 0755, 0644, store);
}

LONG RegStore::Open(const std::string& path, bool create, unsigned dirMode, unsigned fileMode,
                    std::shared_ptr<RegStore>& store) {
  std::lock_guard<std::mutex> lock(gStoresMu);
  if (auto it = Stores().find(path); it != Stores().end()) {
    if ((store = it->second.lock())) return ERROR_SUCCESS;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeDirs(path.substr(0, slash), dirMode)) {
      RegSetLastErrorText("registry store " + path + ": cannot create its folder (" +
                          std::strerror(errno) + ")");
      return ERROR_CANTOPEN;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd >= 0) {
      fchmod(fd, fileMode);  // exactly this mode, whatever the umask
      ::close(fd);
    } else if (errno != EEXIST) {
      RegSetLastErrorText("registry store " + path + ": cannot create it (" + std::strerror(errno) + ")");
      return ERROR_CANTOPEN;
    }
  } else if (!S_ISREG(st.st_mode)) {
    RegSetLastErrorText("registry store " + path + ": not a regular file");
    return ERROR_CANTOPEN;
  }

  std::shared_ptr<RegStore> s(new RegStore);
  s->path_ = path;
  int rc = sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return s->Map(RegStoreFailure{rc, sqlite3_errstr(rc)}, false);
  sqlite3_busy_timeout(s->db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(s->db_, 1);
  if (LONG r = s->Prepare(create); r != ERROR_SUCCESS) return r;
  Stores()[path] = s;
  store = std::move(s);
  return ERROR_SUCCESS;
}

// Checks that the file is a registry store, laying out an empty file as one.
LONG RegStore::Prepare(bool create) {
  try {
    // Keep the -wal and -shm files after the last close, so that a process
    // that may only read the store can still open it in WAL mode.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    RegStmt id(*this, "PRAGMA application_id");
    id.Step();
    std::int64_t appId = id.Int(0);
    if (appId == kApplicationId) {
      RegStmt ver(*this, "PRAGMA user_version");
      ver.Step();
      if (ver.Int(0) != kSchemaVersion) {
        RegSetLastErrorText("registry store " + path_ + ": unknown layout version " +
                            std::to_string(ver.Int(0)));
        return ERROR_BADDB;
      }
      return ERROR_SUCCESS;
    }
    RegStmt tables(*this, "SELECT count(*) FROM sqlite_master");
    tables.Step();
    if (appId != 0 || tables.Int(0) != 0) {
      RegSetLastErrorText("registry store " + path_ + ": the file is another program's database");
      return ERROR_BADDB;
    }
    if (!create) return ERROR_FILE_NOT_FOUND;  // an empty file holds no keys yet
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    Exec("BEGIN IMMEDIATE");
    try {
      RegStmt again(*this, "PRAGMA application_id");
      again.Step();
      if (again.Int(0) != kApplicationId) {  // another process may have laid it out meanwhile
        Exec(kSchema);
        Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      }
      Exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return ERROR_SUCCESS;
  } catch (const RegStoreFailure& f) {
    return Map(f, create);
  }
}

LONG RegStore::Run(bool write, const std::function<LONG()>& fn) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  RegSetLastErrorText("");
  bool outer = depth_ == 0;
  try {
    Exec(outer ? (write ? "BEGIN IMMEDIATE" : "BEGIN") : "SAVEPOINT op");
  } catch (const RegStoreFailure& f) {
    return Map(f, write);
  }
  ++depth_;
  LONG result;
  bool failed = false;
  try {
    result = fn();
  } catch (const RegStoreFailure& f) {
    result = Map(f, write);
    failed = true;
  }
  --depth_;
  if (outer) {
    if (!failed && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return result;
    if (!failed) result = Map(RegStoreFailure{sqlite3_errcode(db_), sqlite3_errmsg(db_)}, write);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
  }
  if (failed) sqlite3_exec(db_, "ROLLBACK TO op", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "RELEASE op", nullptr, nullptr, nullptr);
  return result;
}

LONG RegStore::Begin() {
  mu_.lock();
  RegSetLastErrorText("");
  try {
    Exec(depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT op");
  } catch (const RegStoreFailure& f) {
    mu_.unlock();
    return Map(f, true);
  }
  ++depth_;
  return ERROR_SUCCESS;
}

LONG RegStore::End(bool commit) {
  LONG result = ERROR_SUCCESS;
  --depth_;
  bool outer = depth_ == 0;
  if (commit) {
    if (sqlite3_exec(db_, outer ? "COMMIT" : "RELEASE op", nullptr, nullptr, nullptr) != SQLITE_OK) {
      result = Map(RegStoreFailure{sqlite3_errcode(db_), sqlite3_errmsg(db_)}, true);
      commit = false;
    }
  }
  if (!commit) {
    if (outer) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK TO op", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "RELEASE op", nullptr, nullptr, nullptr);
    }
  }
  mu_.unlock();
  return result;
}

// ---- transactions ----

RegTransaction::RegTransaction(RegRoot root) {
  std::string base;
  status_ = RegStore::ForRoot(root, true, store_, base);
  if (status_ == ERROR_SUCCESS) {
    status_ = store_->Begin();
    open_ = status_ == ERROR_SUCCESS;
  }
}

RegTransaction::~RegTransaction() {
  if (open_) store_->End(false);
}

LONG RegTransaction::Commit() {
  if (!open_) return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
  open_ = false;
  return store_->End(true);
}

}  // namespace tovra
