/*
 * Builds the bytes of a high-speed transmission: first the control stream, then the packets that
 * carry it. HighSpeedControlStream writes the fixed header at its offsets, appends the parts that
 * vary in size and fills in their length last. HighSpeedControlPackets cuts that stream and has
 * HighSpeedPacket put a header before each piece. No state is kept between calls.
 */
#include "tools/tovra-send/high_speed_stream.h"

#include "hsreceiver/hs_packet.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>

namespace tovra::send {

std::optional<std::vector<std::uint8_t>> HighSpeedControlStream(const HighSpeedFields& f, std::string* error) {
  // These limits keep the two copies below inside their fields of 32 and 64 bytes.
  if (f.file_name.size() > 32 || f.folder.size() > 64) {
    *error = "a file name takes 32 bytes at most, a folder 64";
    return std::nullopt;
  }
  // The zero fill pads short texts and leaves every byte not set below at 0.
  std::vector<std::uint8_t> s(hs::kMarkerEnd, 0);
  std::memcpy(s.data(), f.file_name.data(), f.file_name.size());
  std::memcpy(s.data() + 32, f.folder.data(), f.folder.size());
  s[128] = f.fec_last_character;
  StoreU32(s.data() + 133, f.fec_file_size);
  StoreU32(s.data() + 152, f.data_size);
  StoreU32(s.data() + 160, f.modification_time);
  StoreU32(s.data() + 168, f.start);
  s[172] = static_cast<std::uint8_t>(0x80 | f.type);
  s[173] = f.passes;
  s[174] = f.data_copies;
  s[177] = f.control_copies;
  s[178] = f.packet_size_code;
  StoreU16(s.data() + 180, f.fec_code);
  StoreU16(s.data() + 182, static_cast<std::uint16_t>(f.flags | (f.extra.empty() ? 0 : hs::kFlagExtraBlock)));
  std::memcpy(s.data() + hs::kControlHeaderSize, "EOL-", 4);
  if (f.type == 5 || f.type == 7) {
    // The order is tested first, so the bitmap length is computed here only for a range that runs
    // upwards.
    if (f.highest < f.lowest || hs::StationBitmapLength(f.lowest, f.highest) > kMaxStationBitmap) {
      *error = "the station range must run upwards, over at most " + std::to_string(kMaxStationBitmap * 8) + " stations";
      return std::nullopt;
    }
    const std::uint32_t bytes = hs::StationBitmapLength(f.lowest, f.highest);
    s.resize(hs::kStationRangeEnd + bytes, 0);
    StoreU32(s.data() + 192, f.lowest);
    StoreU32(s.data() + 196, f.highest);
    for (std::uint32_t station : f.addressed) {
      // For a station below the range this subtraction wraps round, so the index is used only
      // after the test below has passed.
      const std::uint32_t index = station - f.lowest;
      if (station < f.lowest || station > f.highest || (index >> 3) >= bytes) {
        *error = "station " + std::to_string(station) + " has no bit in the range's bitmap";
        return std::nullopt;
      }
      // The highest bit of a byte is its first station: with lowest 100, station 110 has index 10,
      // so byte 1 gets 0x80 >> 2 = 0x20.
      s[hs::kStationRangeEnd + (index >> 3)] |= static_cast<std::uint8_t>(0x80u >> (index & 7));
    }
  }
  s.insert(s.end(), f.extra.begin(), f.extra.end());
  // The length counts what follows the header, so it can be set only once the bitmap and the extra
  // block are in.
  StoreU32(s.data() + 184, static_cast<std::uint32_t>(s.size() - hs::kControlHeaderSize));
  return s;
}

std::vector<std::uint8_t> HighSpeedPacket(std::uint32_t sender, std::uint32_t id, std::uint32_t number,
                                          std::uint8_t pass, std::uint8_t copy, const std::uint8_t* payload,
                                          std::size_t length) {
  std::vector<std::uint8_t> p(hs::kPacketHeaderSize + length);
  StoreU32(p.data(), sender);
  StoreU32(p.data() + 4, id);
  StoreU32(p.data() + 8, number);
  p[12] = pass;
  p[13] = copy;
  // The length field has 16 bits; the largest PayloadSize, 255 x 256 - 16 = 65264, fits.
  StoreU16(p.data() + 14, static_cast<std::uint16_t>(length));
  if (length > 0) std::memcpy(p.data() + hs::kPacketHeaderSize, payload, length);
  return p;
}

std::vector<std::vector<std::uint8_t>> HighSpeedControlPackets(const std::vector<std::uint8_t>& stream,
                                                               std::uint32_t payload_size, std::uint32_t sender,
                                                               std::uint32_t id, std::uint8_t pass,
                                                               std::uint8_t copy) {
  std::vector<std::vector<std::uint8_t>> out;
  std::uint32_t number = 1;
  // The step must be above 0. With 1008 bytes a packet, a stream of 2500 goes out as 1008, 1008
  // and 484, numbered 1 to 3.
  for (std::size_t at = 0; at < stream.size(); at += payload_size) {
    const std::size_t n = std::min<std::size_t>(payload_size, stream.size() - at);
    out.push_back(HighSpeedPacket(sender, id, number++, pass, copy, stream.data() + at, n));
  }
  return out;
}

}  // namespace tovra::send
