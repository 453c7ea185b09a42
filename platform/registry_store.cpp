#include "platform/registry_store.h"

#include "platform/files.h"
#include "platform/home.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pthread.h>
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

// Plain bytes: a thread-local with a destructor would keep a plug-in module
// that carries this code from unloading while the thread lives.
thread_local char tLastError[1024];

std::mutex gStoresMu;
// Stores stay open for the life of the process, since opening one costs far
// more than an operation. One whose file was replaced or removed is opened
// afresh.
// A plain static, so that a plug-in module that carries this code closes its
// stores when it is unloaded.
std::map<std::string, std::shared_ptr<RegStore>>& Stores() {
  static std::map<std::string, std::shared_ptr<RegStore>> stores;
  return stores;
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

// Counts the forks that made this process, so that a store can tell its
// parent's connections from its own without asking the kernel every time.
std::atomic<unsigned> gForks{0};
const bool gForkWatch = [] {
  pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); });
  return true;
}();

}  // namespace

bool RegStore::Current() const { return forks_ == gForks.load(std::memory_order_relaxed); }

void RegSetLastErrorText(const std::string& text) {
  std::snprintf(tLastError, sizeof tLastError, "%s", text.c_str());
}
std::string RegLastErrorText() { return tLastError; }

// ---- statements ----

RegStmt::RegStmt(RegStore& store, const char* sql) : store_(store), stmt_(store.Acquire(sql)) {}

RegStmt::~RegStmt() { store_.Return(stmt_); }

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

int RegStmt::Columns() const { return sqlite3_column_count(stmt_); }

// ---- the store ----

void RegStore::Fail(int rc) const {
  throw RegStoreFailure{rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)};
}

sqlite3_stmt* RegStore::Acquire(const char* sql) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (auto it = stmts_.find(sql); it != stmts_.end() && it->second) {
    sqlite3_stmt* stmt = it->second;
    it->second = nullptr;  // in use; a nested use of the same text prepares its own
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  if (int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr); rc != SQLITE_OK) Fail(rc);
  return stmt;
}

void RegStore::Return(sqlite3_stmt* stmt) {
  if (!stmt) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Reset ends the statement's hold on the store.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  sqlite3_stmt*& slot = stmts_[sqlite3_sql(stmt)];
  if (slot) {
    sqlite3_finalize(stmt);
  } else {
    slot = stmt;
  }
}

int RegStore::TryExec(const char* sql) {
  try {
    RegStmt s(*this, sql);
    s.Step();
    return SQLITE_OK;
  } catch (const RegStoreFailure& f) {
    return f.rc;
  }
}

void RegStore::Exec(const char* sql) {
  if (int rc = TryExec(sql); rc != SQLITE_OK) Fail(rc);
}

std::int64_t RegStore::LastRowId() const { return sqlite3_last_insert_rowid(db_); }
int RegStore::Changes() const { return sqlite3_changes(db_); }

RegStamp RegStore::Stamp() {
  // The pragma opens the operation's read transaction if nothing has yet.
  RegStmt q(*this, "PRAGMA data_version");
  q.Step();
  return RegStamp{q.Int(0), writes_};
}

LONG RegStore::Peek(const RegSeen* known, const std::function<LONG(const RegSeen&)>& fn) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  RegSetLastErrorText("");
  if (!Current()) {
    RegSetLastErrorText("registry store " + path_ + ": the key was opened by the parent process");
    return ERROR_INVALID_HANDLE;
  }
  RegSeen now;
  // Read before the state: a commit in between shows as a changed mark at
  // the next look, which then reads the state again.
  now.mark = ReadFileMark();
  if (known && known->mark.valid && known->stamp.writes == writes_ && known->mark == now.mark) {
    now.stamp = known->stamp;
    return fn(now);
  }
  try {
    // Outside a transaction the pragma is one short read of its own, which
    // is enough to show another process's commit.
    now.stamp = Stamp();
  } catch (const RegStoreFailure& f) {
    return Map(f, false);
  }
  return fn(now);
}

RegFileMark RegStore::ReadFileMark() const {
  RegFileMark mark;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return mark;
  // Bytes 18 and 19 are 1 in rollback-journal mode (2 with the log); the
  // change counter and the rest of the mark are bytes 24 to 39.
  std::uint8_t header[40];
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return mark;
  if (header[18] != 1 || header[19] != 1) return mark;
  std::memcpy(mark.bytes.data(), header + 24, mark.bytes.size());
  mark.valid = true;
  return mark;
}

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

