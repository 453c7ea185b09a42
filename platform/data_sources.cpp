#include "platform/data_sources.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/home.h"
#include "platform/ini_file.h"

#ifndef TOVRA_SQLITE_ODBC_DRIVER
#error "the build names the SQLite ODBC driver library (libsqliteodbc)"
#endif

namespace tovra {
namespace {

// The section names of an ini text, as written between the brackets.
bool NamesSection(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '[') continue;
    const std::size_t close = line.find(']', open);
    if (close != std::string::npos && EqualNoCase(line.substr(open + 1, close - open - 1), name)) return true;
  }
  return false;
}

constexpr int kDefaultTimeoutMs = 10000;

bool Prepare() {
  if (std::getenv("ODBCINI") || std::getenv("ODBCSYSINI")) return true;
  const std::string etc = HomeSubdir("etc");
  const std::string db = HomeSubdir("db");
  const bool folders = CreateDirectoryTree(etc, 0755) && CreateDirectoryTree(db, 0755);
  // unixODBC reads the user's data sources from ODBCINI and the system's from
  // ODBCSYSINI/odbc.ini: both are the station's file, so a data source of the
  // same name in a user's own ~/.odbc.ini cannot shadow it.
  setenv("ODBCSYSINI", etc.c_str(), 1);
  setenv("ODBCINI", StationOdbcIniPath().c_str(), 1);
  if (!folders) return false;
  std::string existing;
  {
    std::ifstream in(StationOdbcIniPath(), std::ios::binary);
    existing.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string missing = MissingDefaultSources(existing, db);
  if (missing.empty()) return true;
  std::ofstream out(StationOdbcIniPath(), std::ios::binary | std::ios::app);
  if (!existing.empty() && existing.back() != '\n') out << '\n';
  out << missing;
  return static_cast<bool>(out.flush());
}

}  // namespace

std::string StationOdbcIniPath() { return HomeSubdir("etc") + "/odbc.ini"; }

std::string MissingDefaultSources(const std::string& existing, const std::string& db_folder) {
  std::string text;
  for (const char* name : {kReceiveDataSource, kScheduleDataSource}) {
    if (NamesSection(existing, name)) continue;
    text += "[";
    text += name;
    text += "]\nDriver=" TOVRA_SQLITE_ODBC_DRIVER "\nDatabase=";
    text += db_folder + "/" + name + ".db";
    // Milliseconds a connection waits for another writer of the same file.
    text += "\nTimeout=" + std::to_string(kDefaultTimeoutMs);
    // Rows are stepped as they are fetched rather than the whole result
    // being copied into the driver's memory first.
    text += "\nStepAPI=1\n\n";
  }
  return text;
}

std::optional<SqliteSource> StationSqliteSource(const std::string& name) {
  const char* ini = std::getenv("ODBCINI");
  if (!ini || StationOdbcIniPath() != ini) return std::nullopt;
  const std::vector<IniSection> sections = LoadIniFile(ini);
  if (IniReadString(sections, name, "Driver", "") != TOVRA_SQLITE_ODBC_DRIVER) return std::nullopt;
  SqliteSource source;
  source.file = IniReadString(sections, name, "Database", "");
  if (source.file.empty()) return std::nullopt;
  source.busy_ms = static_cast<int>(std::min<std::uint32_t>(
      IniReadInt(sections, name, "Timeout", kDefaultTimeoutMs), std::numeric_limits<int>::max()));
  return source;
}

bool PrepareStationDataSources() {
  static std::once_flag once;
  static bool prepared = false;
  std::call_once(once, [] { prepared = Prepare(); });
  return prepared;
}

}  // namespace tovra
