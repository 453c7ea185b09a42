/*
 * Decides which keys a list holds, in what order, and what one changed row does to them.
 * RefillKeys and SortedKeys build key vectors from the locked map; ListRows holds such a vector
 * and edits it key by key. Keys carry no row data, so a row may have left the map by the time its
 * key is sorted.
 */
#include "viewer/model/list_rows.h"

#include <algorithm>
#include <optional>

namespace tovra::viewer {

// The floor of 1 keeps IsRefillPoint from dividing by zero: 20 rows give 20 / 35 = 0, raised to 1,
// while 1,000,000 rows give 28571.
std::size_t RefillStep(std::size_t rows) { return std::max<std::size_t>(rows / 35, 1); }

// point runs while the map's lock is held, so it must not lock the same map: the mutex is not
// recursive.
std::vector<std::uint32_t> RefillKeys(LogPane pane, LogMap& map, const std::string& selected_directory,
                                      const std::function<void()>& point) {
  std::vector<std::uint32_t> keys;
  if (pane == LogPane::Files && selected_directory.empty()) return keys;
  auto rows = map.Lock();
  const std::size_t count = rows->size();
  // By the folder's number: the map's lock is held a few milliseconds for a
  // million rows, not the time their texts take.
  if (pane == LogPane::Files) return rows->KeysIn(selected_directory, RefillStep(count), point);
  keys.reserve(count);
  std::size_t position = 0;
  for (const auto& [key, entry] : *rows) {
    if (Belongs(pane, entry, selected_directory)) keys.push_back(key);
    if (point && IsRefillPoint(position, count)) point();
    ++position;
  }
  return keys;
}

std::vector<std::uint32_t> SortedKeys(std::vector<std::uint32_t> keys, LogMap& map, int kind, bool descending) {
  struct Row {
    std::uint32_t key;
    std::optional<LogEntry> entry;
  };
  std::vector<Row> rows;
  rows.reserve(keys.size());
  {
    auto held = map.Lock();
    for (std::uint32_t key : keys) {
      const auto it = held->find(key);
      rows.push_back({key, it == held->end() ? std::nullopt : std::optional<LogEntry>((*it).second)});
    }
  }
  // Descending flips the test instead of reversing the result, so equal rows keep their order in
  // both directions.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (!a.entry || !b.entry) return a.entry.has_value() && !b.entry.has_value();
    const int order = CompareByColumn(kind, *a.entry, *b.entry);
    return descending ? order > 0 : order < 0;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = rows[i].key;
  return keys;
}

bool SortClicks::Click(int kind) {
  if (last_kind_ == kind) {
    // Forgetting the column makes the third click count as a first one.
    last_kind_ = -1;
    return true;
  }
  last_kind_ = kind;
  return false;
}

std::size_t ListRows::Find(std::uint32_t key) const {
  return static_cast<std::size_t>(std::find(keys_.begin(), keys_.end(), key) - keys_.begin());
}

ListChange ListRows::ApplyUpdate(std::uint32_t key, bool visible, const std::optional<LogEntry>& row,
                                 const std::string& selected_directory) {
  if (key == 0) {
    if (visible) return ListChange::Refill;
    stale_ = true;
    return ListChange::MarkStale;
  }
  const std::size_t at = Find(key);
  if (at == keys_.size()) {
    if (!row || !Belongs(pane_, *row, selected_directory)) return ListChange::None;
    // A new key goes to the end, whatever order the list was sorted in.
    keys_.push_back(key);
    return ListChange::Insert;
  }
  if (row) return ListChange::Update;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
  return ListChange::Remove;
}

bool ListRows::Shown() {
  if (!stale_) return false;
  stale_ = false;
  return true;
}

}  // namespace tovra::viewer
