#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/model/log_table.h"

namespace {

using namespace tovra::viewer;

LogEntry Entry(const std::string& directory, const std::string& file_name, const std::string& name = "",
               std::time_t tx_start = 0) {
  LogEntry e;
  e.name = name;
  e.file_name = file_name;
  e.directory = directory;
  e.status = 2;
  e.trans_id = 7;
  e.tx_start = tx_start;
  e.rx_start = 100;
  e.rx_stop = 200;
  return e;
}

// Key, folder and file name of every row in walking order.
std::vector<std::string> Walk(const LogTable& table) {
  std::vector<std::string> out;
  for (const auto& [key, e] : table)
    out.push_back(std::to_string(key) + " " + std::string(e.directory) + " " + std::string(e.file_name));
  return out;
}

TEST(LogTable, RowsSharingAFolderShareItsText) {
  LogTable t;
  ASSERT_TRUE(t.Put(1, Entry("/recv/a", "x").View()));
  ASSERT_TRUE(t.Put(2, Entry("/recv/b", "y").View()));
  ASSERT_TRUE(t.Put(3, Entry("/recv/a", "z").View()));
  const LogEntryView first = (*t.find(1)).second;
  const LogEntryView third = (*t.find(3)).second;
  EXPECT_EQ(first.directory.data(), third.directory.data());
  EXPECT_EQ((*t.find(2)).second.directory, "/recv/b");
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"1 /recv/a x", "2 /recv/b y", "3 /recv/a z"}));
}

// The folders of the live rows, once each, in the order of their first row by
// key; a folder whose last row went is not among them, nor is a transmission
// name, which shares the same store.
TEST(LogTable, DirectoriesAreTheLiveRowsFoldersOnce) {
  LogTable t;
  ASSERT_TRUE(t.Append(5, Entry("/recv/b", "y", "News").View()));
  ASSERT_TRUE(t.Append(1, Entry("/recv/a", "x").View()));
  ASSERT_TRUE(t.Append(3, Entry("", "root").View()));
  ASSERT_TRUE(t.Append(4, Entry("/recv/a", "z").View()));
  ASSERT_TRUE(t.Append(9, Entry("/recv/gone", "w").View()));
  t.Seal();
  EXPECT_EQ(t.Directories(), (std::vector<std::string_view>{"/recv/a", "", "/recv/b", "/recv/gone"}));
  t.erase(9);
  t.erase(1);
  EXPECT_EQ(t.Directories(), (std::vector<std::string_view>{"", "/recv/a", "/recv/b"}));
  EXPECT_EQ(t.NewestDirectory(), "/recv/b") << "equal times: the later row";
  t.clear();
  EXPECT_TRUE(t.Directories().empty());
  EXPECT_EQ(t.NewestDirectory(), "");
}

// A folder's keys by its number: the live rows only, in key order, with a
// progress point before every step-th live row; a folder no row has had
// lists nothing.
TEST(LogTable, KeysInAFolder) {
  LogTable t;
  for (LogTable::Key key = 1; key <= 9; ++key)
    ASSERT_TRUE(t.Put(key, Entry(key % 3 == 0 ? "/recv/b" : "/recv/a", "f").View()));
  t.erase(4);
  EXPECT_EQ(t.KeysIn("/recv/a"), (std::vector<LogTable::Key>{1, 2, 5, 7, 8}));
  EXPECT_EQ(t.KeysIn("/recv/b"), (std::vector<LogTable::Key>{3, 6, 9}));
  EXPECT_TRUE(t.KeysIn("/recv/none").empty());
  EXPECT_TRUE(t.KeysIn("/recv").empty()) << "a parent folder is not its children";
  int points = 0;
  t.KeysIn("/recv/a", 3, [&] { ++points; });
  EXPECT_EQ(points, 3) << "8 live rows, a point before the 1st, 4th and 7th";
}

