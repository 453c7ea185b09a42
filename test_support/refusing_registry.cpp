#include "test_support/refusing_registry.h"

#include <sqlite3.h>
#include <stdexcept>
#include <utility>

namespace tovra::test {

namespace {
constexpr const char* kEvents[] = {"INSERT", "UPDATE", "DELETE"};
}

// Triggers on the values' table: the store's own connection sees them at its
// next statement, and a key, which lives in another table, is still made.
RefuseValueWrites::RefuseValueWrites(std::string store_path) : path_(std::move(store_path)) {
  for (const char* event : kEvents)
    Exec(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
         " ON vals BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
}

RefuseValueWrites::~RefuseValueWrites() {
  try {
    Lift();
  } catch (const std::exception&) {
  }
}

void RefuseValueWrites::Lift() {
  if (lifted_) return;
  lifted_ = true;
  for (const char* event : kEvents) Exec(std::string("DROP TRIGGER refuse_") + event);
}

void RefuseValueWrites::Exec(const std::string& sql) const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error(path_ + ": the store does not open");
  }
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string why = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(path_ + ": " + sql + ": " + why);
}

}  // namespace tovra::test
