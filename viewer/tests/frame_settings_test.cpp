/*
 * Checks what the frame keeps between runs, and two helpers that need no registry.
 * ReadFrameSettings reads optional pairs and checked numbers from a key, while WriteFrameSettings
 * and WriteTreeWidths store values that are then read back. DatabaseProgressText and
 * PlaceOnScreens are tested on plain values; the second decides where a stored window goes on the
 * screens present now.
 */
#include "viewer/model/frame_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/station_test.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

class FrameSettingsTest : public test::StationTest {};

TEST_F(FrameSettingsTest, ReadsWhatIsThereAndOnlyWhole) {
  // A position needs both WindowPosLeft and WindowPosTop, a size both WindowWidth and
  // WindowHeight; half a pair reads as absent.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, DWORD>> values;
    bool position;
    bool size;
    int last_view;
    std::uint32_t poll_ms;
  };
  // A last view outside the tabs 0 to 2 falls back to 0; 0xFFFFFFFF is -1 as a signed number, so
  // the range is tested at its lower end too. Without a stored period 2000 applies, and one that
  // is too short is raised to kMinPollMs.
  const Case cases[] = {
      {"nothing", {}, false, false, 0, 2000},
      {"left alone", {{"WindowPosLeft", 10}}, false, false, 0, 2000},
      {"position without size", {{"WindowPosLeft", 10}, {"WindowPosTop", 20}, {"WindowWidth", 300}}, true, false, 0,
       2000},
      {"position and size",
       {{"WindowPosLeft", 10}, {"WindowPosTop", 20}, {"WindowWidth", 300}, {"WindowHeight", 200}},
       true,
       true,
       0,
       2000},
      {"last view 2", {{"LastView", 2}}, false, false, 2, 2000},
      {"last view 7", {{"LastView", 7}}, false, false, 0, 2000},
      {"last view -1", {{"LastView", 0xFFFFFFFFu}}, false, false, 0, 2000},
      {"poll period", {{"DatabasePollingInterval", 500}}, false, false, 0, 500},
      // A period of 0 would poll without a pause.
      {"poll period 0", {{"DatabasePollingInterval", 0}}, false, false, 0, kMinPollMs},
      {"poll period 1", {{"DatabasePollingInterval", 1}}, false, false, 0, kMinPollMs},
      {"poll period at the least", {{"DatabasePollingInterval", kMinPollMs}}, false, false, 0, kMinPollMs},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A key of its own per case, so that no value of another stays behind.
    RegistryKey key(HKEY_CURRENT_USER, std::string(kVeskalKey) + "\\Case" + std::to_string(++n));
    for (const auto& [name, value] : c.values) key.WriteNumber(name, value);
    const FrameSettings s = ReadFrameSettings(key);
    EXPECT_EQ(s.position.has_value(), c.position);
    EXPECT_EQ(s.size.has_value(), c.size);
    EXPECT_EQ(s.last_view, c.last_view);
    EXPECT_EQ(s.poll_ms, c.poll_ms);
  }
}

TEST_F(FrameSettingsTest, MissingValuesAreNotWrittenBack) {
  {
    RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
    const FrameSettings s = ReadFrameSettings(key);
    EXPECT_FALSE(s.position);
    EXPECT_EQ(s.poll_ms, 2000u);
  }
  RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
  // 99 is handed in as the default, so getting it back shows that nothing is stored. Had the
  // reader written its own default, LastView would come back as 0.
  EXPECT_EQ(key.ReadNumber("LastView", 99, false), 99u);
  EXPECT_EQ(key.ReadNumber("WindowPosLeft", 99, false), 99u);
}

TEST_F(FrameSettingsTest, ClosingWritesThePlacementAndTheTab) {
  {
    RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
    WriteFrameSettings(key, {10, 20}, FrameSettings::Pair{300, 200}, 1);
  }
  // A second key object, opened after the first is gone, so the values have to come from the
  // registry.
  RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
  const FrameSettings s = ReadFrameSettings(key);
  ASSERT_TRUE(s.position && s.size);
  EXPECT_EQ(s.position->first, 10u);
  EXPECT_EQ(s.position->second, 20u);
  EXPECT_EQ(s.size->first, 300u);
  EXPECT_EQ(s.size->second, 200u);
  EXPECT_EQ(s.last_view, 1);
}

