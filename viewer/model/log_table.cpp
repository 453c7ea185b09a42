/*
 * Stores log rows as fixed-size records sorted by key, with file names in one character buffer and
 * repeated texts replaced by numbers. Put and Append both go through Make, which stores the texts,
 * and Store, which places the record; Append may leave the rows unsorted until Seal. Lookups rely
 * on a binary search, so Seal must follow an unordered load before anything is read. Removal only
 * marks a row, and Pack later rebuilds the storage, which invalidates iterators and views.
 */
#include "viewer/model/log_table.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tovra::viewer {
namespace {

// Below this much dead room a table is not packed: packing costs a pass
// over every row.
constexpr std::size_t kPackFloor = 4096;

// Offsets and lengths into the text buffer are 32-bit, so the buffer may not outgrow what they can
// address.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

}  // namespace

LogTable::LogTable() = default;
// A move hands over the deque's elements in place, so the views in shared_index_ still point at
// live strings; a copied index would point into the source table.
LogTable::LogTable(LogTable&&) noexcept = default;
LogTable& LogTable::operator=(LogTable&&) noexcept = default;

// Meant for live rows only: the kDead mark would be taken for a text number. Number n stands for
// shared_[n - 1], and 0 for the empty text.
LogTable::value_type LogTable::ValueAt(std::size_t at) const {
  const Row& r = rows_[at];
  LogEntryView v;
  v.file_name = std::string_view(text_.data() + r.file_name_at, r.file_name_length);
  if (r.directory != 0) v.directory = shared_[r.directory - 1];
  v.status = r.status;
  v.trans_id = r.trans_id;
  v.rx_start = static_cast<std::time_t>(r.rx_start);
  v.rx_stop = static_cast<std::time_t>(r.rx_stop);
  if (!rare_.empty()) {
    const Rare& rare = rare_[at];
    if (rare.name != 0) v.name = shared_[rare.name - 1];
    v.tx_start = static_cast<std::time_t>(rare.tx_start);
    v.size = rare.size;
  }
  return {r.key, v};
}

std::vector<std::string_view> LogTable::Directories() const {
  std::vector<std::string_view> out;
  // One slot more than there are shared texts, because number 0, the empty folder, needs its own.
  std::vector<bool> seen(shared_.size() + 1, false);
  for (const Row& r : rows_) {
    if (r.directory == kDead || seen[r.directory]) continue;
    seen[r.directory] = true;
    out.push_back(r.directory == 0 ? std::string_view() : std::string_view(shared_[r.directory - 1]));
  }
  return out;
}

std::vector<LogTable::Key> LogTable::KeysIn(std::string_view directory, std::size_t step,
                                            const std::function<void()>& point) const {
  std::vector<Key> keys;
  std::uint32_t wanted = 0;
  if (!directory.empty()) {
    const auto it = shared_index_.find(directory);
    if (it == shared_index_.end()) return keys;  // no row has ever been there
    // A known number does not mean a live row: shared texts outlast the rows that used them, so
    // the walk may still find nothing.
    wanted = it->second;
  }
  std::size_t position = 0;
  for (const Row& r : rows_) {
    if (r.directory == kDead) continue;
    if (point && step != 0 && position % step == 0) point();
    ++position;
    if (r.directory == wanted) keys.push_back(r.key);
  }
  return keys;
}

std::string_view LogTable::NewestDirectory() const {
  const Row* newest = nullptr;
  std::int64_t newest_time = 0;
  for (const Row& r : rows_) {
    if (r.directory == kDead) continue;
    // A row with no reception end competes with its start time.
    const std::int64_t when = r.rx_stop != 0 ? r.rx_stop : r.rx_start;
    // Rows lie in ascending key: an equal time later on is the later row.
    if (!newest || when >= newest_time) {
      newest = &r;
      newest_time = when;
    }
  }
  if (!newest || newest->directory == 0) return {};
  return shared_[newest->directory - 1];
}

// Returns rows_.size() when no live row follows, which is the position end() holds.
std::size_t LogTable::NextLive(std::size_t at) const {
  if (dead_ == 0) return at;
  while (at < rows_.size() && rows_[at].directory == kDead) ++at;
  return at;
}

