#include "viewer/model/log_entry.h"

#include "viewer/model/path_split.h"

namespace tovra::viewer {

LogEntry EntryOfTransmission(const TransmissionRow& row) {
  LogEntry e;
  e.name = row.name;
  e.file_name = LastPathComponent(row.main_file_path, kFileSeparator);
  e.directory = FileDirectory(row.main_file_path);
  e.status = row.status;
  e.trans_id = row.trans_id;
  e.tx_start = row.tx_start;
  e.rx_start = row.rx_start;
  e.rx_stop = row.rx_stop;
  if (e.name.empty() && !e.file_name.empty()) e.name = e.file_name;
  return e;
}

LogEntry EntryOfFile(const FileRow& row) {
  LogEntry e;
  e.file_name = LastPathComponent(row.file_path, kFileSeparator);
  e.directory = FileDirectory(row.file_path);
  e.status = row.status;
  e.trans_id = row.trans_id;
  e.rx_start = row.rx_start;
  e.rx_stop = row.rx_stop;
  return e;
}

bool ItemOfSelectiveRow(const SelectiveRow& row, SelectiveItem& out) {
  SelectiveItem item;
  item.guid = row.guid;
  item.name = LastPathComponent(row.name, kItemSeparator);
  item.group = ParentPath(row.name, kItemSeparator);
  if (item.group.empty()) {
    item.group = std::string(1, kItemSeparator);
  } else if (item.group.front() == '\\') {
    if (item.group.back() == '\\') return false;
  } else {
    item.group.insert(item.group.begin(), '\\');
  }
  item.comment = row.comment;
  item.type = row.type;
  item.state = row.ignore;
  item.size = row.size;
  item.destination = row.destination;
  item.receive_count = row.recv_count;
  if (item.type == 1 && item.receive_count > 0) return false;
  if (item.type == 2 && item.receive_count > 0) item.state = kSelectiveReceived;
  out = std::move(item);
  return true;
}

}  // namespace tovra::viewer