// Name and transmission start are kept only once some row has them: the
// rows before and after must still read right.
TEST(LogTable, RareFieldsOfLaterRowsDoNotShiftEarlierOnes) {
  LogTable t;
  ASSERT_TRUE(t.Put(5, Entry("/d", "plain").View()));
  ASSERT_TRUE(t.Put(9, Entry("/d", "named", "Weather", 1234).View()));
  ASSERT_TRUE(t.Put(7, Entry("/d", "middle", "Weather").View()));
  const LogEntry plain = (*t.find(5)).second;
  const LogEntry named = (*t.find(9)).second;
  const LogEntry middle = (*t.find(7)).second;
  EXPECT_EQ(plain.name, "");
  EXPECT_EQ(plain.tx_start, 0);
  EXPECT_EQ(named.name, "Weather");
  EXPECT_EQ(named.tx_start, 1234);
  EXPECT_EQ(middle.name, "Weather");
  EXPECT_EQ(middle.file_name, "middle");
  EXPECT_EQ(middle.rx_stop, 200);

  LogTable named_first;
  ASSERT_TRUE(named_first.Put(1, Entry("/d", "f", "First", 5).View()));
  EXPECT_EQ(LogEntry((*named_first.find(1)).second).name, "First");
}

TEST(LogTable, AppendedRowsSortAndTheLastOfEqualKeysStands) {
  LogTable t;
  for (auto [key, file] : {std::pair{30u, "c"}, {10u, "a"}, {20u, "b"}, {10u, "a2"}}) t.Append(key, Entry("/d", file).View());
  t.Seal();
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"10 /d a2", "20 /d b", "30 /d c"}));
}

TEST(LogTable, ReplacedAndRemovedRowsLeaveNoTrace) {
  LogTable t;
  for (std::uint32_t key = 1; key <= 20000; ++key) {
    t.Put(key, Entry("/d", std::string("f").append(std::to_string(key))).View());
  }
  // Enough removals and replacements to make the table pack itself.
  for (std::uint32_t key = 1; key <= 20000; ++key) {
    if (key % 4 != 0) {
      EXPECT_EQ(t.erase(key), 1u);
    }
  }
  for (std::uint32_t key = 4; key <= 20000; key += 8) {
    t.Put(key, Entry("/e", std::string("g").append(std::to_string(key))).View());
  }
  EXPECT_EQ(t.erase(3), 0u);
  EXPECT_EQ(t.find(3), t.end());
  t.Put(3, Entry("/d", "back").View());
  EXPECT_EQ(t.size(), 5001u);
  const std::vector<std::string> rows = Walk(t);
  ASSERT_EQ(rows.size(), 5001u);
  EXPECT_EQ(rows[0], "3 /d back");
  EXPECT_EQ(rows[1], "4 /e g4");
  EXPECT_EQ(rows[2], "8 /d f8");
  EXPECT_EQ(rows.back(), "20000 /d f20000");
  EXPECT_LT(t.text_bytes(), 5001u * 7);
}

TEST(LogTable, EmptyTextsAndTheRootFolderReadBack) {
  LogTable t;
  ASSERT_TRUE(t.Put(1, Entry("", "").View()));
  ASSERT_TRUE(t.Put(2, Entry("/", "top").View()));
  EXPECT_EQ(Walk(t), (std::vector<std::string>{"1  ", "2 / top"}));
}

// The map the panes use: Put answers false only for a row that is refused.
TEST(LogTable, TheLockedMapFindsWhatWasPut) {
  LogMap map;
  EXPECT_TRUE(map.Put(4, Entry("/d", "a")));
  EXPECT_TRUE(map.Put(2, Entry("/d", "b")));
  EXPECT_TRUE(map.Put(4, Entry("/d", "c")));
  ASSERT_TRUE(map.Find(4));
  EXPECT_EQ(map.Find(4)->file_name, "c");
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_TRUE(map.Remove(2));
  EXPECT_FALSE(map.Find(2));
}

}  // namespace
