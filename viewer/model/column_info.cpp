/*
 * Turns column settings into "shown,width" text and back, loads and saves them under a registry
 * key by column title, and works out default widths and the list of visible columns. Loading
 * overwrites only columns whose text parses, so the defaults must be in place first.
 */
#include "viewer/model/column_info.h"

#include <algorithm>
#include <cstdio>

#include "gui/dialog_units.h"

namespace tovra::viewer {

bool ParseColumnSetting(std::string_view text, int& shown, int& width) {
  // sscanf needs a terminated string, which a string_view need not be; the copy also caps the
  // input at 64 characters.
  const std::string copy(text.substr(0, 64));
  int a = 0;
  int b = 0;
  // "1" alone yields one number and fails, leaving shown and width untouched.
  if (std::sscanf(copy.c_str(), "%d,%d", &a, &b) != 2) return false;
  shown = a;
  width = b;
  return true;
}

std::string ColumnSettingText(const ColumnInfo& column) {
  return std::to_string(column.shown ? 1 : 0) + "," + std::to_string(column.width);
}

void ReadColumnSettings(RegistryKey& key, std::vector<ColumnInfo>& columns) {
  for (ColumnInfo& c : columns) {
    int shown = 0;
    int width = 0;
    if (!ParseColumnSetting(key.ReadText(c.title, "", false), shown, width)) continue;
    c.shown = shown != 0;
    c.width = width;
  }
}

void SaveColumnSettings(RegistryKey& key, const std::vector<ColumnInfo>& columns) {
  for (const ColumnInfo& c : columns) key.WriteText(c.title.c_str(), ColumnSettingText(c).c_str());
}

int DefaultColumnWidth(int title_extent, int margin, int base_x, int header_needs, int cell_needs) {
  // With title_extent 60, margin 12 and base_x 7, the title gives 60*8/6 = 80 and the margin
  // 12*7/6 = 14, so 94 unless a minimum is larger.
  const int title = gui::MulDiv(title_extent, kSystemFontBaseX, kDialogFontBaseX);
  const int scaled_margin = base_x > 0 ? gui::MulDiv(margin, base_x, kDialogFontBaseX) : margin;
  return std::max({title + scaled_margin, header_needs, cell_needs});
}

std::vector<ColumnInfo> ShownColumns(const std::vector<ColumnInfo>& all) {
  std::vector<ColumnInfo> shown;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].shown || i == 0) shown.push_back(all[i]);
  return shown;
}

}  // namespace tovra::viewer
