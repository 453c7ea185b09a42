// The rows of a log map in contiguous storage: a million received files cost
// a few tens of megabytes instead of a map node and strings each.
//
//   LogTable rows;
//   rows.reserve(expected_rows, expected_text_bytes);
//   rows.Append(key, ViewOfFile(row));   // a load, in any key order
//   rows.Seal();                         // sorted, the last of equal keys kept
//   for (const auto& [key, entry] : rows) Show(entry.directory);
//
// - Rows walk in ascending key, as std::map walks them; the interface
//   (find, end, insert_or_assign, erase, size, swap) is the part of
//   std::map's that LockedMap uses, and a row found or walked is a view
//   (LogEntryView) that converts to an owned LogEntry.
// - Folder paths and transmission names are kept once per table however
//   many rows share them; file names are packed into one text buffer.
//   Transmission start, size and name take room only once a row has one.
// - A row replaced or removed leaves its place and text behind until they
//   outweigh the live ones; then the table packs itself. A table holds at
//   most 4 GiB of text: a row past that is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "viewer/model/locked_map.h"
#include "viewer/model/log_entry.h"

namespace tovra::viewer {

class LogTable {
 public:
  using Key = std::uint32_t;
  using value_type = std::pair<Key, LogEntryView>;

  LogTable();
  LogTable(LogTable&&) noexcept;
  LogTable& operator=(LogTable&&) noexcept;
  LogTable(const LogTable&) = delete;
  LogTable& operator=(const LogTable&) = delete;

  // Its rows are values made on the way, so it is an input iterator.
  class const_iterator {
   public:
    struct Arrow;
    using iterator_category = std::input_iterator_tag;
    using value_type = LogTable::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = Arrow;
    using reference = value_type;
    struct Arrow {
      value_type row;
      const value_type* operator->() const { return &row; }
    };
    value_type operator*() const { return table_->ValueAt(at_); }
    Arrow operator->() const { return {**this}; }
    const_iterator& operator++() {
      at_ = table_->NextLive(at_ + 1);
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class LogTable;
    const_iterator(const LogTable* table, std::size_t at) : table_(table), at_(at) {}
    const LogTable* table_;
    std::size_t at_;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return {this, NextLive(0)}; }
  const_iterator end() const { return {this, rows_.size()}; }
  const_iterator find(Key key) const;
  std::size_t size() const { return rows_.size() - dead_; }
  bool empty() const { return size() == 0; }
  // The text bytes the live rows hold, to size the next table like this one.
  std::size_t text_bytes() const { return text_.size() - text_waste_; }

  // The distinct folders of the live rows, each once, in the order of the
  // first row (by key) that has it: a walk over the rows' folder numbers,
  // not their texts.
  std::vector<std::string_view> Directories() const;
  // The keys of the live rows in the folder, in key order, found by the
  // folder's number instead of its text; point is called before every
  // step-th live row (from the first), for a refill's progress.
  std::vector<Key> KeysIn(std::string_view directory, std::size_t step = 0,
                          const std::function<void()>& point = {}) const;
  // The folder of the newest row: the latest reception end (its start while
  // it has none), the later row on a tie; empty without rows.
  std::string_view NewestDirectory() const;

  void reserve(std::size_t rows, std::size_t text_bytes);
  // Stores the row in key order, replacing one with the same key; false when
  // the table's text is full.
  bool Put(Key key, const LogEntryView& row);
  // Adds the row at the end, in whatever order the rows come; Seal sorts them.
  bool Append(Key key, const LogEntryView& row);
  void Seal();

  // std::map's spelling, for LockedMap; insert_or_assign answers end() when
  // the row is refused.
  const_iterator insert_or_assign(const_iterator, Key key, const LogEntry& row);
  std::size_t erase(Key key);
  void clear();
  void swap(LogTable& other) noexcept;

 private:
  static constexpr std::uint32_t kDead = 0xffffffff;

  struct Row {
    Key key;
    std::uint32_t trans_id;
    std::int32_t status;
    std::uint32_t directory;  // index into the shared texts; kDead: removed
    std::uint32_t file_name_at;
    std::uint32_t file_name_length;
    std::int64_t rx_start;
    std::int64_t rx_stop;
  };
  // The fields most rows leave 0 or empty; stored for every row once one
  // row has them.
  struct Rare {
    std::int64_t tx_start = 0;
    std::int64_t size = 0;
    std::uint32_t name = 0;  // index into the shared texts; 0 the empty text
  };

  value_type ValueAt(std::size_t at) const;
  std::size_t NextLive(std::size_t at) const;
  std::size_t LowerBound(Key key) const;
  // The row's fields, its texts stored; false when the text is full.
  bool Make(Key key, const LogEntryView& view, Row& row, Rare& rare);
  void Store(std::size_t at, const Row& row, const Rare& rare, bool insert);
  std::uint32_t Share(std::string_view text);
  void PackIfWasteful();
  void Pack();

  std::vector<Row> rows_;
  std::vector<Rare> rare_;  // empty, or one for each row
  std::vector<char> text_;
  std::deque<std::string> shared_;  // never moves an element, so the index may point into it
  std::unordered_map<std::string_view, std::uint32_t> shared_index_;
  std::size_t dead_ = 0;
  std::size_t text_waste_ = 0;
  bool sorted_ = true;
};

// The files map and the transmissions map of the document.
using LogMap = LockedMap<std::uint32_t, LogEntry, LogTable>;

}  // namespace tovra::viewer
