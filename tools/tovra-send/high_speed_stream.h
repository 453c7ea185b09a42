// The packets of a high-speed transmission (type 69) as a sender writes
// them (hsreceiver/hs_packet.h reads them): the control stream of one file
// cut into control packets of P bytes, and the file's data packets.
//
// The stream is the 188-byte header, "EOL-", for types 5 and 7 the station
// range with its addressing bitmap (StationBitmapLength bytes, as stations
// compute it), then the extra block when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra::send {

struct HighSpeedFields {
  std::string file_name;  // at most 32 bytes
  std::string folder;     // at most 64 bytes
  std::uint32_t data_size = 0;
  std::uint32_t modification_time = 0;
  std::uint32_t start = 0;
  std::uint8_t type = 6;  // 5 to 8; 5 and 7 are addressed
  std::uint8_t passes = 1;
  std::uint8_t data_copies = 1;
  std::uint8_t control_copies = 1;
  std::uint8_t packet_size_code = 4;  // packet size / 256; P = code x 256 - 16
  std::uint16_t fec_code = 0;
  std::uint16_t flags = 0;
  std::uint8_t fec_last_character = 0;
  std::uint32_t fec_file_size = 0;
  std::uint32_t lowest = 0;  // types 5 and 7
  std::uint32_t highest = 0;
  std::vector<std::uint32_t> addressed;  // stations whose bit is set
  std::vector<std::uint8_t> extra;       // sent with flag 0x2000
};

inline std::uint32_t PayloadSize(const HighSpeedFields& f) { return f.packet_size_code * 256u - 16u; }

// A bitmap larger than this is not written.
inline constexpr std::uint32_t kMaxStationBitmap = 1u << 16;

// The control stream; nothing, with the reason in *error, when a text is
// too long, the range is upside down or its bitmap too large, or an
// addressed station has no bit in it.
std::optional<std::vector<std::uint8_t>> HighSpeedControlStream(const HighSpeedFields& f, std::string* error);

// One packet: the 16-byte header, then the payload.
std::vector<std::uint8_t> HighSpeedPacket(std::uint32_t sender, std::uint32_t id, std::uint32_t number,
                                          std::uint8_t pass, std::uint8_t copy, const std::uint8_t* payload,
                                          std::size_t length);

// The stream cut into its control packets 1 to C.
std::vector<std::vector<std::uint8_t>> HighSpeedControlPackets(const std::vector<std::uint8_t>& stream,
                                                               std::uint32_t payload_size, std::uint32_t sender,
                                                               std::uint32_t id, std::uint8_t pass,
                                                               std::uint8_t copy);

}  // namespace tovra::send
