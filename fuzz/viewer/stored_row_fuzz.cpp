// Feeds arbitrary bytes as what a receive-log row holds in the SQLite file:
// the first line as the stored text of a date-time column, the rest as a
// file's path, read back natively and kept in a log table. Beyond crashes it
// checks that a text comes back whole, that a time reads or is 0, and that
// the table gives back the row it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db.h"
#include "viewer/model/log_table.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "stored row fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovra;
  using namespace tovra::viewer;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string stored_time = input.substr(0, line);
  const std::string path = line == std::string::npos ? std::string() : input.substr(line + 1);

  static DbConnection db;
  if (!db.IsOpen()) {
    Check(db.OpenSqliteFile(":memory:", 0), "no database");
    Check(db.Execute("CREATE TABLE t (at TIMESTAMP, path TEXT)"), "no table");
  }
  db.Execute("DELETE FROM t");
  DbStatement insert = db.Prepare("INSERT INTO t VALUES (?, ?)");
  insert.BindText(1, stored_time);
  insert.BindText(2, path);
  Check(insert.Execute(), "the row is not stored");

  DbStatement select = db.Prepare("SELECT at, path FROM t");
  Check(select.Execute() && select.Fetch() == DbFetch::Row, "the row is not read");
  std::time_t at = -1;
  std::string text;
  const bool time_read = select.GetTime(1, at);
  Check(time_read || at == 0, "a failed time is not 0");
  Check(select.GetText(2, text, 32 * 1024) == (path.size() <= 32 * 1024), "the bound is not kept");
  if (path.size() > 32 * 1024) return 0;
  Check(text == path, "the text does not come back whole");

  FileRow row;
  row.auto_index = 1;
  row.file_path = text;
  row.rx_stop = at;
  const LogEntryView put = ViewOfFile(row);
  LogTable table;
  Check(table.Put(1, put), "the row is refused");
  const LogEntryView got = (*table.find(1)).second;
  Check(got.file_name == put.file_name && got.directory == put.directory && got.rx_stop == at, "the table changes the row");
  return 0;
}
