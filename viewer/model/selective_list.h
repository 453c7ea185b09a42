// The Selective Reception list apart from the widgets: its columns, which
// items of the selective map it lists for the chosen group, the marks that
// say receive or ignore, and the operator's changes, each written through the
// document while the map's lock is held.
//
// - Groups compare without regard to ASCII case; the map walks in its own
//   order, and the list keeps the GUIDs it shows, an item's parameter being
//   its index among them.
// - A received item (state 2) shows no mark and is never changed by a mark
//   command; an item gone from the map changes nothing and writes nothing.
// - No question is asked under the map's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/model/column_info.h"
#include "viewer/model/list_actions.h"
#include "viewer/model/veskal_doc.h"

namespace tovra::viewer {

enum SelectiveColumn : int {
  kItemNameColumn = 0,
  kCommentColumn = 1,
  kSizeColumn = 2,
  kDestinationColumn = 3,
};

inline constexpr const char* kSelectivePaneKey = "Software\\Vequor\\Tovra\\Veskal\\SelectiveReceptionPane";
// A column without a usable setting is its title's width plus this.
inline constexpr int kSelectiveTitleMargin = 20;

// Every column shown; width 0 stands for the title's width plus the margin.
std::vector<ColumnInfo> SelectiveColumns();
std::string SelectiveCellText(const SelectiveItem& item, int kind);

// The state image of an item: 1 ignore, 2 receive, 0 none (received).
int MarkImage(std::int32_t state);
// Whether a click at x hits the mark of an item whose row starts at left.
inline bool HitsMark(int x, int left, int mark_width) { return mark_width > 0 && x >= left && x < left + mark_width; }

// The GUIDs of the items of group, in the map's order; point is called after
// each item whose position in the walk is a refill point (list_rows.h).
std::vector<std::string> GroupItems(SelectiveMap& map, const std::string& group,
                                    const std::function<void()>& point = {});

// What the list writes: the document's SetIgnore and RemoveSelectiveItem.
struct SelectiveWriter {
  std::function<void(const std::string&, std::int32_t)> set_ignore;
  std::function<void(const std::string&)> remove;
};

// A click on an item's mark: receive becomes ignore and ignore receive,
// stored and written. The item's new mark image; nothing when it is
// received or gone.
std::optional<int> ToggleMark(SelectiveMap& map, const std::string& guid, const SelectiveWriter& writer);
// Receive or Ignore on the selected items, in list order: each the new mark
// image, or nothing where it was left alone.
std::vector<std::optional<int>> MarkItems(SelectiveMap& map, const std::vector<std::string>& guids,
                                          std::int32_t state, const SelectiveWriter& writer);

inline constexpr const char* kDeleteItemsQuestion = "Delete the selected item(s)?";
inline constexpr const char* kDeleteAllItemsQuestion =
    "Are you sure you want to delete all selective reception items?";

// Delete: selected holds (list position, GUID) in list order. After OK each
// leaves the map and the table, the last first; answers their GUIDs, the
// last first (none after Cancel). By GUID, not position: the list may have
// been read again while the question was open.
std::vector<std::string> DeleteItems(const std::vector<std::pair<std::size_t, std::string>>& selected,
                                     std::size_t listed, SelectiveMap& map, Prompt& prompt,
                                     const SelectiveWriter& writer);
// Delete All: after Yes, remove_all takes every item from the table and has
// the log read again. True when it was done.
bool DeleteAllItems(Prompt& prompt, const std::function<void()>& remove_all);

}  // namespace tovra::viewer
