// Feeds arbitrary bytes as the texts of a receive-log row (a sender's item
// name, a received file's path) to the viewer's row readers. Beyond crashes
// it checks what every split must be: the parent and the last component put
// back together give the path (less one trailing separator), the last
// component holds no separator, a shown item's group begins with '\', and
// one that began so in the sender's name does not end with one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer/model/log_entry.h"
#include "viewer/model/path_split.h"

namespace {

void Check(bool ok, const char* what, const std::string& text) {
  if (!ok) {
    std::fprintf(stderr, "row fuzz: %s: %s\n", what, text.c_str());
    std::abort();
  }
}

void CheckSplit(const std::string& path, char separator) {
  using namespace tovra::viewer;
  const std::string last = LastPathComponent(path, separator);
  const std::string parent = ParentPath(path, separator);
  std::string whole = path;
  if (!whole.empty() && whole.back() == separator) whole.pop_back();
  Check(last.find(separator) == std::string::npos, "a separator in the last component", path);
  Check((parent.empty() && whole == last) || whole == parent + separator + last, "the split loses text", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovra::viewer;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckSplit(text, kFileSeparator);
  CheckSplit(text, kItemSeparator);

  SelectiveRow row;
  row.name = text;
  row.type = size % 3;
  row.recv_count = static_cast<std::int32_t>(size % 2);
  SelectiveItem item;
  if (ItemOfSelectiveRow(row, item)) {
    Check(!item.group.empty() && item.group.front() == '\\', "a group not from the top", text);
    const bool from_top = !text.empty() && text.front() == '\\';
    Check(!from_top || item.group == "\\" || item.group.back() != '\\', "a group ending in a separator", text);
  }
  TransmissionRow t;
  t.main_file_path = text;
  const LogEntry e = EntryOfTransmission(t);
  Check(!e.name.empty() || e.file_name.empty(), "a transmission without a name", text);
  return 0;
}
