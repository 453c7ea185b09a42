// CodeList: the form of TI_Codes, a run of items, each a tag byte t and then:
// nothing (t < 0x40), 1 byte (t < 0x80), 4 bytes (t < 0xC0), or a length
// byte and that many bytes (t >= 0xC0). Items come from the sender, so the
// walk ends at the first item that runs past the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovra {

struct CodeItem {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> value;  // inside the list; the length byte excluded
  // A 1-byte or 4-byte (little-endian) value as a number; 0 for other sizes.
  std::uint32_t Number() const;
};

class CodeListReader {
 public:
  CodeListReader(const void* list, std::size_t length);
  // The next whole item; false at the end of the list or at an item that
  // does not fit in what is left (Truncated() then tells).
  bool Next(CodeItem& item);
  bool Truncated() const { return truncated_; }

 private:
  const std::uint8_t* at_;
  std::size_t left_;
  bool truncated_ = false;
};

}  // namespace tovra
