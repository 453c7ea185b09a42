/*
 * Checks the default column widths and the column settings kept in the registry, one text per
 * title in the form "shown,width". The fixture's tests write raw values with RegKey and read them
 * through the viewer's functions, or write with those and look at the raw result. The last test
 * also needs its values to be absent when it starts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/registry.h"
#include "test_support/station_test.h"
#include "viewer/model/column_info.h"
#include "viewer/model/list_cells.h"

namespace {

using namespace tovra;
using namespace tovra::viewer;

class ColumnSettingsTest : public test::StationTest {};

// The expected widths fit extent + margin + 20 * base_x / 6, raised to the header or cell where
// that is larger: 60 + 20 + 30 = 110 in the second case. With base_x 0 the 20 is added unscaled,
// which gives 100.
TEST(DefaultColumnWidthTest, ThePanesFiguresScaledAndNeverLessThanTitleOrCell) {
  const struct {
    const char* name;
    int extent, margin, base_x, header, cell;
    int width;
  } cases[] = {
      {"a title in the System font", 60, 0, 6, 0, 0, 80},
      {"the margin grows with the font", 60, 20, 9, 0, 0, 110},
      {"the header needs more", 30, 0, 6, 70, 0, 70},
      {"the usual cell needs more", 60, 0, 6, 70, 130, 130},
      {"no font measure keeps the margin", 60, 20, 0, 0, 0, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DefaultColumnWidth(c.extent, c.margin, c.base_x, c.header, c.cell), c.width) << c.name;
}

struct SettingCase {
  const char* stored;  // null: no value
  int shown;
  int width;
};

// Text without a comma and a missing value both leave the column's defaults, shown 1 and width 0.
TEST_F(ColumnSettingsTest, ReadUnderTheExactTitle) {
  // The status column is shown by default at its title's width.
  const SettingCase cases[] = {
      {"0,120", 0, 120}, {"1,0", 1, 0}, {"1,85", 1, 85}, {"120", 1, 0},
      {"abc", 1, 0},     {nullptr, 1, 0}, {"", 1, 0},
  };
  for (const SettingCase& c : cases) {
    RegKey raw;
    ASSERT_EQ(raw.Create(HKEY_CURRENT_USER, kFilePaneKey), ERROR_SUCCESS);
    // Removed before each case, so that the one without a value does not read what the case before
    // it stored.
    raw.DeleteValue("Status    ");
    if (c.stored) raw.SetString("Status    ", c.stored);
    RegistryKey key(HKEY_CURRENT_USER, kFilePaneKey);
    std::vector<ColumnInfo> columns = DefaultColumns(LogPane::Files);
    ReadColumnSettings(key, columns);
    const std::string label = c.stored ? c.stored : "(missing)";
    EXPECT_EQ(columns[1].shown, c.shown) << label;
    EXPECT_EQ(columns[1].width, c.width) << label;
  }
}

// The stored title ends in blanks, and they are part of the value's name; a lookup that trimmed
// them would hide the column at width 50.
TEST_F(ColumnSettingsTest, TitleWithoutItsBlanksIsNotFound) {
  RegKey raw;
  ASSERT_EQ(raw.Create(HKEY_CURRENT_USER, kTransPaneKey), ERROR_SUCCESS);
  raw.SetString("Status", "0,50");
  RegistryKey key(HKEY_CURRENT_USER, kTransPaneKey);
  std::vector<ColumnInfo> columns = DefaultColumns(LogPane::Transmissions);
  ReadColumnSettings(key, columns);
  EXPECT_EQ(columns[1], DefaultColumns(LogPane::Transmissions)[1]);
}

TEST_F(ColumnSettingsTest, SavedSettingsComeBackForANewPane) {
  std::vector<ColumnInfo> columns = DefaultColumns(LogPane::Transmissions);
  columns[1].shown = 0;
  columns[1].width = 77;
  columns[4].shown = 1;
  columns[4].width = 140;
  {
    RegistryKey key(HKEY_CURRENT_USER, kTransPaneKey);
    SaveColumnSettings(key, columns);
  }
  RegKey raw;
  ASSERT_EQ(raw.Open(HKEY_CURRENT_USER, kTransPaneKey), ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(raw.QueryString("Status    ", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "0,77");
  RegistryKey key(HKEY_CURRENT_USER, kTransPaneKey);
  std::vector<ColumnInfo> again = DefaultColumns(LogPane::Transmissions);
  ReadColumnSettings(key, again);
  EXPECT_EQ(again, columns);
  std::vector<std::string> shown;
  for (const ColumnInfo& c : ShownColumns(again)) shown.push_back(c.title);
  EXPECT_EQ(shown, (std::vector<std::string>{"Publication", "File Name", "Transmission ID", "Rx Stop Time"}));
}

// The third argument decides whether a default is stored. 5 is not, so the second read gives its
// own default 6 and stores it, and the third finds 6 instead of 7. A null text deletes the value,
// and a null name deletes the whole subkey, which the raw open at the end confirms.
TEST_F(ColumnSettingsTest, RegistryKeyReadsWritesAndDeletes) {
  RegistryKey key(HKEY_CURRENT_USER, "Software\\Vequor\\Tovra\\Veskal");
  ASSERT_TRUE(key.valid());
  EXPECT_EQ(key.ReadNumber("N", 5, false), 5u);
  EXPECT_EQ(key.ReadNumber("N", 6, true), 6u);
  EXPECT_EQ(key.ReadNumber("N", 7, false), 6u);
  EXPECT_EQ(key.ReadText("T", "d", true, "Sub"), "d");
  EXPECT_EQ(key.ReadText("T", "e", false, "Sub"), "d");
  EXPECT_TRUE(key.WriteText("T", nullptr, "Sub"));
  EXPECT_EQ(key.ReadText("T", "e", false, "Sub"), "e");
  EXPECT_TRUE(key.WriteText(nullptr, nullptr, "Sub"));
  RegKey raw;
  EXPECT_EQ(raw.Open(HKEY_CURRENT_USER, "Software\\Vequor\\Tovra\\Veskal\\Sub"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
