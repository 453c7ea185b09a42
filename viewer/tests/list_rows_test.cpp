/*
 * Checks how the log panes order their rows, refill their key lists and react to notices about
 * single rows. The tests fill a LogMap with rows built by Row, then pass keys to SortedKeys,
 * RefillKeys or ListRows together with that map. A row must therefore be in the map before its key
 * is used, unless its absence is the case under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/model/list_rows.h"

namespace {

using namespace tovra::viewer;

LogEntry Row(std::int32_t status, const char* name = "n", const char* directory = "/d") {
  LogEntry e;
  e.status = status;
  e.name = std::string(name);
  e.file_name = std::string(name);
  e.directory = std::string(directory);
  return e;
}

// Turns sorted keys back into statuses so that an expected order can be read directly; -99 stands
// for a key without a row.
std::vector<std::int32_t> Statuses(const std::vector<std::uint32_t>& keys, LogMap& map) {
  std::vector<std::int32_t> out;
  for (std::uint32_t k : keys) out.push_back(map.Find(k) ? map.Find(k)->status : -99);
  return out;
}

TEST(ListSort, StatusRanks) {
  LogMap map;
  const std::int32_t statuses[] = {0, 5, 1, 6, 3};
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 5; ++i) {
    map.Put(i + 1, Row(statuses[i]));
    keys.push_back(i + 1);
  }
  // Statuses do not sort by number: 0 ranks between 5 and 6.
  EXPECT_EQ(Statuses(SortedKeys(keys, map, kStatusColumn, false), map), (std::vector<std::int32_t>{1, 3, 5, 0, 6}));
  EXPECT_EQ(Statuses(SortedKeys(keys, map, kStatusColumn, true), map), (std::vector<std::int32_t>{6, 0, 5, 3, 1}));
}

TEST(ListSort, MissingRowsSortLastEitherWay) {
  LogMap map;
  map.Put(1, Row(2, "b"));
  map.Put(3, Row(2, "A"));
  map.Put(5, Row(2, "c"));
  const std::vector<std::uint32_t> keys = {9, 1, 8, 3, 5, 7};
  // Keys 9, 8 and 7 have no row; they keep their given order at the end, and descending turns
  // round just the keys that were found.
  EXPECT_EQ(SortedKeys(keys, map, kPublicationColumn, false), (std::vector<std::uint32_t>{3, 1, 5, 9, 8, 7}));
  EXPECT_EQ(SortedKeys(keys, map, kPublicationColumn, true), (std::vector<std::uint32_t>{5, 1, 3, 9, 8, 7}));
}

TEST(ListSort, DirectoriesCompareExactly) {
  LogMap map;
  map.Put(1, Row(2, "x", "/recv/b"));
  map.Put(2, Row(2, "x", "/recv/B"));
  map.Put(3, Row(2, "x", "/recv/a"));
  // Capitals come before small letters, as in byte order, so /recv/B precedes /recv/a.
  EXPECT_EQ(SortedKeys({1, 2, 3}, map, kLocationColumn, false), (std::vector<std::uint32_t>{2, 3, 1}));
}

// Click answers whether to sort descending: the same column again flips the last answer.
TEST(ListSort, ThreeClicksOnOneColumn) {
  SortClicks clicks;
  EXPECT_FALSE(clicks.Click(kStatusColumn));
  EXPECT_TRUE(clicks.Click(kStatusColumn));
  EXPECT_FALSE(clicks.Click(kStatusColumn));
  EXPECT_FALSE(clicks.Click(kRxStopColumn));  // another column starts ascending
  EXPECT_TRUE(clicks.Click(kRxStopColumn));
}

struct PointCase {
  std::size_t rows;
  std::size_t points;
  std::size_t step;
};

TEST(ListRefill, ProgressPoints) {
  // Points are rows over step: 100 rows at step 2 give 50. An empty map still gives step 1, not 0.
  const PointCase cases[] = {{10, 10, 1}, {100, 50, 2}, {35, 35, 1}, {70, 35, 2}, {0, 0, 1}};
  for (const PointCase& c : cases) {
    LogMap map;
    for (std::uint32_t k = 1; k <= c.rows; ++k) map.Put(k, Row(2));
    std::size_t points = 0;
    const auto keys = RefillKeys(LogPane::Transmissions, map, "", [&] { ++points; });
    EXPECT_EQ(keys.size(), c.rows);
    EXPECT_EQ(points, c.points) << c.rows;
    EXPECT_EQ(RefillStep(c.rows), c.step) << c.rows;
  }
}

TEST(ListRefill, FilesOfTheSelectedDirectoryInKeyOrder) {
  LogMap map;
  map.Put(30, Row(2, "a", "/d"));
  map.Put(10, Row(2, "b", "/d"));
  map.Put(20, Row(2, "c", "/D"));
  // Key 20 is left out because /D is not /d. An empty directory lists no files but does not limit
  // the transmissions.
  EXPECT_EQ(RefillKeys(LogPane::Files, map, "/d"), (std::vector<std::uint32_t>{10, 30}));
  EXPECT_TRUE(RefillKeys(LogPane::Files, map, "").empty());
  EXPECT_EQ(RefillKeys(LogPane::Transmissions, map, ""), (std::vector<std::uint32_t>{10, 20, 30}));
}

TEST(ListUpdate, NoticesChangeTheList) {
  LogMap map;
  map.Put(1, Row(2, "a", "/d"));
  map.Put(2, Row(2, "b", "/other"));
  ListRows rows(LogPane::Files);
  rows.set_keys({1});
  EXPECT_EQ(rows.ApplyUpdate(2, true, map.Find(2), "/d"), ListChange::None);  // not in this folder
  map.Put(3, Row(1, "c", "/d"));
  EXPECT_EQ(rows.ApplyUpdate(3, true, map.Find(3), "/d"), ListChange::Insert);
  EXPECT_EQ(rows.keys(), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(rows.ApplyUpdate(3, true, map.Find(3), "/d"), ListChange::Update);
  map.Remove(1);
  EXPECT_EQ(rows.ApplyUpdate(1, true, map.Find(1), "/d"), ListChange::Remove);
  EXPECT_EQ(rows.keys(), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(rows.ApplyUpdate(1, true, map.Find(1), "/d"), ListChange::None);

  // Key 0 means the whole list: refill at once when the second argument is true, else mark it
  // stale until Shown, which answers true once and clears the mark.
  EXPECT_EQ(rows.ApplyUpdate(0, true, map.Find(0), "/d"), ListChange::Refill);
  EXPECT_FALSE(rows.Shown());
  EXPECT_EQ(rows.ApplyUpdate(0, false, map.Find(0), "/d"), ListChange::MarkStale);
  EXPECT_TRUE(rows.stale());
  EXPECT_TRUE(rows.Shown());
  EXPECT_FALSE(rows.Shown());
}

}  // namespace
