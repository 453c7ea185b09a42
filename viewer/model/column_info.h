// The columns of a configurable list: every column of a pane in its fixed
// order, which of them are shown and how wide, kept per user under the
// pane's key as one string value "shown,width" named by the column's title,
// exactly (trailing blanks included).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/model/registry_key.h"

namespace tovra::viewer {

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;

struct ColumnInfo {
  std::string title;
  int kind = 0;
  int alignment = LVCFMT_LEFT;
  int shown = 0;
  int width = 0;  // 0: the title's width
  bool operator==(const ColumnInfo&) const = default;
};

// "shown,width": false unless the text yields two numbers.
bool ParseColumnSetting(std::string_view text, int& shown, int& width);
std::string ColumnSettingText(const ColumnInfo& column);

// Each column whose value reads takes its shown flag and width; the others
// keep the defaults they hold.
void ReadColumnSettings(RegistryKey& key, std::vector<ColumnInfo>& columns);
void SaveColumnSettings(RegistryKey& key, const std::vector<ColumnInfo>& columns);

// The width a column without a stored one opens at, in pixels of the list's
// font. The panes' default figures (the title's extent, plus the pane's
// margin) are Windows measures: the title taken in the System font, whose
// average character is 8 pixels, and the margin in pixels of the dialog font,
// whose average is 6; both are scaled to the list's font, whose average is
// base_x. The result is never less than header_needs (what the header takes
// to show the title whole) nor than cell_needs (the column's usual cell).
inline constexpr int kSystemFontBaseX = 8;
inline constexpr int kDialogFontBaseX = 6;
int DefaultColumnWidth(int title_extent, int margin, int base_x, int header_needs, int cell_needs = 0);

// The shown columns, in the pane's order. The first column is always shown.
std::vector<ColumnInfo> ShownColumns(const std::vector<ColumnInfo>& all);

}  // namespace tovra::viewer
