// The head of a file transmission's control record, which the protocol
// manager (for the line a reception ends with) and the file receiver both
// read: uint32 record type (2), then the transmission part, whose fixed 40
// bytes are uint32 length, code-list length, step-list length, bytes per
// packet, start, uint64 packets, packets of one cycle, uint32 file count;
// then the name (NUL-terminated), the code and step lists and the files.
#pragma once

#include "platform/little_endian.h"

#include <cstddef>
#include <cstdint>

namespace tovra {

inline constexpr std::uint32_t kFileTransmissionRecordType = 2;
inline constexpr std::size_t kTransmissionPartFixed = 40;

struct TransmissionPartHead {
  std::uint32_t length = 0;  // of the whole part
  std::uint32_t codes_length = 0;
  std::uint32_t steps_length = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t start = 0;  // seconds since 1970, as sent
  std::uint64_t packets = 0;
  std::uint64_t cycle_packets = 0;
  std::uint32_t file_count = 0;
};

// The fixed head of the part at p, of which available bytes are there; false
// when they are fewer than the fixed head, or its stated length is shorter
// than that or longer than what is there.
inline bool ReadTransmissionPartHead(const std::uint8_t* p, std::size_t available, TransmissionPartHead& out) {
  if (!p || available < kTransmissionPartFixed) return false;
  out.length = LoadU32(p);
  if (out.length < kTransmissionPartFixed || out.length > available) return false;
  out.codes_length = LoadU32(p + 4);
  out.steps_length = LoadU32(p + 8);
  out.bytes_per_packet = LoadU32(p + 12);
  out.start = LoadU32(p + 16);
  out.packets = LoadU64(p + 20);
  out.cycle_packets = LoadU64(p + 28);
  out.file_count = LoadU32(p + 36);
  return true;
}

}  // namespace tovra
