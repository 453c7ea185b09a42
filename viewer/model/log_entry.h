// The rows the viewer keeps in its maps: one log entry per transmission or
// received file, one selective item per announced item, and how a row read
// from the receive database becomes one.
//
// - Paths split at their last separator (path_split.h): a transmission or file
//   path at '/', a selective item's Name at '\' (the sender's form).
// - Times are calendar times of whole seconds; 0 means no value.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tovra::viewer {

struct LogEntry;

// A log row as a table holds it (log_table.h): its texts point into the
// table and stay valid while the table's lock is held and it is not changed.
struct LogEntryView {
  std::string_view name;
  std::string_view file_name;
  std::string_view directory;
  std::int32_t status = 0;
  std::uint32_t trans_id = 0;
  std::int64_t size = 0;
  std::time_t tx_start = 0;
  std::time_t rx_start = 0;
  std::time_t rx_stop = 0;

  operator LogEntry() const;
};

struct LogEntry {
  std::string name;       // a transmission's Name, or its file name when Name is empty; empty for a file
  std::string file_name;  // last component of the path
  std::string directory;  // the path without its last component
  std::int32_t status = 0;
  std::uint32_t trans_id = 0;
  std::int64_t size = 0;
  std::time_t tx_start = 0;
  std::time_t rx_start = 0;
  std::time_t rx_stop = 0;

  LogEntryView View() const {
    return {name, file_name, directory, status, trans_id, size, tx_start, rx_start, rx_stop};
  }
};

inline LogEntryView::operator LogEntry() const {
  return {std::string(name), std::string(file_name), std::string(directory), status, trans_id, size,
          tx_start,          rx_start,               rx_stop};
}

// Item states.
inline constexpr std::int32_t kSelectiveReceive = 0;
inline constexpr std::int32_t kSelectiveIgnore = 1;
inline constexpr std::int32_t kSelectiveReceived = 2;

struct SelectiveItem {
  std::string guid;
  std::string name;   // last component of Name
  std::string group;  // Name without its last component, always beginning with '\'
  std::string comment;
  std::int32_t type = 0;
  std::int32_t state = kSelectiveReceive;
  std::string size;
  std::string destination;
  std::int32_t receive_count = 0;
};

// The columns of one Transmissions row.
struct TransmissionRow {
  std::uint32_t trans_id = 0;
  std::int32_t status = 0;
  std::string name;
  std::string main_file_path;
  std::time_t tx_start = 0;
  std::time_t rx_start = 0;
  std::time_t rx_stop = 0;
};

// The columns of one ReceivedFiles row.
struct FileRow {
  std::uint32_t auto_index = 0;
  std::uint32_t trans_id = 0;
  std::int32_t status = 0;
  std::string file_path;
  std::string virtual_path;
  std::time_t rx_start = 0;
  std::time_t rx_stop = 0;
};

// The columns of one SelectiveReception row.
struct SelectiveRow {
  std::string guid;
  std::string name;
  std::string comment;
  std::int32_t type = 0;
  std::string size;
  std::string destination;
  std::time_t expire = 0;
  std::int32_t ignore = 0;
  std::int32_t recv_count = 0;
};

LogEntry EntryOfTransmission(const TransmissionRow& row);
LogEntry EntryOfFile(const FileRow& row);
// The same rows over the texts of the row read, for a table to copy.
LogEntryView ViewOfTransmission(const TransmissionRow& row);
LogEntryView ViewOfFile(const FileRow& row);
// False when the row is not shown: its group begins and ends with '\', or it
// is a type 1 item received before.
bool ItemOfSelectiveRow(const SelectiveRow& row, SelectiveItem& out);

}  // namespace tovra::viewer