RegStore::~RegStore() {
  // A child process leaves its parent's connection alone: closing it could
  // act on the parent's store state.
  if (!Current()) return;
  for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

LONG RegStore::ForRoot(RegRoot root, bool create, std::shared_ptr<RegStore>& store,
                       std::string& basePath) {
  RegSetLastErrorText("");
  basePath = root == RegRoot::ClassesRoot ? "Software\\Classes" : "";
  if (root == RegRoot::CurrentUser) return Open(UserRegistryPath(), create, 0700, 0600, false, store);
  // The machine store is the owner's to write and everyone's to read.
  return Open(MachineRegistryPath(), create, 0755, 0644, true, store);
}

// Lays out a new store at path: made whole under a name of its own beside it
// and only then linked to path, so that a store file is never seen empty or
// half made. Another process that gets there first wins; its store is used.
LONG RegStore::CreateFile(const std::string& path, unsigned fileMode) {
  std::string tmp;
  const int fd = OpenUniqueFile(path + ".", UnguessableNumber(), ".new", fileMode, tmp);
  if (fd < 0) {
    RegSetLastErrorText("registry store " + path + ": cannot create it (" + std::strerror(errno) + ")");
    return ERROR_CANTOPEN;
  }
  fchmod(fd, fileMode);  // exactly this mode, whatever the umask
  ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const std::string layout = std::string("BEGIN;") + kSchema + "PRAGMA application_id=" +
                             std::to_string(kApplicationId) + ";PRAGMA user_version=" +
                             std::to_string(kSchemaVersion) + ";COMMIT;";
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, layout.c_str(), nullptr, nullptr, nullptr);
  std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close_v2(db);
  if (rc == SQLITE_OK && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    rc = SQLITE_CANTOPEN;
    why = std::strerror(errno);
  }
  ::unlink(tmp.c_str());
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  RegSetLastErrorText("registry store " + path + ": cannot create it (" + why + ")");
  return ERROR_CANTOPEN;
}