TEST(DatabaseProgressText, APointForEachStartedThousandUpToTwenty) {
  const std::string base = "Reading Database, Please Wait...";
  const struct {
    int state;
    std::uint32_t rows;
    // The rows divided by 1000, rounded up, and at most 20: 1001 rows give 2 points, 19001 give
    // 20. State 0 gives no text at all, whatever the rows.
    std::size_t points;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {1, 1000, 1}, {1, 1001, 2}, {1, 2500, 3}, {1, 19001, 20}, {1, 50000, 20}};
  for (const auto& c : cases) EXPECT_EQ(DatabaseProgressText(c.state, c.rows), base + std::string(c.points, '.')) << c.rows;
  EXPECT_EQ(DatabaseProgressText(0, 50000), "");
}

}  // namespace

namespace {

// A stored placement on the screens of now: kept while it can be reached,
// else moved onto the nearest screen.
TEST(PlaceOnScreens, KeepsAReachablePlacementAndMovesALostOne) {
  const ScreenRect left{0, 0, 1920, 1080};
  const ScreenRect right{1920, 0, 1280, 1024};
  struct Case {
    const char* what;
    ScreenRect stored;
    std::vector<ScreenRect> screens;
    ScreenRect placed;
  };
  // A lost window is shifted just far enough to lie whole on the nearest screen. On the left one,
  // x = 2000 becomes 1920 - 800 = 1120. On the right one, 3300 becomes 1920 + 1280 - 400 = 2800,
  // and 900 becomes 1024 - 300 = 724. A window larger than the screen is cut to its size. The
  // sliver case shows 20 pixel rows, too few to count as reachable. With no screens known there is
  // nothing to move to, so the placement stays.
  const Case cases[] = {
      {"on the one screen", {100, 100, 800, 600}, {left}, {100, 100, 800, 600}},
      {"half off its edge", {1500, 500, 800, 600}, {left}, {1500, 500, 800, 600}},
      {"on the second monitor, which is still there", {2000, 50, 800, 600}, {left, right}, {2000, 50, 800, 600}},
      {"on the second monitor, now gone", {2000, 50, 800, 600}, {left}, {1120, 50, 800, 600}},
      {"left of every screen", {-3000, 200, 800, 600}, {left, right}, {0, 200, 800, 600}},
      {"below, by a sliver only", {100, 1060, 800, 600}, {left}, {100, 480, 800, 600}},
      {"larger than the screen left", {4000, 4000, 2500, 1400}, {left}, {0, 0, 1920, 1080}},
      {"nearest of two", {3300, 900, 400, 300}, {left, right}, {2800, 724, 400, 300}},
      {"no screens known", {-3000, 200, 800, 600}, {}, {-3000, 200, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRect placed = PlaceOnScreens(c.stored, c.screens);
    EXPECT_EQ(placed.x, c.placed.x);
    EXPECT_EQ(placed.y, c.placed.y);
    EXPECT_EQ(placed.width, c.placed.width);
    EXPECT_EQ(placed.height, c.placed.height);
  }
}

TEST_F(FrameSettingsTest, TreeWidthsComeBackAndAreMissingUntilWritten) {
  RegistryKey key(HKEY_CURRENT_USER, std::string(kVeskalKey) + "\\Trees");
  // Each width is an optional of its own, so a width never written can be told from a stored
  // number.
  EXPECT_FALSE(ReadFrameSettings(key).tree_width);
  EXPECT_FALSE(ReadFrameSettings(key).selective_tree_width);
  WriteTreeWidths(key, 330, 210);
  const FrameSettings s = ReadFrameSettings(key);
  ASSERT_TRUE(s.tree_width && s.selective_tree_width);
  EXPECT_EQ(*s.tree_width, 330u);
  EXPECT_EQ(*s.selective_tree_width, 210u);
}

}  // namespace