// May land on a removed row, since those keep their key and place; callers check for kDead
// themselves.
std::size_t LogTable::LowerBound(Key key) const {
  return static_cast<std::size_t>(
      std::lower_bound(rows_.begin(), rows_.end(), key, [](const Row& r, Key k) { return r.key < k; }) -
      rows_.begin());
}

LogTable::const_iterator LogTable::find(Key key) const {
  const std::size_t at = LowerBound(key);
  if (at < rows_.size() && rows_[at].key == key && rows_[at].directory != kDead) return {this, at};
  return end();
}

void LogTable::reserve(std::size_t rows, std::size_t text_bytes) {
  rows_.reserve(rows);
  text_.reserve(std::min(text_bytes, kMaxText));
}

// Numbers are taken after the text is added, so the first text gets 1 and 0 stays free for the
// empty one. The index key views the stored string, not the argument, whose characters may not
// last.
std::uint32_t LogTable::Share(std::string_view text) {
  if (text.empty()) return 0;
  if (const auto it = shared_index_.find(text); it != shared_index_.end()) return it->second;
  shared_.emplace_back(text);
  const auto index = static_cast<std::uint32_t>(shared_.size());
  shared_index_.emplace(shared_.back(), index);
  return index;
}

bool LogTable::Make(Key key, const LogEntryView& view, Row& row, Rare& rare) {
  // Checked before anything is stored, so a refused row leaves the table's contents as they were.
  // The view's file name must not point into this table, as the insertion below can move text_.
  if (text_.size() + view.file_name.size() > kMaxText) return false;
  row.key = key;
  row.trans_id = view.trans_id;
  row.status = view.status;
  row.directory = Share(view.directory);
  row.file_name_at = static_cast<std::uint32_t>(text_.size());
  row.file_name_length = static_cast<std::uint32_t>(view.file_name.size());
  row.rx_start = view.rx_start;
  row.rx_stop = view.rx_stop;
  text_.insert(text_.end(), view.file_name.begin(), view.file_name.end());
  rare.tx_start = view.tx_start;
  rare.size = view.size;
  rare.name = Share(view.name);
  return true;
}

// Puts the row at `at`, before the row there when insert is set, over it
// otherwise.
void LogTable::Store(std::size_t at, const Row& row, const Rare& rare, bool insert) {
  const bool keep_rare = !rare_.empty() || rare.tx_start != 0 || rare.size != 0 || rare.name != 0;
  // Rows stored earlier get zeroed entries first, so that both vectors share positions: if the
  // fourth row is the first with a tx_start, rare_ grows to 3, then to 4 with the insertion.
  if (keep_rare && rare_.empty()) {
    rare_.reserve(rows_.capacity());
    rare_.resize(rows_.size());
  }
  const auto offset = static_cast<std::ptrdiff_t>(at);
  if (insert) {
    rows_.insert(rows_.begin() + offset, row);
    if (keep_rare) rare_.insert(rare_.begin() + offset, rare);
  } else {
    rows_[at] = row;
    if (keep_rare) rare_[at] = rare;
  }
}

bool LogTable::Put(Key key, const LogEntryView& view) {
  if (!sorted_) Seal();
  Row row{};
  Rare rare;
  // A key above the last one skips the search and goes to the end.
  const std::size_t at = rows_.empty() || rows_.back().key < key ? rows_.size() : LowerBound(key);
  // A removed row with this key also counts as the same, and its place is reused.
  const bool same = at < rows_.size() && rows_[at].key == key;
  if (!Make(key, view, row, rare)) return false;
  if (same) {
    // A removed row's text was counted as waste when it was removed.
    if (rows_[at].directory == kDead)
      --dead_;
    else
      text_waste_ += rows_[at].file_name_length;
  }
  Store(at, row, rare, !same);
  PackIfWasteful();
  return true;
}

