/*
 * Recycles fixed-size mapped blocks through a free list and lays packets end to end in chains of
 * them. Push takes a block when the last one lacks room, Clear gives the whole chain back, and
 * GiveBackIdle later unmaps part of what lies free. The pool's mutex guards its list and counters,
 * while mapping and unmapping run outside it. A pool must outlive its queues, since their
 * destructors give blocks back to it.
 */
#include "outside/qpm/packet_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace tovra::qpm {

static_assert(sizeof(PacketBlock) == PacketBlockPool::kBlockBytes, "a block is one mapping of kBlockBytes");

PacketBlock* PacketBlockPool::Map() {
  // Left unwritten: its pages are touched once, by the first packets.
  void* at = mmap(nullptr, sizeof(PacketBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  // Written without parentheses on purpose: with them the whole block would be zeroed, touching
  // every page.
  return new (at) PacketBlock;
}

void PacketBlockPool::Unmap(PacketBlock* b) {
  b->~PacketBlock();
  munmap(b, sizeof(PacketBlock));
}

PacketBlockPool::~PacketBlockPool() {
  while (free_) {
    PacketBlock* b = free_;
    free_ = b->next;
    Unmap(b);
  }
}

PacketBlock* PacketBlockPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_take_ = Clock::now();
    if (PacketBlock* b = free_) {
      free_ = b->next;
      --free_count_;
      // A recycled block still carries its free-list link and its old fill, and both must go
      // before a queue appends to it.
      b->next = nullptr;
      b->used = 0;
      return b;
    }
    ++made_;
  }
  return Map();
}

void PacketBlockPool::Give(PacketBlock* chain) {
  if (!chain) return;
  // The chain still belongs to the caller, so its end is found before the lock is taken.
  std::size_t n = 1;
  PacketBlock* last = chain;
  for (; last->next; last = last->next) ++n;
  std::lock_guard<std::mutex> lock(mu_);
  // The last given is the first taken again, while its bytes are in cache.
  last->next = free_;
  free_ = chain;
  free_count_ += n;
}

std::size_t PacketBlockPool::GiveBackIdle(Clock::time_point now) {
  static_assert(kFloor > 0);
  PacketBlock* cut = nullptr;
  std::size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (free_count_ <= kFloor || now - last_take_ < kIdle) return 0;
    // The first on the list are the last given, the warmest: they stay,
    // and the coldest, at its end, go.
    n = std::min(free_count_ - kFloor, kGiveBackAtOnce);
    // With 30 blocks free, n is min(30 - 8, 16) = 16; 13 steps from the first reach the 14th, the
    // last one kept, and the 16 after it are cut off. As kFloor is above 0, there is always a
    // block to keep.
    PacketBlock* last_kept = free_;
    for (std::size_t i = 1; i < free_count_ - n; ++i) last_kept = last_kept->next;
    cut = last_kept->next;
    last_kept->next = nullptr;
    free_count_ -= n;
    given_back_ += n;
  }
  // Unmapped outside the lock: the receive thread may be taking blocks.
  while (cut) {
    PacketBlock* b = cut;
    cut = b->next;
    Unmap(b);
  }
  return n;
}

std::size_t PacketBlockPool::Made() const {
  std::lock_guard<std::mutex> lock(mu_);
  return made_;
}

std::size_t PacketBlockPool::GivenBack() const {
  std::lock_guard<std::mutex> lock(mu_);
  return given_back_;
}

std::size_t PacketBlockPool::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return made_ - given_back_;
}

std::size_t PacketBlockPool::Free() const {
  std::lock_guard<std::mutex> lock(mu_);
  return free_count_;
}

namespace {

// For 13 bytes this is 24: 8 of header and 13 of data, rounded up to a multiple of 8.
constexpr std::size_t RecordSize(std::size_t length) { return PacketQueue::Cost(length); }

}  // namespace

bool PacketQueue::Push(std::span<const std::uint8_t> packet) {
  if (packet.size() > kMaxDatagram) return false;
  const std::size_t record = RecordSize(packet.size());
  // used never exceeds kCapacity, so the subtraction cannot wrap. kCapacity is itself a multiple
  // of 8, so even the largest datagram, rounded up, fits an empty block.
  if (!tail_ || PacketBlock::kCapacity - tail_->used < record) {
    // Taken before any link changes, so a failed mapping leaves the queue as it was.
    PacketBlock* b = pool_.Take();
    (tail_ ? tail_->next : head_) = b;
    tail_ = b;
  }
  std::uint8_t* at = tail_->data + tail_->used;
  const auto length = static_cast<std::uint32_t>(packet.size());
  std::memcpy(at, &length, sizeof length);
  if (!packet.empty()) std::memcpy(at + PacketBlock::kRecordHeader, packet.data(), packet.size());
  tail_->used += record;
  bytes_ += packet.size();
  held_ += record;
  return true;
}

// ForEach passes one variable as both offset and next; offset is a copy, so the returned span
// still starts at this record.
std::span<const std::uint8_t> PacketQueue::At(const PacketBlock& b, std::size_t offset, std::size_t* next) {
  std::uint32_t length = 0;
  std::memcpy(&length, b.data + offset, sizeof length);
  *next = offset + RecordSize(length);
  return {b.data + offset + PacketBlock::kRecordHeader, length};
}

void PacketQueue::Swap(PacketQueue& other) {
  // pool_ is a reference and stays behind, which is why both queues must share a pool: otherwise
  // blocks would go back to the wrong one.
  std::swap(head_, other.head_);
  std::swap(tail_, other.tail_);
  std::swap(bytes_, other.bytes_);
  std::swap(held_, other.held_);
}

void PacketQueue::Clear() {
  pool_.Give(head_);
  // Another queue may take these blocks at once, so no pointer to them may remain.
  head_ = tail_ = nullptr;
  bytes_ = 0;
  held_ = 0;
}

}  // namespace tovra::qpm
