// What the two log lists show: their columns, the text of a cell, the order
// of a column, and which rows a list holds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "viewer/model/column_info.h"
#include "viewer/model/log_entry.h"

namespace tovra::viewer {

// Column kinds of the log lists.
enum LogColumn : int {
  kPublicationColumn = 0,
  kStatusColumn = 1,
  kFileNameColumn = 2,
  kLocationColumn = 3,
  kTransmissionIdColumn = 4,
  kTxStartColumn = 5,
  kRxStartColumn = 6,
  kRxStopColumn = 7,
};

enum class LogPane { Files = 1, Transmissions = 2 };

inline constexpr const char* kTransPaneKey = "Software\\Vequor\\Tovra\\Veskal\\TransPane";
inline constexpr const char* kFilePaneKey = "Software\\Vequor\\Tovra\\Veskal\\FilePane";

// The pane's columns with their default shown flags.
std::vector<ColumnInfo> DefaultColumns(LogPane pane);

// "%m/%d/%y %I:%M:%S %p" in local time and the C locale; empty for 0.
std::string LogTimeText(std::time_t when);
std::string StatusText(std::int32_t status);
// The text of a cell; the column of position 0 shows the item's own text
// (ItemText).
std::string CellText(const LogEntry& entry, int kind);
std::string ItemText(LogPane pane, const LogEntry& entry);

// Ascending order of a column: < 0, 0 or > 0. Names and file names compare
// without regard to ASCII case, directories exactly (two folders that differ
// in case are two folders).
int CompareByColumn(int kind, const LogEntry& a, const LogEntry& b);

// Whether a row belongs in the list: every transmission; a file only in the
// selected directory, and none while no directory is selected.
bool Belongs(LogPane pane, const LogEntry& entry, const std::string& selected_directory);
bool Belongs(LogPane pane, const LogEntryView& entry, const std::string& selected_directory);

// The path a list opens for an entry.
std::string EntryPath(const LogEntry& entry);

}  // namespace tovra::viewer
