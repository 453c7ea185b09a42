// One open registry store file: its SQLite connection, its transactions and
// the mapping of SQLite failures to registry results. Internal to the
// registry; callers use RegKey and RegTransaction.
#pragma once

#include "platform/registry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tovra {

// Thrown inside a store operation when SQLite fails; RegStore::Run turns it
// into a result code and the thread's error text.
struct RegStoreFailure {
  int rc;
  std::string text;
};

// A prepared statement that is finalised when it goes out of scope.
class RegStmt {
 public:
  RegStmt(RegStore& store, const char* sql);
  ~RegStmt();
  RegStmt(const RegStmt&) = delete;
  RegStmt& operator=(const RegStmt&) = delete;

  RegStmt& Bind(int index, std::int64_t v);
  RegStmt& BindText(int index, std::string_view v);
  RegStmt& BindBlob(int index, const void* data, std::size_t size);
  // true while a row is there.
  bool Step();
  std::int64_t Int(int col) const;
  std::string Text(int col) const;
  const void* Blob(int col) const;
  std::size_t Bytes(int col) const;
  int Columns() const;

 private:
  RegStore& store_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Tells whether a store changed between two moments: another connection's
// commit moves version, any write of this connection (also one rolled back)
// moves writes.
struct RegStamp {
  std::int64_t version = 0;
  std::uint64_t writes = 0;
  bool operator==(const RegStamp&) const = default;
};

// The bytes of a rollback-journal store's header by which SQLite itself
// tells that another connection has committed (the file change counter and
// what follows it); not valid for a store in write-ahead-log mode, whose
// commits leave the header as it is.
struct RegFileMark {
  bool valid = false;
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const RegFileMark&) const = default;
};

// A store's state as a Peek saw it: the stamp, and the file mark read just
// before it.
struct RegSeen {
  RegStamp stamp;
  RegFileMark mark;
};

class RegStore {
 public:
  // The store for a root and its key below which the root's keys lie (the
  // store's top key, or HKLM "Software\Classes" for HKEY_CLASSES_ROOT).
  // With create false a missing store file answers ERROR_FILE_NOT_FOUND.
  static LONG ForRoot(RegRoot root, bool create, std::shared_ptr<RegStore>& store,
                      std::string& basePath);
  ~RegStore();

  static constexpr std::int64_t kTopKey = 1;

  // Runs fn as one transaction (nested in the thread's open one, if any);
  // a SQLite failure rolls it back and becomes the result.
  LONG Run(bool write, const std::function<LONG()>& fn);

  // For RegTransaction: holds the store for this thread until End().
  LONG Begin(bool write);
  LONG End(bool commit);

  [[noreturn]] void Fail(int rc) const;
  // One statement, through the statement cache.
  void Exec(const char* sql);
  // The same without throwing; answers the SQLite result.
  int TryExec(const char* sql);
  // Prepared statements are kept for reuse: an operation costs no parsing.
  sqlite3_stmt* Acquire(const char* sql);
  void Return(sqlite3_stmt* stmt);
  std::int64_t LastRowId() const;
  int Changes() const;
  // Inside an operation: the store's state as this operation sees it.
  RegStamp Stamp();
  // Runs fn under the store's lock with the store's state as of now, read
  // without an operation's transaction (inside the thread's open one, if
  // any); fn may start operations of its own. When `known` is a state that
  // an earlier Peek gave, this connection has written nothing since and the
  // file mark is still the same, no connection has committed since: known is
  // the state now, and no read of the store's state is needed.
  LONG Peek(const RegSeen* known, const std::function<LONG(const RegSeen&)>& fn);
  sqlite3* Db() const { return db_; }
  const std::string& Path() const { return path_; }

 private:
  RegStore() = default;
  // sharedReaders: others who may not write the store read it.
  static LONG Open(const std::string& path, bool create, unsigned dirMode, unsigned fileMode,
                   bool sharedReaders, std::shared_ptr<RegStore>& store);
  static LONG CreateFile(const std::string& path, unsigned fileMode);
  LONG Prepare(bool sharedReaders);
  LONG Map(const RegStoreFailure& f, bool write) const;

  // Whether this process opened the connection (not a parent before fork).
  bool Current() const;
  // The header's mark as the file holds it now, read through the
  // connection's own file handle (a handle of our own would lose SQLite's
  // locks when closed); invalid in write-ahead-log mode or when unreadable.
  RegFileMark ReadFileMark() const;

  std::string path_;
  unsigned forks_ = 0;  // the process's fork count when opened
  dev_t dev_ = 0;  // the file's identity when opened
  ino_t ino_ = 0;
  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;  // also guards stmts_
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
  int depth_ = 0;  // open transaction levels of the thread that holds mu_
  std::uint64_t writes_ = 0;  // writes begun or undone on this connection
};

// The registry's per-thread error text.
void RegSetLastErrorText(const std::string& text);

}  // namespace tovra
