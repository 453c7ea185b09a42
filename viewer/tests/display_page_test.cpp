/*
 * Checks that the display page and the row filter agree on what is stored. One test stores days
 * and hours and expects the time box to be on when either is not zero; the other writes the page
 * and follows the values through ReadDisplayFilter into the SQL text.
 */
#include "viewer/model/display_page.h"

#include <gtest/gtest.h>

#include "test_support/station_test.h"
#include "viewer/model/display_filter.h"
#include "viewer/model/registry_key.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

class DisplayPageTest : public test::StationTest {};

TEST_F(DisplayPageTest, TheTimeBoxFollowsTheStoredValues) {
  struct Case {
    DWORD days, hours;
    bool enabled;
  };
  const Case cases[] = {{0, 0, false}, {2, 0, true}, {0, 5, true}};
  // Both values are written in each pass, so nothing of the pass before remains.
  for (const Case& c : cases) {
    RegistryKey key(HKEY_CURRENT_USER, kViewerKey);
    key.WriteNumber("DisplayFilterDays", c.days);
    key.WriteNumber("DisplayFilterHours", c.hours);
    const DisplayPageValues v = ReadDisplayPage();
    EXPECT_EQ(v.filter_enabled, c.enabled) << c.days << " " << c.hours;
    EXPECT_EQ(v.days, c.days);
    EXPECT_EQ(v.hours, c.hours);
  }
}

TEST_F(DisplayPageTest, UncheckingTheTimeBoxWritesZeroDaysAndHours) {
  WriteDisplayPage({true, 3, 4, true});
  DisplayPageValues v = ReadDisplayPage();
  ASSERT_TRUE(v.filter_enabled);
  v.filter_enabled = false;  // the days and hours still stand in their boxes
  WriteDisplayPage(v);
  DisplayFilterSettings settings;
  // Had the page left the two values unwritten, the 3 and 4 of the first write would come back
  // here.
  ReadDisplayFilter(settings);
  EXPECT_EQ(settings.days, 0u);
  EXPECT_EQ(settings.hours, 0u);
  EXPECT_EQ(settings.only_complete, 1u);
  EXPECT_EQ(BuildDisplayFilter(settings, 1700000000).text, kStatusFilter) << "no time limit is left";
}

}  // namespace
