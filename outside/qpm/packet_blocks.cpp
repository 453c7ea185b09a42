#include "outside/qpm/packet_blocks.h"

#include <cstring>

namespace tovra::qpm {

PacketBlockPool::~PacketBlockPool() {
  while (free_) {
    PacketBlock* b = free_;
    free_ = b->next;
    delete b;
  }
}

PacketBlock* PacketBlockPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (PacketBlock* b = free_) {
      free_ = b->next;
      --free_count_;
      b->next = nullptr;
      b->used = 0;
      return b;
    }
    ++made_;
  }
  // Left unwritten: its pages are touched once, by the first packets.
  return new PacketBlock;
}

void PacketBlockPool::Give(PacketBlock* chain) {
  if (!chain) return;
  std::size_t n = 1;
  PacketBlock* last = chain;
  for (; last->next; last = last->next) ++n;
  std::lock_guard<std::mutex> lock(mu_);
  // The last given is the first taken again, while its bytes are in cache.
  last->next = free_;
  free_ = chain;
  free_count_ += n;
}

std::size_t PacketBlockPool::Made() const {
  std::lock_guard<std::mutex> lock(mu_);
  return made_;
}

std::size_t PacketBlockPool::Free() const {
  std::lock_guard<std::mutex> lock(mu_);
  return free_count_;
}

namespace {

constexpr std::size_t RecordSize(std::size_t length) { return PacketQueue::Cost(length); }

}  // namespace

bool PacketQueue::Push(std::span<const std::uint8_t> packet) {
  if (packet.size() > kMaxDatagram) return false;
  const std::size_t record = RecordSize(packet.size());
  if (!tail_ || PacketBlock::kCapacity - tail_->used < record) {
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

std::span<const std::uint8_t> PacketQueue::At(const PacketBlock& b, std::size_t offset, std::size_t* next) {
  std::uint32_t length = 0;
  std::memcpy(&length, b.data + offset, sizeof length);
  *next = offset + RecordSize(length);
  return {b.data + offset + PacketBlock::kRecordHeader, length};
}

void PacketQueue::Swap(PacketQueue& other) {
  std::swap(head_, other.head_);
  std::swap(tail_, other.tail_);
  std::swap(bytes_, other.bytes_);
  std::swap(held_, other.held_);
}

void PacketQueue::Clear() {
  pool_.Give(head_);
  head_ = tail_ = nullptr;
  bytes_ = 0;
  held_ = 0;
}

}  // namespace tovra::qpm
