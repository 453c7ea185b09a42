/*
 * Gives the log lists their columns, cell texts, sort order and row membership. A column's kind
 * ties these together: DefaultColumns hands it out, and CellText and CompareByColumn switch on it,
 * so a new column needs a case in both. Comparing uses the entry's values, not the displayed text,
 * which keeps times in real order rather than in month-first text order.
 */
#include "viewer/model/list_cells.h"

#include <locale.h>
#include <time.h>

#include "platform/ascii_case.h"

namespace tovra::viewer {
namespace {

// Places 0 between 5 and 6 and keeps the ranks distinct: 5 stays 5, 0 becomes 6 and 6 becomes 7.
int StatusRank(std::int32_t status) {
  if (status == 0) return 6;
  if (status >= 6) return status + 1;
  return status;
}

template <class T>
int Order(const T& a, const T& b) {
  // Compares instead of subtracting, which could overflow, or wrap for unsigned values.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::vector<ColumnInfo> DefaultColumns(LogPane pane) {
  if (pane == LogPane::Transmissions)
    return {{"Publication", kPublicationColumn, LVCFMT_LEFT, 1, 0},
            {"Status    ", kStatusColumn, LVCFMT_LEFT, 1, 0},
            {"File Name", kFileNameColumn, LVCFMT_LEFT, 1, 0},
            {"Location", kLocationColumn, LVCFMT_LEFT, 0, 0},
            {"Transmission ID", kTransmissionIdColumn, LVCFMT_LEFT, 0, 0},
            {"Tx Start Time", kTxStartColumn, LVCFMT_LEFT, 0, 0},
            {"Rx Start Time", kRxStartColumn, LVCFMT_LEFT, 0, 0},
            {"Rx Stop Time", kRxStopColumn, LVCFMT_LEFT, 1, 0}};
  return {{"File Name", kFileNameColumn, LVCFMT_LEFT, 1, 0},
          {"Status    ", kStatusColumn, LVCFMT_LEFT, 1, 0},
          {"Location", kLocationColumn, LVCFMT_LEFT, 0, 0},
          {"Transmission ID", kTransmissionIdColumn, LVCFMT_LEFT, 0, 0},
          {"Rx Start Time", kRxStartColumn, LVCFMT_LEFT, 0, 0},
          {"Rx Stop Time", kRxStopColumn, LVCFMT_LEFT, 1, 0}};
}

std::string LogTimeText(std::time_t when) {
  // Zero counts as no time, so the cell is blank instead of showing the epoch.
  if (when == 0) return {};
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  // Created once and kept. The C locale fixes AM and PM whatever the user's language, while the
  // hour is still local time: 01/31/24 02:05:09 PM.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char text[64];
  const std::size_t n = strftime_l(text, sizeof text, "%m/%d/%y %I:%M:%S %p", &local, c_locale);
  return std::string(text, n);
}

std::string StatusText(std::int32_t status) {
  switch (status) {
    case 1:
      return "Incomplete";
    case 2:
      return "Complete";
    case 3:
      return "Validated";
    default:
      // Other statuses show as their number, so 5 appears as "5".
      return std::to_string(status);
  }
}

std::string CellText(const LogEntry& e, int kind) {
  switch (kind) {
    case kPublicationColumn:
      return e.name;
    case kStatusColumn:
      return StatusText(e.status);
    case kFileNameColumn:
      return e.file_name;
    case kLocationColumn:
      return e.directory;
    case kTransmissionIdColumn:
      return std::to_string(e.trans_id);
    case kTxStartColumn:
      return LogTimeText(e.tx_start);
    case kRxStartColumn:
      return LogTimeText(e.rx_start);
    case kRxStopColumn:
      return LogTimeText(e.rx_stop);
    default:
      return {};
  }
}

std::string ItemText(LogPane pane, const LogEntry& entry) {
  return pane == LogPane::Transmissions ? entry.name : entry.file_name;
}

int CompareByColumn(int kind, const LogEntry& a, const LogEntry& b) {
  switch (kind) {
    case kPublicationColumn:
      return CompareNoCase(a.name.c_str(), b.name.c_str());
    case kStatusColumn:
      return Order(StatusRank(a.status), StatusRank(b.status));
    case kFileNameColumn:
      return CompareNoCase(a.file_name.c_str(), b.file_name.c_str());
    case kLocationColumn:
      // Directories compare byte by byte, case included, unlike the publication and file names.
      return a.directory.compare(b.directory);
    case kTransmissionIdColumn:
      return Order(a.trans_id, b.trans_id);
    case kTxStartColumn:
      return Order(a.tx_start, b.tx_start);
    case kRxStartColumn:
      return Order(a.rx_start, b.rx_start);
    case kRxStopColumn:
      return Order(a.rx_stop, b.rx_stop);
    default:
      // An unknown kind makes all rows equal.
      return 0;
  }
}

bool Belongs(LogPane pane, const LogEntryView& entry, const std::string& selected_directory) {
  if (pane == LogPane::Transmissions) return true;
  // The match is exact: /data matches neither /data/ nor /data/sub. With no directory selected, no
  // file row belongs.
  return !selected_directory.empty() && entry.directory == selected_directory;
}

bool Belongs(LogPane pane, const LogEntry& entry, const std::string& selected_directory) {
  return Belongs(pane, entry.View(), selected_directory);
}

// /data and a.txt give /data/a.txt, / and a.txt give /a.txt, and an empty directory gives the bare
// name.
std::string EntryPath(const LogEntry& entry) {
  if (entry.directory.empty()) return entry.file_name;
  // The root's own separator is not doubled.
  return entry.directory.back() == '/' ? entry.directory + entry.file_name : entry.directory + "/" + entry.file_name;
}

}  // namespace tovra::viewer
