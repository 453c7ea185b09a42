// PacketBitmap: which packets of a file have been received. Bit i lives in
// byte i >> 3 under mask 0x80 >> (i & 7); storage is ((bits - 1) >> 3) + 1
// bytes, zeroed when made, the first 4 bytes held in the object itself (no
// heap for files of up to 32 packets). 0 bits means no storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovra {

class PacketBitmap {
 public:
  // Bytes of storage for that many bits (0 for none or fewer).
  static std::size_t BytesFor(std::int64_t bits) {
    return bits <= 0 ? 0 : static_cast<std::size_t>(((bits - 1) >> 3) + 1);
  }

  // Storage for bits, all clear; false when there is none (0 or fewer bits,
  // or no memory).
  bool Resize(std::int32_t bits);
  // Indexes at or past the bit count are ignored.
  void Set(std::uint64_t i);
  // Clears bits [first, end) (those below the count); how many were set.
  std::int64_t ClearRange(std::uint64_t first, std::uint64_t end);
  int IsSet(std::uint64_t i) const;
  std::int64_t CountSet() const;
  // The set bits of [first, end) (those below the count).
  std::int64_t CountRange(std::uint64_t first, std::uint64_t end) const;
  // The lowest clear bit below the count; -1 when none is clear or there is
  // no storage.
  std::int64_t FirstMissing() const;

  std::int32_t Bits() const { return bits_; }
  std::size_t Size() const { return BytesFor(bits_); }
  const std::uint8_t* Data() const { return heap_ ? heap_.get() : inline_.data(); }
  std::uint8_t* Data() { return heap_ ? heap_.get() : inline_.data(); }
  // Takes Size() bytes; bits past the count in the last byte are cleared, so
  // that stored bytes never claim packets the file does not have.
  void Assign(const std::uint8_t* bytes);
  // Every bit below the count set.
  void SetAll();

 private:
  std::int32_t bits_ = 0;
  std::array<std::uint8_t, 4> inline_{};
  std::unique_ptr<std::uint8_t[]> heap_;
};

}  // namespace tovra
