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

// The shown columns, in the pane's order. The first column is always shown.
std::vector<ColumnInfo> ShownColumns(const std::vector<ColumnInfo>& all);

}  // namespace tovra::viewer
