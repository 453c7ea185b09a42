/*
 * Keeps one bit per packet, in the object or on the heap depending on the count. Until Resize
 * succeeds the count is 0, and the other methods then change nothing and find nothing. Bits past
 * the count in the last byte are kept clear, which lets CountSet count whole bytes.
 */
#include "receiver/core/packet_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace tovra {

bool PacketBitmap::Resize(std::int32_t bits) {
  heap_.reset();
  inline_.fill(0);
  // Stays 0 until the storage is there, so a failed Resize leaves an empty bitmap.
  bits_ = 0;
  const std::size_t bytes = BytesFor(bits);
  if (bytes == 0) return false;
  if (bytes > inline_.size()) {
    heap_.reset(new (std::nothrow) std::uint8_t[bytes]());
    if (!heap_) return false;
  }
  bits_ = bits;
  return true;
}

void PacketBitmap::Set(std::uint64_t i) {
  // Packet 10 is byte 1, mask 0x20.
  if (i < static_cast<std::uint64_t>(bits_)) Data()[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
}

std::int64_t PacketBitmap::ClearRange(std::uint64_t first, std::uint64_t end) {
  std::int64_t cleared = 0;
  std::uint8_t* d = Data();
  for (std::uint64_t i = first; i < std::min<std::uint64_t>(end, static_cast<std::uint64_t>(bits_)); ++i) {
    const auto mask = static_cast<std::uint8_t>(0x80 >> (i & 7));
    cleared += (d[i >> 3] & mask) != 0;
    d[i >> 3] &= static_cast<std::uint8_t>(~mask);
  }
  return cleared;
}

int PacketBitmap::IsSet(std::uint64_t i) const {
  if (i >= static_cast<std::uint64_t>(bits_)) return 0;
  // The answer is the mask bit itself, not 1: test it against 0 only.
  return Data()[i >> 3] & (0x80 >> (i & 7));
}

std::int64_t PacketBitmap::CountSet() const {
  std::int64_t n = 0;
  const std::uint8_t* d = Data();
  for (std::size_t i = 0, size = Size(); i < size; ++i) n += std::popcount(d[i]);
  return n;
}

std::int64_t PacketBitmap::CountRange(std::uint64_t first, std::uint64_t end) const {
  end = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(bits_));
  if (first >= end) return 0;
  const std::uint8_t* d = Data();
  const std::uint64_t a = first >> 3, b = (end - 1) >> 3;
  // For [3, 14) head is 0x1F, bits 3 to 7 of byte 0, and tail is 0xFC, bits 8 to 13 in byte 1. A
  // range inside one byte needs both masks at once.
  const auto head = static_cast<std::uint8_t>(0xFF >> (first & 7));
  const auto tail = static_cast<std::uint8_t>(0xFF00 >> (((end - 1) & 7) + 1));
  if (a == b) return std::popcount(static_cast<std::uint8_t>(d[a] & head & tail));
  std::int64_t n = std::popcount(static_cast<std::uint8_t>(d[a] & head)) + std::popcount(static_cast<std::uint8_t>(d[b] & tail));
  for (std::uint64_t i = a + 1; i < b; ++i) n += std::popcount(d[i]);
  return n;
}

std::int64_t PacketBitmap::FirstMissing() const {
  const std::uint8_t* d = Data();
  for (std::size_t i = 0, size = Size(); i < size; ++i) {
    if (d[i] == 0xFF) continue;
    const std::int64_t bit = static_cast<std::int64_t>(i) * 8 + std::countl_one(d[i]);
    // The clear bit may be padding: with 10 bits all set, the last byte is 0xC0 and bit comes out
    // as 10, so nothing is missing.
    return bit < bits_ ? bit : -1;
  }
  return -1;
}

void PacketBitmap::Assign(const std::uint8_t* bytes) {
  const std::size_t size = Size();
  if (size == 0) return;
  std::memcpy(Data(), bytes, size);
  // For 10 bits used is 2 and the mask 0xC0. A multiple of 8 fills its last byte and needs no
  // mask.
  if (const int used = bits_ & 7) Data()[size - 1] &= static_cast<std::uint8_t>(0xFF00 >> used);
}

void PacketBitmap::SetAll() {
  const std::size_t size = Size();
  if (size == 0) return;
  std::memset(Data(), 0xFF, size);
  if (const int used = bits_ & 7) Data()[size - 1] = static_cast<std::uint8_t>(0xFF00 >> used);
}

}  // namespace tovra
