/*
 * Checks how the viewer limits the log rows it reads and how polling tells the panes about them.
 * BuildDisplayFilter turns days, hours and the complete-only flag into SQL text with one time per
 * question mark, and PollFilter appends one more time limit to such a filter. MovePollMark works
 * out the mark from the stop times read, and PollNotices turns the keys read into notices. Fixed
 * clocks keep the expected times exact.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/registry.h"
#include "test_support/station_test.h"
#include "viewer/model/display_filter.h"
#include "viewer/model/veskal_doc.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

constexpr std::time_t kNow = 1700000000;

struct FilterCase {
  DisplayFilterSettings settings;
  const char* text;
  // In the order of the question marks in text.
  std::vector<std::time_t> times;
};

TEST(DisplayFilter, BuiltUnderAFixedClock) {
  const FilterCase cases[] = {
      {{0, 0, 0}, "", {}},
      {{0, 0, 1}, "((Status = 2) OR (Status = 3))", {}},
      {{1, 0, 0}, "(RxStop > ?)", {kNow - 86400}},
      {{0, 5, 0}, "(RxStop > ?)", {kNow - 5 * 3600}},
      {{2, 3, 1}, "(RxStop > ?) AND ((Status = 2) OR (Status = 3))", {kNow - 2 * 86400 - 3 * 3600}},
      // Further back than 1970: every row since then, never a null that none passes.
      {{0xFFFFFFFF, 0xFFFFFFFF, 0}, "(RxStop > ?)", {1}},
  };
  for (const FilterCase& c : cases) {
    const SqlFilter f = BuildDisplayFilter(c.settings, kNow);
    EXPECT_EQ(f.text, c.text) << c.settings.days << "/" << c.settings.hours << "/" << c.settings.only_complete;
    EXPECT_EQ(f.times, c.times) << c.text;
  }
}

TEST(DisplayFilter, PollAddsTheMark) {
  SqlFilter f = PollFilter(SqlFilter{}, 990);
  EXPECT_EQ(f.text, "(RxStop > ?)");
  EXPECT_EQ(f.times, std::vector<std::time_t>{990});
  // A mark of 0 is bound as 1, and its time comes after the filter's own because its question mark
  // does.
  f = PollFilter(BuildDisplayFilter({1, 0, 1}, kNow), 0);
  EXPECT_EQ(f.text, "(RxStop > ?) AND ((Status = 2) OR (Status = 3)) AND (RxStop > ?)");
  EXPECT_EQ(f.times, (std::vector<std::time_t>{kNow - 86400, 1}));
}

class DisplayFilterSettingsTest : public test::StationTest {};

TEST_F(DisplayFilterSettingsTest, ReadsFourByteValuesAndKeepsTheRest) {
  DisplayFilterSettings s{7, 8, 9};
  ReadDisplayFilter(s);  // no key
  EXPECT_EQ(s.days, 7u);
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kViewerKey), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("DisplayFilterDays", 3), ERROR_SUCCESS);
  // A value that is not a four-byte number leaves its field alone, so hours stays 8. The
  // lower-case name below still finds its field, as registry names ignore case.
  ASSERT_EQ(key.SetString("DisplayFilterHours", "a longer text"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("displayfilteronlycomplete", 1), ERROR_SUCCESS);
  ReadDisplayFilter(s);
  EXPECT_EQ(s.days, 3u);
  EXPECT_EQ(s.hours, 8u);
  EXPECT_EQ(s.only_complete, 1u);
}

struct MarkCase {
  std::vector<std::time_t> stops;
  std::time_t mark;
};

TEST(PollMark, MovesOverTheTransmissionsRead) {
  const std::time_t now = 1000;
  // An older stop becomes the mark as it is, even when it is lower: 800 and then 600 end at 600.
  // The recent stop 990 gives 989, so that the strict RxStop > ? finds that second again, and the
  // older 600 after it does not pull the mark back.
  const MarkCase cases[] = {
      {{990}, 989},
      {{960}, 960},
      {{500, 990, 600}, 989},
      {{800, 600}, 600},
      {{}, 0},
  };
  for (const MarkCase& c : cases) {
    std::time_t mark = 0;
    for (std::time_t stop : c.stops) mark = MovePollMark(mark, stop, now - kRecentSeconds);
    EXPECT_EQ(mark, c.mark) << ::testing::PrintToString(c.stops);
  }
}

TEST(PollNotices, OneFullRefreshFrom200Rows) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t k = 1; k <= 199; ++k) keys.push_back(k * 3);
  const std::vector<PaneNotice> each = PollNotices(keys);
  ASSERT_EQ(each.size(), 199u);
  for (std::size_t i = 0; i < each.size(); ++i) EXPECT_EQ(each[i], (PaneNotice{keys[i], 31})) << i;
  // This is the 200th key: the single notices give way to one with key 0.
  keys.push_back(1000);
  EXPECT_EQ(PollNotices(keys), (std::vector<PaneNotice>{{0, 29}}));
  EXPECT_TRUE(PollNotices({}).empty());
}

}  // namespace
