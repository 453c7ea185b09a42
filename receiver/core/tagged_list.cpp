/*
 * Reads and builds tagged lists in memory: the reader checks the whole table against the length
 * before it makes an entry, and its entries point into the caller's buffer, which must outlive
 * them; the writer keeps copies and lays them out on request.
 */
#include "receiver/core/tagged_list.h"

#include "platform/little_endian.h"

namespace tovra {

bool ReadTaggedList(const void* list, std::size_t length, std::vector<TaggedEntry>& entries) {
  entries.clear();
  const auto* bytes = static_cast<const std::uint8_t*>(list);
  if (!bytes || length < 4) return false;
  const std::uint64_t count = LoadU32(bytes);
  // In 64 bits the largest count, 0xFFFFFFFF, gives 17179869184 rather than wrapping to a small
  // size that would pass the next check.
  const std::uint64_t header = TaggedListHeaderSize(count);
  if (header > length) return false;
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < count; ++i) sum += LoadU16(bytes + 4 + 4 * i + 2);
  // Two entries of 3 and 5 bytes need a length of exactly 12 + 8 = 20.
  if (header + sum != length) return false;
  entries.reserve(static_cast<std::size_t>(count));
  std::size_t at = static_cast<std::size_t>(header);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint16_t n = LoadU16(bytes + 4 + 4 * i + 2);
    entries.push_back({LoadU16(bytes + 4 + 4 * i), {bytes + at, n}});
    at += n;
  }
  return true;
}

bool TaggedListWriter::Add(std::uint16_t id, std::span<const std::uint8_t> data) {
  if (data.size() > 0xFFFF) return false;
  entries_.push_back({id, {data.begin(), data.end()}});
  return true;
}

std::vector<std::uint8_t> TaggedListWriter::Bytes() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(TaggedListHeaderSize(entries_.size())));
  StoreU32(out.data(), static_cast<std::uint32_t>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    StoreU16(out.data() + 4 + 4 * i, entries_[i].id);
    StoreU16(out.data() + 4 + 4 * i + 2, static_cast<std::uint16_t>(entries_[i].data.size()));
    // Growing out may move its bytes, so the stores above take out.data() afresh for each entry.
    out.insert(out.end(), entries_[i].data.begin(), entries_[i].data.end());
  }
  return out;
}

}  // namespace tovra
