/*
 * Works out what the list shows and applies the operator's marks and deletions to the selective
 * map. Marks go through SetState, which alone decides whether an item may change; deletions ask
 * through Prompt first and lock the map only after the answer. A change and its call to the
 * SelectiveWriter share one hold of the lock, so writes are handed over in the order the map
 * changed.
 */
#include "viewer/model/selective_list.h"

#include "gui/message_box_type.h"
#include "platform/ascii_case.h"
#include "viewer/model/list_rows.h"

namespace tovra::viewer {

std::vector<ColumnInfo> SelectiveColumns() {
  return {{"Name     ", kItemNameColumn, LVCFMT_LEFT, 1, 0},
          {"Comment    ", kCommentColumn, LVCFMT_LEFT, 1, 0},
          {"Size   ", kSizeColumn, LVCFMT_RIGHT, 1, 0},
          {"Destination ", kDestinationColumn, LVCFMT_LEFT, 1, 0}};
}

std::string SelectiveCellText(const SelectiveItem& item, int kind) {
  switch (kind) {
    case kItemNameColumn: return item.name;
    case kCommentColumn: return item.comment;
    case kSizeColumn: return item.size;
    case kDestinationColumn: return item.destination;
    default: return {};
  }
}

int MarkImage(std::int32_t state) {
  switch (state) {
    case kSelectiveReceive: return 2;
    case kSelectiveIgnore: return 1;
    default: return 0;
  }
}

std::vector<std::string> GroupItems(SelectiveMap& map, const std::string& group, const std::function<void()>& point) {
  std::vector<std::string> guids;
  auto rows = map.Lock();
  const std::size_t count = rows->size();
  std::size_t position = 0;
  for (const auto& [guid, item] : *rows) {
    if (EqualNoCase(item.group, group)) guids.push_back(guid);
    // The position counts every item walked, not just those of the group, so a long walk with few
    // matches still reaches its refill points. The map stays locked during the call, so point must
    // not wait for anything that needs the map.
    if (point && IsRefillPoint(position, count)) point();
    ++position;
  }
  return guids;
}

namespace {

// Sets the state of one item under the held lock: the new image, or nothing.
std::optional<int> SetState(SelectiveMap::Map& rows, const std::string& guid, std::int32_t state,
                            const SelectiveWriter& writer) {
  const auto it = rows.find(guid);
  if (it == rows.end() || it->second.state == kSelectiveReceived) return std::nullopt;
  it->second.state = state;
  // An empty set_ignore skips the write, but the new state stays in the map.
  if (writer.set_ignore) writer.set_ignore(guid, state);
  return MarkImage(state);
}

}  // namespace

std::optional<int> ToggleMark(SelectiveMap& map, const std::string& guid, const SelectiveWriter& writer) {
  auto rows = map.Lock();
  const auto it = rows->find(guid);
  if (it == rows->end()) return std::nullopt;
  // Any state but receive asks for receive, even a received one; SetState then refuses that item.
  // The lock is held from the lookup on, so the state cannot change in between.
  const std::int32_t next = it->second.state == kSelectiveReceive ? kSelectiveIgnore : kSelectiveReceive;
  return SetState(*rows, guid, next, writer);
}

std::vector<std::optional<int>> MarkItems(SelectiveMap& map, const std::vector<std::string>& guids,
                                          std::int32_t state, const SelectiveWriter& writer) {
  std::vector<std::optional<int>> images;
  for (const std::string& guid : guids) {
    // Locked anew for each item, so other threads can reach the map between two of them. The
    // answer has one entry per GUID, in the same order.
    auto rows = map.Lock();
    images.push_back(SetState(*rows, guid, state, writer));
  }
  return images;
}

std::vector<std::string> DeleteItems(const std::vector<std::pair<std::size_t, std::string>>& selected,
                                     std::size_t listed, SelectiveMap& map, Prompt& prompt,
                                     const SelectiveWriter& writer) {
  std::vector<std::string> removed;
  // With nothing listed the question is not asked at all.
  if (listed == 0 || prompt.Ask(kDeleteItemsQuestion, gui::MB_OKCANCEL) != gui::IDOK) return removed;
  // From the end, because taking out a later row leaves the positions of the earlier ones as they
  // were.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    auto rows = map.Lock();
    rows->erase(it->second);
    if (writer.remove) writer.remove(it->second);
    removed.push_back(it->second);
  }
  return removed;
}

bool DeleteAllItems(Prompt& prompt, const std::function<void()>& remove_all) {
  if (prompt.Ask(kDeleteAllItemsQuestion, gui::MB_ICONQUESTION | gui::MB_YESNO) != gui::IDYES) return false;
  // Called without a test, unlike the writer's functions, so remove_all must hold a function.
  remove_all();
  return true;
}

}  // namespace tovra::viewer
