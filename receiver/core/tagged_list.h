// TaggedList: the form of step lists, user data and acknowledgement data: a
// uint32 count, then count entries {uint16 id; uint16 data length}, then the
// entries' data one after the other with nothing between (little-endian).
// A sender writes these lists, so a reader trusts no count or length: a list
// is read only when its entries and their data fill it exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovra {

struct TaggedEntry {
  std::uint16_t id;
  std::span<const std::uint8_t> data;  // inside the list read
};

// The entries of a whole list; false (entries cleared) unless the list holds
// its count, every entry and exactly the sum of their data lengths.
bool ReadTaggedList(const void* list, std::size_t length, std::vector<TaggedEntry>& entries);

// Bytes of the fixed part: the count and the entry table.
inline std::uint64_t TaggedListHeaderSize(std::uint64_t count) { return 4 + 4 * count; }

// Builds a list, entries in the order added.
class TaggedListWriter {
 public:
  // false (nothing added) when data is longer than an entry can state.
  bool Add(std::uint16_t id, std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> Bytes() const;

 private:
  struct Entry {
    std::uint16_t id;
    std::vector<std::uint8_t> data;
  };
  std::vector<Entry> entries_;
};

}  // namespace tovra
