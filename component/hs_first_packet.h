// The shape of a high-speed transmission's (type 69) packet header that the
// protocol manager and the high-speed receiver both rely on: the header's
// size, where its packet number lies, and which number opens a
// transmission. The rest of the packet is the receiver's (hs_packet.h).
#pragma once

#include "platform/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovra::hs {

inline constexpr std::size_t kPacketHeaderSize = 16;
inline constexpr std::size_t kPacketNumberOffset = 8;
// The number of a transmission's first control packet, the one that opens it.
inline constexpr std::uint32_t kFirstPacketNumber = 1;

// Whether a raw buffer opens its transmission, by its header alone: the
// protocol manager starts a reception on it and leaves the rest of the packet
// to the receiver.
inline bool IsFirstPacket(std::span<const std::uint8_t> buffer) {
  return buffer.size() >= kPacketHeaderSize && LoadU32(buffer.data() + kPacketNumberOffset) == kFirstPacketNumber;
}

}  // namespace tovra::hs
