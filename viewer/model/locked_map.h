// A row map with the lock that guards it. Writers hold the lock for one row
// at a time; readers hold it while they look up or walk the rows (Lock()).
// Rows walk in ascending key, as the lists show them, and the map grows with
// its rows: a million rows cost no more per lookup than a thousand.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tovra::viewer {

// Map is std::map or a container with the same members used here
// (log_table.h).
template <class Key, class Value, class Map_ = std::map<Key, Value>>
class LockedMap {
 public:
  using Map = Map_;

  // The rows, held for the life of the object.
  class Locked {
   public:
    explicit Locked(LockedMap& owner) : lock_(owner.lock_), map_(owner.map_) {}
    Map& operator*() { return map_; }
    Map* operator->() { return &map_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Map& map_;
  };

  Locked Lock() { return Locked(*this); }

  // Stores the row, replacing one with the same key. Loads read rows in
  // ascending key, so the end is tried first.
  // False when the map has no room for it (a LogTable whose text is full).
  bool Put(const Key& key, Value value) {
    std::lock_guard hold(lock_);
    const auto stored = map_.insert_or_assign(map_.end(), key, std::move(value));
    return stored != map_.end();  // the end after the insertion
  }
  // Puts rows in place of every row held, at once.
  void Replace(Map rows) {
    std::lock_guard hold(lock_);
    map_.swap(rows);
  }
  bool Remove(const Key& key) {
    std::lock_guard hold(lock_);
    return map_.erase(key) != 0;
  }
  void Clear() {
    std::lock_guard hold(lock_);
    map_.clear();
  }
  std::optional<Value> Find(const Key& key) const {
    std::lock_guard hold(lock_);
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t Size() const {
    std::lock_guard hold(lock_);
    return map_.size();
  }
  // The size when the lock is free now; nothing while another thread holds
  // it, so that the interface thread never waits to learn it.
  std::optional<std::size_t> TrySize() const {
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold) return std::nullopt;
    return map_.size();
  }

 private:
  mutable std::mutex lock_;
  Map map_;
};

}  // namespace tovra::viewer
