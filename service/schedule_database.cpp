/*
 * Keeps the schedule's rows in one SQL table behind a single connection. Open has to succeed
 * first: it makes the connection and the table, and the row methods answer with a failure while
 * the connection is closed. Row values reach the database as bound parameters, not as statement
 * text, and texts are held to the same length bound on the way in and on the way out.
 */
#include "service/schedule_database.h"

#include "platform/data_sources.h"

namespace tovra {
namespace {

// The row key is the one thing the database products spell differently.
std::string TableStatement(DbConnection& db) {
  const char* key = db.DbmsName() == "PostgreSQL" ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  return std::string("CREATE TABLE IF NOT EXISTS Schedule (ID ") + key +
         ", Name VARCHAR(255), Comment VARCHAR(255), ScheduleInfo VARCHAR(255), ScriptPath VARCHAR(255), "
         "ScriptInitialization VARCHAR(255))";
}

}  // namespace

int ScheduleDatabase::Open(std::string& error) {
  // Open may be called again on an open connection: it then only makes sure that the table is
  // there.
  if (!connection_.IsOpen()) {
    PrepareStationDataSources();
    if (!connection_.Open(kScheduleDataSource)) {
      error = connection_.ErrorText();
      return -1;
    }
  }
  const std::string table = TableStatement(connection_);
  // Another process making the table at the same moment can make one
  // attempt fail; the second then finds it there.
  if (!connection_.Execute(table.c_str()) && !connection_.Execute(table.c_str())) {
    error = connection_.ErrorText();
    // The error text is taken before the close. Closing keeps IsOpen from staying true after a
    // failed Open, and the next Open connects afresh.
    connection_.Close();
    return -1;
  }
  return 0;
}

void ScheduleDatabase::Close() { connection_.Close(); }

int ScheduleDatabase::LoadAll(std::vector<ScheduleRow>& rows, std::int64_t* left_out) {
  // Set before the first check, so that the early returns leave a definite value too.
  if (left_out) *left_out = -1;
  if (!connection_.IsOpen()) return -1;
  DbStatement st = connection_.Prepare(
      "SELECT ID, Name, Comment, ScheduleInfo, ScriptPath, ScriptInitialization FROM Schedule ORDER BY ID");
  if (!st.Execute()) return -1;
  static constexpr const char* kColumns[] = {"Name", "Comment", "ScheduleInfo", "ScriptPath", "ScriptInitialization"};
  int count = 0;
  while (st.Fetch() == DbFetch::Row) {
    ScheduleRow row;
    if (!st.GetInt(1, row.id)) continue;
    // The ID is read before this test so that the first row left out can be named: of 10001 rows
    // read into an empty vector, 10000 are kept and *left_out is the ID of the last.
    if (rows.size() >= kMaxScheduleRows) {
      if (left_out) *left_out = row.id;
      break;
    }
    std::string* const texts[] = {&row.name, &row.comment, &row.schedule_info, &row.script_path, &row.script_init};
    // The first bad text ends the loop and the later fields stay empty. The row is still added and
    // counted, so that the caller can report its problem. Column 1 is the ID, hence i + 2.
    for (int i = 0; i < 5 && row.readable; ++i) {
      if (!st.GetText(i + 2, *texts[i], kMaxScheduleText)) {
        row.readable = false;
        row.problem = std::string(kColumns[i]) + ": " + st.ErrorText();
      }
    }
    rows.push_back(std::move(row));
    ++count;
  }
  return count == 0 ? -1 : count;
}

bool ScheduleDatabase::AddRow(const ScheduleRow& row, std::string& error) {
  if (!connection_.IsOpen()) {
    error = "The database is not open.";
    return false;
  }
  for (const std::string* text : {&row.name, &row.comment, &row.schedule_info, &row.script_path, &row.script_init}) {
    // The length is in bytes, not characters: 255 bytes are stored, 256 are refused before the
    // database is asked.
    if (text->size() > kMaxScheduleText) {
      error = "A text is longer than " + std::to_string(kMaxScheduleText) + " bytes.";
      return false;
    }
  }
  DbStatement st = connection_.Prepare(
      "INSERT INTO Schedule (Name, Comment, ScheduleInfo, ScriptPath, ScriptInitialization) VALUES (?, ?, ?, ?, ?)");
  st.BindText(1, row.name);
  st.BindText(2, row.comment);
  st.BindText(3, row.schedule_info);
  st.BindText(4, row.script_path);
  st.BindText(5, row.script_init);
  if (!st.Execute()) {
    error = st.ErrorText();
    return false;
  }
  return true;
}

int ScheduleDatabase::DeleteRow(std::int64_t id) {
  if (id == -1 || !connection_.IsOpen()) return -1;
  DbStatement st = connection_.Prepare("DELETE FROM Schedule WHERE ID = ?");
  st.BindInt(1, id);
  // The statement also succeeds when no row has that id; the row count tells the two cases apart.
  return st.Execute() && st.RowCount() > 0 ? 0 : -1;
}

}  // namespace tovra
