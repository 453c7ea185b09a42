// The schedule database: the table Schedule of the data source
// "TovraSchedule" (platform/data_sources.h), made when it is missing. Rows
// come from the script function ScheduleScript and from any outside program,
// which then sets the scheduler's update event.
//
//   Schedule (ID auto key, Name, Comment, ScheduleInfo, ScriptPath,
//             ScriptInitialization)
//
// ScheduleInfo is a rule text (schedule/schedule.h): a DTSTART line in local
// time, then optionally the RRULE text. The texts are columns of up to
// kMaxScheduleText bytes; the table is outside input, so a row with a longer
// text is read as unreadable (no rule, and the reason), and at most
// kMaxScheduleRows rows are read (the caller learns the first row left out,
// to say so). One thread at a time uses an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db.h"

namespace tovra {

inline constexpr std::size_t kMaxScheduleText = 255;
inline constexpr std::size_t kMaxScheduleRows = 10000;

struct ScheduleRow {
  std::int64_t id = -1;  // assigned by the database
  std::string name;
  std::string comment;
  std::string schedule_info;
  std::string script_path;
  std::string script_init;
  bool readable = true;  // false: a text was too long or could not be read
  std::string problem;   // why not: the column and the database's reason
};

class ScheduleDatabase {
 public:
  // Opens the data source when it is not open and makes the table when it
  // is missing: 0, or -1 with the database's error text.
  int Open(std::string& error);
  // Database errors are swallowed.
  void Close();
  bool IsOpen() const { return connection_.IsOpen(); }

  // Every row, in ID order, up to kMaxScheduleRows: their number, or -1 for
  // an empty table or an error. *left_out, when given, is the ID of the first
  // row past that bound, or -1 when none is.
  int LoadAll(std::vector<ScheduleRow>& rows, std::int64_t* left_out = nullptr);
  // Inserts Name, Comment, ScheduleInfo, ScriptPath and ScriptInitialization;
  // the database assigns the ID. False, with the reason, when the row was not
  // stored: the database is not open, a text is too long, or the write
  // failed.
  bool AddRow(const ScheduleRow& row, std::string& error);
  // 0 when the row of that id was deleted; -1 for the id -1, a missing row or
  // an error.
  int DeleteRow(std::int64_t id);

 private:
  DbConnection connection_;
};

}  // namespace tovra
