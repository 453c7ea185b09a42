// The packets of a high-speed transmission (type 69) as the protocol manager
// hands them over, control and data packets alike (little-endian):
//
//   uint32 sender word, uint32 transmission id, uint32 packet number (1 to C
//   for the C control packets, C + 1 onward for the data), uint8 pass,
//   uint8 copy within the pass, uint16 payload length (0: the transmission
//   ends), then the payload.
//
// The control packets' payloads, one after the other, form the control
// stream: a 188-byte header (ControlHeader below), the marker "EOL-", for
// types 5 and 7 the lowest and highest addressed station with the
// addressing bitmap, and with flag 0x2000 an extra block. A data packet
// carries P bytes of the data, P being the packet size less 16.
//
// Every field comes from a sender. ReadControlHeader takes a first control
// packet only when every count it derives is bounded: a packet size of at
// least 240, a highest station not below the lowest, an extra block that
// lies inside the stream and within what the receiver collects of it.
#pragma once

#include "component/hs_first_packet.h"
#include "platform/little_endian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovra::hs {

inline constexpr std::size_t kControlHeaderSize = 188;
inline constexpr std::size_t kMarkerEnd = 192;        // the header and "EOL-"
inline constexpr std::size_t kStationRangeEnd = 200;  // then the lowest and highest station

// Control flags (stream offset 182).
inline constexpr std::uint16_t kFlagFecNamingLow = 0x0001;
inline constexpr std::uint16_t kFlagAckAlways = 0x0004;
inline constexpr std::uint16_t kFlagAckIncomplete = 0x0020;
inline constexpr std::uint16_t kFlagFecNamingHigh = 0x0080;
inline constexpr std::uint16_t kFlagExtraBlock = 0x2000;

struct Packet {
  std::uint32_t sender = 0;
  std::uint32_t transmission_id = 0;
  std::uint32_t number = 0;
  std::uint8_t pass = 0;
  std::uint8_t copy = 0;
  std::span<const std::uint8_t> payload;  // its stated length, inside the buffer
};

// The packet of a buffer; nothing when the buffer is shorter than the header
// or than the payload length it states.
std::optional<Packet> ReadPacket(const void* buffer, std::int64_t length);

// Whether a packet opens its transmission: it is the first control packet.
inline bool IsFirstPacket(const Packet& packet) { return packet.number == kFirstPacketNumber; }

// Where a byte of the control stream lies: control packet (from 1) and
// payload offset.
struct StreamPlace {
  std::uint64_t packet = 0;
  std::uint32_t offset = 0;
};
StreamPlace PlaceInStream(std::uint64_t stream_offset, std::uint32_t payload_size);

// The addressing bitmap's length as senders compute it:
// ((highest - lowest - 1) >> 3) + 1 in 32-bit unsigned arithmetic. It gives
// no byte to the highest station when highest - lowest is a positive
// multiple of 8, and 0x20000000 for a range of one station.
std::uint32_t StationBitmapLength(std::uint32_t lowest, std::uint32_t highest);

enum class ControlRefusal {
  kShort,       // shorter than the header and marker (or the station range)
  kNoMarker,    // no "EOL-" after the header
  kType,        // not type 5 to 8
  kPacketSize,  // packet size 0
  kRange,       // highest station below the lowest
  kExtraBlock,  // an extra block outside the stream or longer than is collected
};

struct ControlHeader {
  std::array<std::uint8_t, kControlHeaderSize> bytes{};
  std::uint32_t payload_size = 0;  // P
  std::uint8_t type = 0;           // 5 to 8
  std::uint32_t data_size = 0;     // bytes sent (the file, or its encoded form)
  std::uint32_t modification_time = 0;
  std::uint32_t start = 0;
  std::uint8_t passes = 0;          // R
  std::uint8_t data_copies = 0;     // D
  std::uint8_t control_copies = 0;  // K
  std::uint16_t fec_code = 0;
  std::uint16_t flags = 0;
  std::uint32_t stream_rest = 0;  // E: the stream's bytes after the header

  bool addressed = false;  // types 5 and 7
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
  std::uint32_t bitmap_length = 0;  // A

  std::uint32_t control_packets = 0;  // C
  std::uint32_t data_packets = 0;     // N
  std::uint32_t last_packet = 0;      // N + C
  std::uint64_t pass_packets = 0;     // N x D + C x K
  std::uint64_t packet_total = 0;     // (N x D + C x K) x R, less 1 (0 for none)

  // The extra block: its length (0: none) and where it starts.
  std::uint32_t extra_length = 0;
  StreamPlace extra_start;

  // The texts of the header, each up to its first NUL: the file name
  // (leading backslashes skipped) and the folder of its virtual path.
  std::string FileName() const;
  std::string Folder() const;
  // Error-correction naming: the true last character and file size.
  std::uint8_t TrueLastCharacter() const { return bytes[128]; }
  std::uint32_t TrueFileSize() const;
};

// The header of a first control packet's payload, or the reason it is
// refused.
struct ControlRead {
  std::optional<ControlHeader> header;
  ControlRefusal refusal = ControlRefusal::kShort;
};
ControlRead ReadControlHeader(std::span<const std::uint8_t> payload);
// What a refusal means, for the receiver's diagnostic line.
const char* RefusalText(ControlRefusal why);

// Where the station's addressing byte lies and which bit of it is the
// station's; nothing when the station is outside the range or its byte
// lies past the bitmap or past the control packets.
struct StationBit {
  StreamPlace place;
  std::uint8_t mask = 0;
};
bool StationInRange(const ControlHeader& h, std::uint32_t station);
std::optional<StationBit> LocateStationBit(const ControlHeader& h, std::uint32_t station);

}  // namespace tovra::hs
