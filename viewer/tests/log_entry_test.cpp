/*
 * Checks how paths are split and how database rows become the entries and selective items that the
 * viewer lists. ParentPath and LastPathComponent are tried alone first. The row conversions split
 * paths in the same way, except that a path directly under the root keeps "/" as its directory,
 * where ParentPath gives an empty text.
 */
#include <gtest/gtest.h>

#include <string>

#include "viewer/model/log_entry.h"
#include "viewer/model/path_split.h"

namespace {

using namespace tovra::viewer;

struct SplitCase {
  const char* path;
  char separator;
  const char* last;
  const char* parent;
};

TEST(PathSplit, LastComponentAndParent) {
  // One separator at the end is dropped before the split: /recv/dir/ gives dir under /recv. Just
  // one goes, so dir// becomes dir/, whose last component is empty.
  const SplitCase cases[] = {
      {"C:\\dir\\", '\\', "dir", "C:"},
      {"C:\\dir\\a.txt", '\\', "a.txt", "C:\\dir"},
      {"a.txt", '\\', "a.txt", ""},
      {"", '\\', "", ""},
      {"\\", '\\', "", ""},
      {"/recv/dir/", '/', "dir", "/recv"},
      {"/recv/dir/a.txt", '/', "a.txt", "/recv/dir"},
      {"a.txt", '/', "a.txt", ""},
      {"/a.txt", '/', "a.txt", ""},
      {"dir//", '/', "", "dir"},
      // The other separator is part of a name.
      {"/recv/x\\y", '/', "x\\y", "/recv"},
      {"x\\y/z", '\\', "y/z", "x"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(LastPathComponent(c.path, c.separator), c.last) << c.path;
    EXPECT_EQ(ParentPath(c.path, c.separator), c.parent) << c.path;
  }
}

TEST(LogRows, TransmissionListedUnderItsNameOrItsMainFile) {
  // The largest 32-bit id must come through unsigned. The row's own name is empty, so the main
  // file's name takes its place.
  TransmissionRow row{4294967295u, 2, "", "/recv/news/a.txt", 10, 20, 30};
  LogEntry e = EntryOfTransmission(row);
  EXPECT_EQ(e.name, "a.txt");
  EXPECT_EQ(e.file_name, "a.txt");
  EXPECT_EQ(e.directory, "/recv/news");
  EXPECT_EQ(e.trans_id, 4294967295u);
  EXPECT_EQ(e.size, 0);
  EXPECT_EQ(e.tx_start, 10);
  EXPECT_EQ(e.rx_start, 20);
  EXPECT_EQ(e.rx_stop, 30);
  // A name in the row wins over the file's; with both empty the entry's name is empty too.
  row.name = "News";
  EXPECT_EQ(EntryOfTransmission(row).name, "News");
  row.name.clear();
  row.main_file_path.clear();
  EXPECT_EQ(EntryOfTransmission(row).name, "");
}

TEST(LogRows, FileHasNoNameAndNoTransmissionStart) {
  // The directory is cut from the fourth field, /recv/b.txt, and not from the fifth.
  const FileRow row{12, 7, 1, "/recv/b.txt", "\\b.txt", 20, 30};
  const LogEntry e = EntryOfFile(row);
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.file_name, "b.txt");
  EXPECT_EQ(e.directory, "/recv");
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.trans_id, 7u);
  EXPECT_EQ(e.tx_start, 0);
  EXPECT_EQ(e.rx_start, 20);
  EXPECT_EQ(e.rx_stop, 30);
}

TEST(LogRows, APathDirectlyUnderTheRootHasTheRootAsItsDirectory) {
  struct Case {
    const char* path;
    const char* file_name;
    const char* directory;
  };
  const Case cases[] = {
      {"/a.txt", "a.txt", "/"}, {"/dir/", "dir", "/"}, {"/recv/a.txt", "a.txt", "/recv"}, {"a.txt", "a.txt", ""},
  };
  for (const Case& c : cases) {
    const LogEntry file = EntryOfFile(FileRow{1, 1, 2, c.path, "", 0, 1});
    EXPECT_EQ(file.file_name, c.file_name) << c.path;
    EXPECT_EQ(file.directory, c.directory) << c.path;
    // Both conversions get the same path and must agree on the directory.
    const LogEntry transmission = EntryOfTransmission(TransmissionRow{1, 2, "", c.path, 0, 0, 1});
    EXPECT_EQ(transmission.directory, c.directory) << c.path;
  }
}

struct SelectiveCase {
  const char* name;
  std::int32_t type;
  std::int32_t ignore;
  std::int32_t recv_count;
  bool shown;
  const char* group;
  const char* item;
  std::int32_t state;
};

TEST(LogRows, SelectiveRows) {
  // Groups start with a backslash whether or not the name does: x\a and \x\a both land in \x. An
  // empty component inside the name hides the row. With a receive count above 0, type 1 is hidden,
  // type 2 shows as received even when ignore is set, and type 3 still shows as to be received.
  const SelectiveCase cases[] = {
      {"a", 0, 0, 0, true, "\\", "a", kSelectiveReceive},
      {"x\\a", 0, 1, 0, true, "\\x", "a", kSelectiveIgnore},
      {"\\x\\a", 0, 0, 0, true, "\\x", "a", kSelectiveReceive},
      {"\\x\\\\a", 0, 0, 0, false, "", "", 0},
      {"x\\y\\a", 0, 0, 0, true, "\\x\\y", "a", kSelectiveReceive},
      {"\\a", 0, 0, 0, true, "\\", "a", kSelectiveReceive},
      {"x\\a", 1, 0, 0, true, "\\x", "a", kSelectiveReceive},
      {"x\\a", 1, 0, 1, false, "", "", 0},
      {"x\\a", 2, 0, 0, true, "\\x", "a", kSelectiveReceive},
      {"x\\a", 2, 1, 3, true, "\\x", "a", kSelectiveReceived},
      {"x\\a", 3, 0, 3, true, "\\x", "a", kSelectiveReceive},
  };
  for (const SelectiveCase& c : cases) {
    const SelectiveRow row{.guid = "{g}", .name = c.name, .comment = "c", .type = c.type, .size = "1 MB",
                           .destination = "/d", .ignore = c.ignore, .recv_count = c.recv_count};
    SelectiveItem item;
    const std::string label = std::string(c.name) + " type " + std::to_string(c.type);
    // ASSERT ends the test on a wrong answer, so the fields below are read only from an item that
    // was filled in.
    ASSERT_EQ(ItemOfSelectiveRow(row, item), c.shown) << label;
    if (!c.shown) continue;
    EXPECT_EQ(item.group, c.group) << label;
    EXPECT_EQ(item.name, c.item) << label;
    EXPECT_EQ(item.state, c.state) << label;
    EXPECT_EQ(item.guid, "{g}");
    EXPECT_EQ(item.comment, "c");
    EXPECT_EQ(item.size, "1 MB");
    EXPECT_EQ(item.destination, "/d");
    EXPECT_EQ(item.receive_count, c.recv_count);
  }
}

}  // namespace
