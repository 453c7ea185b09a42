// The transmission part of a file transmission's control record, as the
// sender wrote it (little-endian):
//
//   transmission part: uint32 length (files included), uint32 code block
//   length C, uint32 step list length S, uint32 data bytes per packet,
//   uint32 start (seconds since 1970), uint64 packets, uint64 packets of one
//   cycle, uint32 file count, the name with its NUL, C bytes of codes, S
//   bytes of steps, then the file entries;
//   file entry: uint32 length, uint32 C, uint32 S, uint64 packets, uint32
//   flags, uint32 modification time, uint32 attributes, uint64 size, uint64
//   transmission size, the virtual path with its NUL, C bytes, S bytes.
//
// Every length and count is the sender's: the reader takes a part only when
// each of them fits inside the length that encloses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct ControlFileEntry {
  std::uint64_t packets = 0;
  std::uint32_t flags = 0;
  std::uint32_t modification_time = 0;  // seconds since 1970
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t transmission_size = 0;  // bytes of data sent for the file
  std::string_view virtual_path;        // without its NUL
  std::span<const std::uint8_t> codes;  // a code list, empty when absent
  std::span<const std::uint8_t> steps;  // a step list, empty when absent
};

// Views into the record read, valid while its bytes are.
struct ControlTransmission {
  std::uint32_t length = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t start = 0;  // seconds since 1970, as sent
  std::uint64_t packets = 0;
  std::uint64_t cycle_packets = 0;
  std::string_view name;  // without its NUL
  std::span<const std::uint8_t> codes;
  std::span<const std::uint8_t> steps;
  std::vector<ControlFileEntry> files;  // as many as the file count, in order
};

// Reads the part at data, of which available bytes are there; false when a
// length, the file count or a text does not fit.
bool ReadTransmissionPart(const void* data, std::size_t available, ControlTransmission& out);

// Whether the sizes and counts of a transmission read agree, before anything
// is made for it, file by file: each file's packets x data bytes per packet
// cover its transmission size by less than one packet (an empty file has 0
// or 1 packet), and the files' packets fit in one cycle. A cycle may hold
// packets beyond its files (they answer nothing). False with what disagrees
// in *why.
bool SizesAgree(const ControlTransmission& t, std::string* why);

}  // namespace tovra
