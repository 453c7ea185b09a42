/*
 * Lays out a shared memory block as header, slot table and data area, and hands out pieces of the
 * data area. Initialize must succeed with statistics switched on before blocks can be had; until
 * then, and after Close, allocating and freeing answer -1. Each allocation pairs the lowest free
 * slot with the first range long enough, and freeing finds the slot again by the block's distance
 * from the start of the memory.
 */
#include "service/statistics_manager.h"

#include <cstring>

#include "platform/home.h"
#include "service/service_key.h"

namespace tovra {

StatisticsManager::StatisticsManager(std::string memory_name) : memory_name_(std::move(memory_name)) {}

StatisticsManager::~StatisticsManager() { Close(); }

int StatisticsManager::Initialize() {
  const std::uint64_t size = ReadServiceDword("StatBufferSize", kDefaultStatBufferSize);
  const std::uint64_t slots = ReadServiceDword("StatTableSize", kDefaultStatTableSize);
  std::lock_guard<std::mutex> lock(lock_);
  memory_.reset();
  used_.clear();
  free_.clear();
  slots_ = 0;
  if (size == 0 || slots == 0) return 0;
  // In 64 bits no table size wraps into a small one.
  const std::uint64_t data_start = 16 * (slots + 1);
  // With the defaults, 16 * 257 = 4112 bytes go to header and table, leaving 65536 - 4112 = 61424
  // for blocks. In 32 bits, 0x10000000 slots would wrap to a start of 16 and pass this test.
  if (data_start > size) return -1;
  memory_ = SharedMemory::Create(memory_name_.empty() ? HomeObjectName(kStatisticsMemoryName) : memory_name_, size,
                                 0644);
  if (!memory_) return -1;

  slots_ = slots;
  data_start_ = data_start;
  std::memset(memory_->data(), 0, data_start);
  const StatBufferHeader header = {1, static_cast<std::uint32_t>(slots), static_cast<std::uint32_t>(size), 0};
  std::memcpy(memory_->data(), &header, sizeof header);
  table_ = reinterpret_cast<StatTableEntry*>(memory_->data() + sizeof header);
  // One range covers the whole data area. Its offset counts from data_start_, while the table's
  // offsets count from the start of the memory.
  free_.push_back({0, size - data_start});
  return 0;
}

void StatisticsManager::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  memory_.reset();
  table_ = nullptr;
  used_.clear();
  free_.clear();
}

const std::uint8_t* StatisticsManager::Memory() {
  std::lock_guard<std::mutex> lock(lock_);
  return memory_ ? memory_->data() : nullptr;
}

int StatisticsManager::AllocStatBlock(std::uint32_t tag, int length, void** out) {
  if (!out || length <= 0) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  if (!memory_) return -1;
  // The first free slot: the first index the used map skips.
  std::uint64_t index = 0;
  // The map is ordered by index, so used slots 0, 1 and 3 stop the loop at 2; without a gap, index
  // ends as the number of used slots.
  for (const auto& [used, entry] : used_) {
    if (used != index) break;
    ++index;
  }
  if (index >= slots_) return -1;

  const std::uint64_t wanted = static_cast<std::uint64_t>(length);
  for (auto range = free_.begin(); range != free_.end(); ++range) {
    if (range->length < wanted) continue;
    const std::uint64_t offset = data_start_ + range->offset;
    if (range->length == wanted) {
      free_.erase(range);
    } else {
      // Taking 100 bytes from the range {0, 61424} leaves {100, 61324}, and the block starts at
      // 4112.
      range->offset += wanted;
      range->length -= wanted;
    }
    std::uint8_t* block = memory_->data() + offset;
    std::memset(block, 0, wanted);
    const StatTableEntry entry = {next_id_, tag, static_cast<std::uint32_t>(offset),
                                  static_cast<std::uint32_t>(wanted)};
    used_[index] = entry;
    table_[index] = entry;
    // Ids go from 0xFFFFFFFF back to 1, as a cleared slot has id 0.
    next_id_ = next_id_ == 0xFFFFFFFF ? 1 : next_id_ + 1;
    *out = block;
    return 0;
  }
  return -1;
}

int StatisticsManager::FreeStatBlock(void* block) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!memory_) return -1;
  // Compared as numbers: an address outside the memory matches no slot.
  const std::uintptr_t distance =
      reinterpret_cast<std::uintptr_t>(block) - reinterpret_cast<std::uintptr_t>(memory_->data());
  auto slot = used_.begin();
  while (slot != used_.end() && slot->second.offset != distance) ++slot;
  if (slot == used_.end()) return -1;

  // Back to data-area offsets, the form the free list uses.
  Range freed = {slot->second.offset - data_start_, slot->second.length};
  table_[slot->first] = StatTableEntry{0, 0, 0, 0};
  used_.erase(slot);
  // Freeing {100, 50} between {0, 100} and {150, 30} grows it to {0, 180}; both neighbours leave
  // the list, whichever comes first in it.
  for (auto range = free_.begin(); range != free_.end();) {
    if (range->offset + range->length == freed.offset) {
      freed = {range->offset, range->length + freed.length};
      range = free_.erase(range);
    } else if (freed.offset + freed.length == range->offset) {
      freed.length += range->length;
      range = free_.erase(range);
    } else {
      ++range;
    }
  }
  free_.push_front(freed);
  return 0;
}

}  // namespace tovra
