// The memory that data packets wait in between the receive thread and a
// reception's thread: blocks of a fixed size, made when first needed and
// then recycled from one sending to the next. Once no block has been taken
// for kIdle, the free blocks beyond kFloor are given back to the system
// (GiveBackIdle, a few at a call), so that a large reception does not leave
// the station holding what its queues needed at their fullest.
//
// Why blocks and not one growing buffer a reception: a buffer that starts
// empty for each sending and grows by reallocation copies what it holds
// again at each step and faults in fresh pages all the way up to its bound,
// which cost more than the copy of the packets themselves. A recycled block
// is written where the last sending's packets were, so the packet path
// allocates nothing once the blocks are made.
//
// What bounds the blocks: the bytes of packets held (QueueBudget and each
// reception's own bound). A queue starts a new block only when a packet does
// not fit the rest of its last one, so every block but a queue's last is at
// least (kBlockBytes - kMaxDatagram), three quarters, full; the blocks in
// use, and so the blocks the pool holds, stay within the bytes allowed and a
// third more, plus two a reception (its queue's last block and the last of
// those its thread has in hand).
//
// Each block is a mapping of its own, so that one given back leaves the
// process at once (a freed heap block would stay with the allocator).
//
// PacketBlockPool is used from any thread; a PacketQueue by one thread at a
// time (its owner's lock).
#pragma once

#include "outside/qpm/wire_format.h"

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

namespace tovra::qpm {

struct PacketBlock;

class PacketBlockPool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBlockBytes = 256u << 10;
  // The free blocks kept however long the pool is idle: a small sending's
  // packets, so that it allocates nothing.
  static constexpr std::size_t kFloor = 8;
  // How long no block is taken before the free ones beyond kFloor go back.
  static constexpr std::chrono::seconds kIdle{10};
  // The most blocks one GiveBackIdle gives back: the receive thread gives
  // them back between its turns, and unmapping a large reception's blocks at
  // once held it off its socket for 12 to 19 ms, long enough for a sending
  // that starts then to overflow the socket's buffer. 16 take about a
  // millisecond.
  static constexpr std::size_t kGiveBackAtOnce = 16;

  PacketBlockPool() = default;
  // Every block must be back.
  ~PacketBlockPool();
  PacketBlockPool(const PacketBlockPool&) = delete;
  PacketBlockPool& operator=(const PacketBlockPool&) = delete;

  // A free block, or a new one when none is free; empty, next null.
  PacketBlock* Take();
  // Blocks linked through their next, back for reuse.
  void Give(PacketBlock* chain);

  // Once no block has been taken since kIdle before now, gives the free
  // blocks beyond kFloor back to the system, kGiveBackAtOnce at most (the
  // next calls give back the rest); the number given back.
  std::size_t GiveBackIdle(Clock::time_point now = Clock::now());

  // The blocks made so far, and those of them given back to the system.
  std::size_t Made() const;
  std::size_t GivenBack() const;
  // The blocks the pool holds now, in use or free, and the free ones.
  std::size_t Held() const;
  std::size_t Free() const;

 private:
  static PacketBlock* Map();
  static void Unmap(PacketBlock* b);

  mutable std::mutex mu_;
  PacketBlock* free_ = nullptr;
  std::size_t made_ = 0;
  std::size_t given_back_ = 0;
  std::size_t free_count_ = 0;
  Clock::time_point last_take_ = Clock::now();
};

// Packets in arrival order, laid end to end in blocks of a pool.
class PacketQueue {
 public:
  explicit PacketQueue(PacketBlockPool& pool) : pool_(pool) {}
  ~PacketQueue() { Clear(); }
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Appends a copy of the packet; false, holding nothing more, for one
  // longer than a datagram can be.
  bool Push(std::span<const std::uint8_t> packet);
  bool Empty() const { return head_ == nullptr; }
  // The bytes of the packets held, their lengths and the blocks' room not
  // counted.
  std::size_t Bytes() const { return bytes_; }
  // What the packets held take of their blocks, each its record with its
  // length (Cost): the unit of the bounds on what waits, so that a packet
  // of no bytes costs what it takes.
  std::size_t Held() const { return held_; }
  static constexpr std::size_t Cost(std::size_t length) { return (kRecordHeaderBytes + length + 7) & ~std::size_t{7}; }
  // Exchanges the contents of two queues of the same pool.
  void Swap(PacketQueue& other);
  // Gives every block back to the pool.
  void Clear();

  // Calls f(packet) for each packet in order while it answers true; false
  // when f stopped it.
  template <class F>
  bool ForEach(F&& f) const;

 private:
  static std::span<const std::uint8_t> At(const PacketBlock& b, std::size_t offset, std::size_t* next);

  PacketBlockPool& pool_;
  PacketBlock* head_ = nullptr;
  PacketBlock* tail_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t held_ = 0;
  static constexpr std::size_t kRecordHeaderBytes = 8;
};

struct PacketBlock {
  // Each packet: its length as a uint32, then its bytes, the next one at
  // the following multiple of 8.
  static constexpr std::size_t kRecordHeader = 8;
  static_assert(PacketQueue::Cost(0) == kRecordHeader, "a record is its header and its bytes");
  static constexpr std::size_t kCapacity = PacketBlockPool::kBlockBytes - 16;
  static_assert(kRecordHeader + kMaxDatagram <= kCapacity, "a block holds the largest datagram");

  PacketBlock* next = nullptr;
  std::size_t used = 0;
  alignas(8) std::uint8_t data[kCapacity];
};

template <class F>
bool PacketQueue::ForEach(F&& f) const {
  for (const PacketBlock* b = head_; b; b = b->next) {
    for (std::size_t at = 0; at < b->used;) {
      if (!f(At(*b, at, &at))) return false;
    }
  }
  return true;
}

}  // namespace tovra::qpm
