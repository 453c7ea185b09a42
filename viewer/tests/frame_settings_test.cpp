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
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, DWORD>> values;
    bool position;
    bool size;
    int last_view;
    std::uint32_t poll_ms;
  };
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
  EXPECT_EQ(key.ReadNumber("LastView", 99, false), 99u);
  EXPECT_EQ(key.ReadNumber("WindowPosLeft", 99, false), 99u);
}

TEST_F(FrameSettingsTest, ClosingWritesThePlacementAndTheTab) {
  {
    RegistryKey key(HKEY_CURRENT_USER, kVeskalKey);
    WriteFrameSettings(key, {10, 20}, FrameSettings::Pair{300, 200}, 1);
  }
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
    std::size_t points;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {1, 1000, 1}, {1, 1001, 2}, {1, 2500, 3}, {1, 19001, 20}, {1, 50000, 20}};
  for (const auto& c : cases) EXPECT_EQ(DatabaseProgressText(c.state, c.rows), base + std::string(c.points, '.')) << c.rows;
  EXPECT_EQ(DatabaseProgressText(0, 50000), "");
}

}  // namespace