bool LogTable::Append(Key key, const LogEntryView& view) {
  Row row{};
  Rare rare;
  if (!Make(key, view, row, rare)) return false;
  // An equal key also clears the flag, since Seal is what drops the duplicate.
  if (!rows_.empty() && rows_.back().key >= key) sorted_ = false;
  Store(rows_.size(), row, rare, true);
  return true;
}

void LogTable::Seal() {
  if (sorted_) return;
  sorted_ = true;
  std::vector<std::uint32_t> order(rows_.size());
  std::iota(order.begin(), order.end(), 0u);
  // Sorting positions stably keeps equal keys in the order they were appended, so the last of a
  // run is the newest. Keys 5, 3, 5 give positions 1, 0, 2; position 0 is skipped because the next
  // key is also 5.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rows_[a].key < rows_[b].key; });
  std::vector<Row> rows;
  std::vector<Rare> rare;
  rows.reserve(rows_.size());
  if (!rare_.empty()) rare.reserve(rows_.size());
  dead_ = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Of equal keys the one read last stands.
    if (i + 1 < order.size() && rows_[order[i + 1]].key == rows_[order[i]].key) {
      if (rows_[order[i]].directory != kDead) text_waste_ += rows_[order[i]].file_name_length;
      continue;
    }
    rows.push_back(rows_[order[i]]);
    if (rows.back().directory == kDead) ++dead_;
    if (!rare_.empty()) rare.push_back(rare_[order[i]]);
  }
  rows_.swap(rows);
  rare_.swap(rare);
  PackIfWasteful();
}

LogTable::const_iterator LogTable::insert_or_assign(const_iterator, Key key, const LogEntry& row) {
  // Looked up again because packing inside Put may have moved the row.
  return Put(key, row.View()) ? find(key) : end();
}

std::size_t LogTable::erase(Key key) {
  if (!sorted_) Seal();
  const std::size_t at = LowerBound(key);
  if (at == rows_.size() || rows_[at].key != key || rows_[at].directory == kDead) return 0;
  // The key stays in place so that the binary search still works, and no later row has to shift.
  rows_[at].directory = kDead;
  text_waste_ += rows_[at].file_name_length;
  ++dead_;
  PackIfWasteful();
  return 1;
}

// Assigning a fresh table also drops the shared texts and resets the counters and the sorted flag.
void LogTable::clear() { *this = LogTable(); }

void LogTable::swap(LogTable& other) noexcept {
  rows_.swap(other.rows_);
  rare_.swap(other.rare_);
  text_.swap(other.text_);
  shared_.swap(other.shared_);
  shared_index_.swap(other.shared_index_);
  std::swap(dead_, other.dead_);
  std::swap(text_waste_, other.text_waste_);
  std::swap(sorted_, other.sorted_);
}

void LogTable::PackIfWasteful() {
  // Both conditions must hold: with 10,000 rows this test passes at the 5,001st removed one, with
  // 6,000 at the 4,097th.
  const bool rows_wasted = dead_ > kPackFloor && dead_ > rows_.size() / 2;
  const bool text_wasted = text_waste_ > kPackFloor * 16 && text_waste_ > text_.size() / 2;
  if (rows_wasted || text_wasted) Pack();
}

// Drops the removed rows and the texts no row points at any more; the
// shared texts stay, few as they are.
void LogTable::Pack() {
  // File names lie in the order they were stored, not in key order, so they are copied to a new
  // buffer instead of being shifted within the old one.
  std::vector<char> text;
  text.reserve(text_.size() - text_waste_);
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row r = rows_[i];
    if (r.directory == kDead) continue;
    const std::size_t at = text.size();
    text.insert(text.end(), text_.begin() + r.file_name_at, text_.begin() + r.file_name_at + r.file_name_length);
    r.file_name_at = static_cast<std::uint32_t>(at);
    // out never passes i, so this overwrites only records already read.
    rows_[out] = r;
    if (!rare_.empty()) rare_[out] = rare_[i];
    ++out;
  }
  rows_.resize(out);
  if (!rare_.empty()) rare_.resize(out);
  text_.swap(text);
  dead_ = 0;
  text_waste_ = 0;
}

}  // namespace tovra::viewer