LONG RegStore::Open(const std::string& path, bool create, unsigned dirMode, unsigned fileMode,
                    bool sharedReaders, std::shared_ptr<RegStore>& store) {
  std::unique_lock<std::mutex> lock(gStoresMu);
  struct stat st;
  if (auto it = Stores().find(path); it != Stores().end()) {
    if (!it->second->Current()) {
      // SQLite state carried over a fork is not safe to build on.
      RegSetLastErrorText("registry store " + path +
                          ": this process was forked from one that had it open; use it only after exec");
      return ERROR_INVALID_HANDLE;
    }
    if (stat(path.c_str(), &st) == 0 && st.st_dev == it->second->dev_ && st.st_ino == it->second->ino_) {
      store = it->second;
      return ERROR_SUCCESS;
    }
    Stores().erase(it);  // keys still open on the old file keep it
  }
  // The store is opened without the table lock, which an operation inside a
  // transaction of another store may be waiting for.
  lock.unlock();
  if (stat(path.c_str(), &st) != 0) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeDirs(path.substr(0, slash), dirMode)) {
      RegSetLastErrorText("registry store " + path + ": cannot create its folder (" +
                          std::strerror(errno) + ")");
      return ERROR_CANTOPEN;
    }
    if (LONG r = CreateFile(path, fileMode); r != ERROR_SUCCESS) return r;
  } else if (!S_ISREG(st.st_mode)) {
    RegSetLastErrorText("registry store " + path + ": not a regular file");
    return ERROR_CANTOPEN;
  }

  std::shared_ptr<RegStore> s(new RegStore);
  s->path_ = path;
  s->forks_ = gForks.load();
  int rc = sqlite3_open_v2(path.c_str(), &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return s->Map(RegStoreFailure{rc, sqlite3_errstr(rc)}, false);
  sqlite3_busy_timeout(s->db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(s->db_, 1);
  if (LONG r = s->Prepare(sharedReaders); r != ERROR_SUCCESS) return r;
  if (stat(path.c_str(), &st) == 0) {
    s->dev_ = st.st_dev;
    s->ino_ = st.st_ino;
  }
  lock.lock();
  // Another thread may have opened it meanwhile; one connection serves all.
  auto [it, added] = Stores().emplace(path, s);
  if (!added && it->second->Current() && it->second->dev_ == s->dev_ && it->second->ino_ == s->ino_) {
    store = it->second;
    lock.unlock();
    return ERROR_SUCCESS;  // s closes once the table lock is let go
  }
  it->second = s;
  store = std::move(s);
  return ERROR_SUCCESS;
}

// Checks that the file is a whole registry store and sets its journal.
LONG RegStore::Prepare(bool sharedReaders) {
  auto bad = [this](const std::string& why) {
    RegSetLastErrorText("registry store " + path_ + ": " + RegResultText(ERROR_BADDB) + ": " + why);
    return ERROR_BADDB;
  };
  try {
    // A reader shares the file with others that may write it meanwhile:
    // everything is read from one snapshot.
    Exec("BEGIN");
    auto number = [this](const char* sql) {
      RegStmt q(*this, sql);
      q.Step();
      return q.Int(0);
    };
    const std::int64_t pages = number("PRAGMA page_count");
    const std::int64_t appId = number("PRAGMA application_id");
    const std::int64_t version = number("PRAGMA user_version");
    std::string check;
    if (pages > 0 && appId == kApplicationId) {
      // Once per process: damage that no read has met yet must not take writes.
      RegStmt q(*this, "PRAGMA quick_check(1)");
      q.Step();
      check = q.Text(0);
    }
    Exec("COMMIT");
    if (pages == 0) return bad("the file is empty");
    if (appId != kApplicationId) {
      RegSetLastErrorText("registry store " + path_ + ": the file is another program's database");
      return ERROR_BADDB;
    }
    if (check != "ok") return bad(check);
    if (version != kSchemaVersion) {
      RegSetLastErrorText("registry store " + path_ + ": unknown layout version " + std::to_string(version));
      return ERROR_BADDB;
    }
  } catch (const RegStoreFailure& f) {
    TryExec("ROLLBACK");
    return Map(f, false);
  }
  // Write-ahead logging needs its index file beside the store, which a
  // reader who may not write the folder cannot make while no other process
  // holds the store open: a store that others read keeps a rollback journal,
  // which only writers make. A store that was made with the log is switched
  // when its owner opens it alone; the private store keeps the log, which lets
  // readers and a writer go on at once. A reader leaves the mode as it is.
  if (sqlite3_db_readonly(db_, "main")) return ERROR_SUCCESS;
  const char* want = sharedReaders ? "delete" : "wal";
  std::string mode;
  try {
    RegStmt q(*this, "PRAGMA journal_mode");
    if (q.Step()) mode = q.Text(0);
  } catch (const RegStoreFailure&) {
  }
  if (mode != want) {
    // Only when no other process has the store open; else at a later open.
    sqlite3_busy_timeout(db_, 0);
    sqlite3_exec(db_, (std::string("PRAGMA journal_mode=") + want).c_str(), nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  return ERROR_SUCCESS;
}

LONG RegStore::Run(bool write, const std::function<LONG()>& fn) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  RegSetLastErrorText("");
  if (!Current()) {
    RegSetLastErrorText("registry store " + path_ + ": the key was opened by the parent process");
    return ERROR_INVALID_HANDLE;
  }
  bool outer = depth_ == 0;
  // Counted before and after the write, whatever its outcome, so that nothing
  // read before it or while it is under way passes for the state after it.
  if (write) ++writes_;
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
  if (write) ++writes_;
  if (outer) {
    if (!failed) {
      int rc = TryExec("COMMIT");
      if (rc == SQLITE_OK) return result;
      result = Map(RegStoreFailure{rc, sqlite3_errmsg(db_)}, write);
    }
    TryExec("ROLLBACK");
    return result;
  }
  if (failed) TryExec("ROLLBACK TO op");
  TryExec("RELEASE op");
  return result;
}

LONG RegStore::Begin(bool write) {
  mu_.lock();
  RegSetLastErrorText("");
  if (!Current()) {
    mu_.unlock();
    return ERROR_INVALID_HANDLE;
  }
  try {
    Exec(depth_ != 0 ? "SAVEPOINT op" : write ? "BEGIN IMMEDIATE" : "BEGIN");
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
    if (int rc = TryExec(outer ? "COMMIT" : "RELEASE op"); rc != SQLITE_OK) {
      result = Map(RegStoreFailure{rc, sqlite3_errmsg(db_)}, true);
      commit = false;
    }
  }
  if (!commit) {
    ++writes_;  // writes made inside it are undone
    if (outer) {
      TryExec("ROLLBACK");
    } else {
      TryExec("ROLLBACK TO op");
      TryExec("RELEASE op");
    }
  }
  mu_.unlock();
  return result;
}

// ---- transactions ----

RegTransaction::RegTransaction(RegRoot root, bool write) {
  std::string base;
  status_ = RegStore::ForRoot(root, write, store_, base);
  if (status_ == ERROR_SUCCESS) {
    status_ = store_->Begin(write);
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
