// The keys a log list shows, apart from the widgets: which rows a refill
// lists, how a column sorts them, and what a refresh notice changes.
//
// - Refill and sort hold the map's lock only to copy what they need; the
//   work on the copy is done outside it, so that it may run on another
//   thread when the list is large.
// - A row missing from the map sorts last whatever the direction, so the
//   order is a strict weak one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/model/list_cells.h"
#include "viewer/model/log_table.h"

namespace tovra::viewer {

// The progress step of a refill over rows rows: a point after every row whose
// position in the walk (from 0) is a multiple of it.
std::size_t RefillStep(std::size_t rows);
inline bool IsRefillPoint(std::size_t position, std::size_t rows) { return position % RefillStep(rows) == 0; }

// The keys of the rows that belong, in key order; point is called at each
// progress point. A files list without a selected directory lists nothing.
std::vector<std::uint32_t> RefillKeys(LogPane pane, LogMap& map, const std::string& selected_directory,
                                      const std::function<void()>& point = {});

// The keys ordered by the column; equal rows keep their order.
std::vector<std::uint32_t> SortedKeys(std::vector<std::uint32_t> keys, LogMap& map, int kind, bool descending);

// Three clicks on one column: ascending, descending, ascending again.
class SortClicks {
 public:
  // True: descending.
  bool Click(int kind);

 private:
  int last_kind_ = -1;
};

// What a refresh notice does to a list.
enum class ListChange { None, Refill, MarkStale, Insert, Update, Remove };

class ListRows {
 public:
  explicit ListRows(LogPane pane) : pane_(pane) {}

  const std::vector<std::uint32_t>& keys() const { return keys_; }
  void set_keys(std::vector<std::uint32_t> keys) { keys_ = std::move(keys); }
  bool stale() const { return stale_; }

  // A notice: key 0 refills a visible list and marks a hidden one stale;
  // another key inserts, updates or removes that row, row being what the map
  // holds under it now (the caller refills on Refill; the other changes are
  // made here).
  ListChange ApplyUpdate(std::uint32_t key, bool visible, const std::optional<LogEntry>& row,
                         const std::string& selected_directory);
  // The list is shown or activated: true when it must refill (it was stale).
  bool Shown();
  // Position of a key in the list; keys().size() when it is not there.
  std::size_t Find(std::uint32_t key) const;

 private:
  LogPane pane_;
  std::vector<std::uint32_t> keys_;
  bool stale_ = false;
};

}  // namespace tovra::viewer
