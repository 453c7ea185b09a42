// The error-correction form of a file as tovra-send --fec writes it and
// TovraFPavickFile repairs it (docs/fec_format.md):
//
// - The code chooses the groups: code = 100 x k + m, k data packets (1 to
//   200) and m parity packets (1 to 99) per group, k + m at most 255.
// - The data stream is a 16-byte header {"TVFC"; uint32 version 1; uint64
//   size of the file} and then the file's bytes, cut into packets of the
//   transmission's data bytes per packet and the last group filled with
//   zeros. Each group of k data packets is followed by its m parity packets,
//   Reed-Solomon over GF(2^8) with the Cauchy matrix of ISA-L, so that any
//   k packets of a group rebuild its data.
// - Packet i of the sent file lies at byte i x (data bytes per packet), as
//   a temporary data file stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra::fec {

inline constexpr std::uint32_t kMaxDataPackets = 200;
inline constexpr std::uint32_t kMaxParityPackets = 99;
inline constexpr std::uint32_t kMaxGroupPackets = 255;
// Packets larger than this are refused: no transmission sends them.
inline constexpr std::uint32_t kMaxPacketBytes = 1u << 16;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr char kMagic[4] = {'T', 'V', 'F', 'C'};

struct Layout {
  std::uint32_t data = 0;    // k
  std::uint32_t parity = 0;  // m
  std::uint32_t packet = 0;  // bytes per packet

  std::uint32_t GroupPackets() const { return data + parity; }
  std::uint64_t GroupBytes() const { return std::uint64_t{GroupPackets()} * packet; }
  std::uint64_t GroupDataBytes() const { return std::uint64_t{data} * packet; }
  // Groups that carry a file of `size` bytes with its header.
  std::uint64_t GroupsFor(std::uint64_t size) const {
    return (size + kHeaderSize + GroupDataBytes() - 1) / GroupDataBytes();
  }
  std::uint64_t EncodedSize(std::uint64_t size) const { return GroupsFor(size) * GroupBytes(); }
};

// The layout of a code and a packet size; nothing for a code or size
// outside the bounds above.
std::optional<Layout> LayoutOf(int code, std::uint32_t packet_bytes);

// Whether packet i came, by the bitmap of received packets: packet i at bit
// 7 - i % 8 of byte i / 8, as a receiver keeps it.
inline bool Received(const std::uint8_t* bitmap, std::uint64_t i) { return (bitmap[i >> 3] & (0x80 >> (i & 7))) != 0; }

// Whether the bitmap holds at least k packets of group g: any k rebuild its
// data.
bool GroupRebuildable(const Layout& layout, const std::uint8_t* bitmap, std::uint64_t g);

// The k x (k + m) coding matrix, rows of data first (identity) then parity.
std::vector<std::uint8_t> CodingMatrix(const Layout& layout);

}  // namespace tovra::fec
