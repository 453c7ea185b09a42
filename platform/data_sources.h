// The station's ODBC data sources. unixODBC reads them from an odbc.ini of
// the station's own, $TOVRA_HOME/etc/odbc.ini, found through ODBCINI and
// ODBCSYSINI, so nothing system-wide needs to be configured.
//
// - Unless ODBCINI or ODBCSYSINI is set already (the operator keeps the data
//   sources elsewhere, and then the file is theirs), both are pointed at the
//   station's file and its folder, and every default data source that the file
//   lacks is added: "TovraReceive" and "TovraSchedule", each the SQLite ODBC
//   driver over a file of the same name in $TOVRA_HOME/db.
// - A station that shares its receive log points "TovraReceive" in that file at
//   another database (PostgreSQL through odbc-postgresql); an entry that is
//   there is never changed.
// - unixODBC keeps the folder it found first for the life of the process, so
//   this runs once per process, before the first connection, and a later
//   change of TOVRA_HOME does not move the data sources.
#pragma once

#include <optional>
#include <string>

namespace tovra {

inline constexpr const char* kReceiveDataSource = "TovraReceive";
inline constexpr const char* kScheduleDataSource = "TovraSchedule";

// The odbc.ini of the station: $TOVRA_HOME/etc/odbc.ini.
std::string StationOdbcIniPath();

// Sets up the environment and the file once per process; later calls answer
// what the first one did. False when the station's file or its db folder
// cannot be written (the connections then fail with the driver's text).
bool PrepareStationDataSources();

// A data source that the station's own SQLite ODBC driver serves from one
// file, for a reader that opens the file itself: the entry's "Database" and
// its "Timeout" in milliseconds.
struct SqliteSource {
  std::string file;
  int busy_ms = 0;
};
// Nothing when the data sources are read from a file other than the
// station's (the operator set ODBCINI), when the entry is missing, names
// another driver or no file.
std::optional<SqliteSource> StationSqliteSource(const std::string& name);

// The odbc.ini text of the default data sources that `existing` (an odbc.ini
// text) does not name yet; empty when it names them all. Section names
// compare without regard to case, as unixODBC compares them.
std::string MissingDefaultSources(const std::string& existing, const std::string& db_folder);

}  // namespace tovra
