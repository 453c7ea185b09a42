/*
 * Turns database rows into log entries and selective items. The View functions build views over
 * the row's own strings, so the row must outlive them; the Entry functions convert such a view at
 * once into an entry that owns its texts. ItemOfSelectiveRow builds its item from copies.
 */
#include "viewer/model/log_entry.h"

#include "viewer/model/path_split.h"

namespace tovra::viewer {

LogEntryView ViewOfTransmission(const TransmissionRow& row) {
  LogEntryView e;
  e.name = row.name;
  e.file_name = LastPathComponentView(row.main_file_path, kFileSeparator);
  e.directory = FileDirectoryView(row.main_file_path);
  e.status = row.status;
  e.trans_id = row.trans_id;
  e.tx_start = row.tx_start;
  e.rx_start = row.rx_start;
  e.rx_stop = row.rx_stop;
  if (e.name.empty() && !e.file_name.empty()) e.name = e.file_name;
  return e;
}

LogEntryView ViewOfFile(const FileRow& row) {
  LogEntryView e;
  e.file_name = LastPathComponentView(row.file_path, kFileSeparator);
  e.directory = FileDirectoryView(row.file_path);
  e.status = row.status;
  e.trans_id = row.trans_id;
  e.rx_start = row.rx_start;
  e.rx_stop = row.rx_stop;
  return e;
}

LogEntry EntryOfTransmission(const TransmissionRow& row) { return ViewOfTransmission(row); }
LogEntry EntryOfFile(const FileRow& row) { return ViewOfFile(row); }

bool ItemOfSelectiveRow(const SelectiveRow& row, SelectiveItem& out) {
  SelectiveItem item;
  item.guid = row.guid;
  item.name = LastPathComponent(row.name, kItemSeparator);
  item.group = ParentPath(row.name, kItemSeparator);
  // A name without a parent lands in the root group and a relative parent gains a leading
  // separator: "b" gives "\", "a\b" gives "\a". A parent that still ends in a separator, as from
  // "\a\\b", rejects the row.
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
  // out is written only here, so a rejected row leaves it as it was.
  out = std::move(item);
  return true;
}

}  // namespace tovra::viewer
