/*
 * Checks how the two trees are filled from the maps and how a kept choice is found again after a
 * rebuild. File directories and selective groups are both added below a top node with an empty
 * text, then looked up by the string that was kept. Directories are matched by exact case and
 * groups in any case, and the string read back from a node is what a list is filled with.
 */
#include "viewer/model/tree_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/model/list_rows.h"

namespace {

using namespace tovra::viewer;

LogEntry File(const char* directory) {
  LogEntry e;
  e.directory = directory;
  e.file_name.push_back('f');
  return e;
}

SelectiveItem Group(const char* group) {
  SelectiveItem item;
  item.group = group;
  return item;
}

TEST(TreeBuild, TheNewestFilesDirectory) {
  const auto at = [](const char* directory, std::time_t start, std::time_t stop) {
    LogEntry e = File(directory);
    e.rx_start = start;
    e.rx_stop = stop;
    return e;
  };
  const struct {
    const char* name;
    std::vector<LogEntry> rows;  // keys 1, 2, ...
    const char* newest;
  } cases[] = {
      {"no rows", {}, ""},
      {"the latest end", {at("/a", 10, 500), at("/b", 10, 300), at("/c", 10, 400)}, "/a"},
      {"a tie goes to the later row", {at("/a", 10, 500), at("/b", 10, 500)}, "/b"},
      {"a reception not ended counts by its start", {at("/a", 10, 300), at("/b", 600, 0)}, "/b"},
  };
  // A row counts by its end, or by its start while the end is 0: "/b" started at 600 and still
  // running beats "/a" ended at 300. Keys rise with the rows, so on equal times the higher key
  // wins.
  for (const auto& c : cases) {
    FilesMap files;
    std::uint32_t key = 0;
    for (const LogEntry& e : c.rows) files.Put(++key, e);
    EXPECT_EQ(NewestDirectory(files), c.newest) << c.name;
  }
}

TEST(TreeBuild, ARebuildFindsTheKeptDirectoryAgain) {
  FilesMap files;
  files.Put(1, File("/recv/In/A"));
  files.Put(2, File("/recv/In/B"));
  files.Put(3, File("/recv/in/A"));
  struct Case {
    const char* kept;
    const char* found;  // nullptr: nothing chosen
  };
  const Case cases[] = {
      {"/recv/In/B", "/recv/In/B"}, {"/recv/in/A", "/recv/in/A"}, {"/recv/IN/B", nullptr},
      {"/recv/Gone", nullptr},      {"", nullptr},                {"/", "/"},
  };
  // One tree serves all cases, since looking up changes nothing. "/recv/In" and "/recv/in" are
  // separate branches in it, so "/recv/IN/B" matches neither.
  PathNode top("");
  AddFileDirectories(top, files);
  for (const Case& c : cases) {
    const PathNode* node = FindDirectory(top, c.kept);
    if (!c.found) {
      EXPECT_EQ(node, nullptr) << c.kept;
      continue;
    }
    ASSERT_NE(node, nullptr) << c.kept;
    EXPECT_EQ(DirectoryOf(*node), c.found);
  }
}

// A file received straight into "/" hangs under the root item, and choosing
// that item lists it.
TEST(TreeBuild, AFileUnderTheRootIsListedUnderTheRoot) {
  FilesMap files;
  files.Put(4, EntryOfFile(FileRow{4, 1, 2, "/a.txt", "", 0, 1}));
  files.Put(5, EntryOfFile(FileRow{5, 1, 2, "/recv/b.txt", "", 0, 1}));
  PathNode top("");
  AddFileDirectories(top, files);
  // Both files share the one root item, so "/" must appear once though two paths begin with it.
  ASSERT_EQ(top.children().size(), 1u);
  const PathNode& root = *top.children().front();
  EXPECT_EQ(DirectoryOf(root), "/");
  // Compares addresses: the lookup must return the very node in the tree, not one that merely has
  // the same path.
  EXPECT_EQ(FindDirectory(top, "/"), &root);
  // Only key 4 is listed. The file in "/recv" lies below the root but not directly in it.
  EXPECT_EQ(RefillKeys(LogPane::Files, files, DirectoryOf(root)), std::vector<std::uint32_t>{4});
  // The directory already ends in the separator here, so joining must not give "//a.txt".
  EXPECT_EQ(EntryPath(*files.Find(4)), "/a.txt");
}

TEST(TreeBuild, GroupsHangUnderTheOneRootAndAreChosenAgain) {
  SelectiveMap items;
  items.Put("1", Group("\\Weather\\Today"));
  items.Put("2", Group("\\weather\\tomorrow"));
  PathNode top("");
  AddSelectiveGroups(top, items);
  ASSERT_EQ(top.children().size(), 1u);
  const PathNode& root = *top.children().front();
  EXPECT_EQ(root.text(), "\\");
  EXPECT_EQ(GroupOf(root), "\\");
  ASSERT_EQ(root.children().size(), 1u);
  const PathNode& weather = *root.children().front();
  ASSERT_EQ(weather.children().size(), 2u);
  EXPECT_EQ(GroupOf(*weather.children()[0]), "\\Weather\\Today");
  // The item says "\weather\tomorrow", but its group hangs under the "Weather" made by the first
  // item, and the joined path takes that spelling.
  EXPECT_EQ(GroupOf(*weather.children()[1]), "\\Weather\\tomorrow");

  struct Case {
    const char* kept;
    const char* found;
  };
  const Case cases[] = {
      {"\\Weather\\Today", "\\Weather\\Today"},
      {"\\WEATHER", "\\Weather"},
      {"\\", nullptr},  // the root is not chosen again
      {"", nullptr},
      {"\\Sport", nullptr},
  };
  for (const Case& c : cases) {
    // The kept group may differ in case from the tree: "\WEATHER" finds the node that reads
    // "\Weather".
    const PathNode* node = FindGroup(top, c.kept);
    if (!c.found) {
      EXPECT_EQ(node, nullptr) << c.kept;
      continue;
    }
    ASSERT_NE(node, nullptr) << c.kept;
    EXPECT_EQ(GroupOf(*node), c.found);
  }
}

TEST(TreeBuild, AnEmptySelectiveMapStillHasTheRoot) {
  SelectiveMap items;
  PathNode top("");
  AddSelectiveGroups(top, items);
  // The root comes from AddSelectiveGroups itself and not from an item, so code that takes the
  // first child can count on it.
  ASSERT_EQ(top.children().size(), 1u);
  EXPECT_TRUE(top.children().front()->children().empty());
}

}  // namespace
