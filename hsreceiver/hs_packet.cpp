/*
 * Turns raw buffers into packets, and a first control packet's payload into a header whose counts
 * are worked out once. ReadPacket frames the buffer; ReadControlHeader then takes the payload and
 * reads the fixed fields, the station range, the packet counts and last the extra block, each step
 * using numbers from the ones before. LocateStationBit later needs that finished header. Nothing
 * here keeps state between calls.
 */
#include "hsreceiver/hs_packet.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>

namespace tovra::hs {
namespace {

// A text field of the header: its bytes up to the first NUL.
std::string Field(const std::uint8_t* at, std::size_t width) {
  const auto* p = reinterpret_cast<const char*>(at);
  return std::string(p, strnlen(p, width));
}

ControlRead Refused(ControlRefusal why) {
  ControlRead r;
  r.refusal = why;
  return r;
}

}  // namespace

// The payload is a view into the caller's buffer, not a copy, so it must not outlive it. Bytes
// past the stated length are left out of the view.
std::optional<Packet> ReadPacket(const void* buffer, std::int64_t length) {
  if (!buffer || length < static_cast<std::int64_t>(kPacketHeaderSize)) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  Packet k;
  k.sender = LoadU32(p);
  k.transmission_id = LoadU32(p + 4);
  k.number = LoadU32(p + kPacketNumberOffset);
  k.pass = p[12];
  k.copy = p[13];
  const std::uint16_t stated = LoadU16(p + 14);
  if (stated > length - static_cast<std::int64_t>(kPacketHeaderSize)) return std::nullopt;
  k.payload = {p + kPacketHeaderSize, stated};
  return k;
}

// Needs a payload_size above zero, which ReadControlHeader ensures. With 240, stream offset 250
// gives packet 2, offset 10.
StreamPlace PlaceInStream(std::uint64_t stream_offset, std::uint32_t payload_size) {
  return {stream_offset / payload_size + 1, static_cast<std::uint32_t>(stream_offset % payload_size)};
}

std::uint32_t StationBitmapLength(std::uint32_t lowest, std::uint32_t highest) {
  return ((highest - lowest - 1u) >> 3) + 1u;
}

std::string ControlHeader::FileName() const {
  std::string name = Field(bytes.data(), 32);
  const std::size_t first = name.find_first_not_of('\\');
  name.erase(0, first == std::string::npos ? name.size() : first);
  return name;
}

std::string ControlHeader::Folder() const { return Field(bytes.data() + 32, 64); }

std::uint32_t ControlHeader::TrueFileSize() const { return LoadU32(bytes.data() + 133); }

ControlRead ReadControlHeader(std::span<const std::uint8_t> payload) {
  if (payload.size() < kControlHeaderSize) return Refused(ControlRefusal::kShort);
  ControlHeader h;
  std::memcpy(h.bytes.data(), payload.data(), kControlHeaderSize);
  const std::uint8_t* b = h.bytes.data();
  // The size test comes first so that the compare stays inside the payload; 188 to 191 bytes are
  // therefore refused as kNoMarker, not kShort.
  if (payload.size() < kMarkerEnd || std::memcmp(payload.data() + kControlHeaderSize, "EOL-", 4) != 0) {
    return Refused(ControlRefusal::kNoMarker);
  }
  h.type = b[172] & 0x7F;
  if (h.type < 5 || h.type > 8) return Refused(ControlRefusal::kType);
  if (b[178] == 0) return Refused(ControlRefusal::kPacketSize);
  h.payload_size = b[178] * 256u - 16u;
  const std::uint64_t p = h.payload_size;
  h.data_size = LoadU32(b + 152);
  h.modification_time = LoadU32(b + 160);
  h.start = LoadU32(b + 168);
  h.passes = b[173];
  h.data_copies = b[174];
  h.control_copies = b[177];
  h.fec_code = LoadU16(b + 180);
  h.flags = LoadU16(b + 182);
  h.stream_rest = LoadU32(b + 184);

  h.addressed = h.type == 5 || h.type == 7;
  std::uint64_t station_part = 0;  // S
  if (h.addressed) {
    if (payload.size() < kStationRangeEnd) return Refused(ControlRefusal::kShort);
    h.lowest = LoadU32(payload.data() + 192);
    h.highest = LoadU32(payload.data() + 196);
    // Refused before the formula's length is used: below the lowest it wraps.
    if (h.highest < h.lowest) return Refused(ControlRefusal::kRange);
    h.bitmap_length = StationBitmapLength(h.lowest, h.highest);
    station_part = std::uint64_t{h.bitmap_length} + 8;
  }

  const std::uint64_t e = h.stream_rest;
  std::uint64_t c = 1;
  // The whole stream is e + 188 bytes, rounded up to packets: with p = 240, e = 52 fills one
  // packet exactly and e = 53 gives 240 / 240 + 1 = 2. Without stations or an extra block, c stays
  // 1 whatever e says.
  if ((h.addressed || (h.flags & kFlagExtraBlock)) && e + kControlHeaderSize > p) c = (e + 187) / p + 1;
  const std::uint64_t n = (std::uint64_t{h.data_size} + p - 1) / p;
  h.control_packets = static_cast<std::uint32_t>(c);  // at most 2^32 / 240 + 2
  h.data_packets = static_cast<std::uint32_t>(n);
  h.last_packet = static_cast<std::uint32_t>(n + c);
  h.pass_packets = n * h.data_copies + c * h.control_copies;
  const std::uint64_t all = h.pass_packets * h.passes;
  // Zero passes, or no copies at all, would wrap below zero here.
  h.packet_total = all == 0 ? 0 : all - 1;

  if (h.flags & kFlagExtraBlock) {
    // The block runs from stream offset 192 + S to the stream's end.
    if (e < 4 + station_part) return Refused(ControlRefusal::kExtraBlock);
    const std::uint64_t length = e - 4 - station_part;
    if (length > 0) {
      // A length above 0 puts this start inside the stream, so its packet is at most c and the
      // subtraction below cannot wrap. With p = 240, no stations and e = 600, the length is 596, c
      // is 4 and the start is packet 1, offset 192; the room is 48 + 3 * 240 = 768, so the block
      // is taken.
      h.extra_start = PlaceInStream(kMarkerEnd + station_part, h.payload_size);
      // The receiver collects the start packet and at most three after it.
      const std::uint64_t after = std::min<std::uint64_t>(3, c - h.extra_start.packet);
      if (length > (p - h.extra_start.offset) + after * p) return Refused(ControlRefusal::kExtraBlock);
      h.extra_length = static_cast<std::uint32_t>(length);
    }
  }
  ControlRead r;
  r.header = h;
  return r;
}

const char* RefusalText(ControlRefusal why) {
  switch (why) {
    case ControlRefusal::kShort: return "control stream shorter than its header";
    case ControlRefusal::kNoMarker: return "no EOL- marker after the header";
    case ControlRefusal::kType: return "transmission type not 5 to 8";
    case ControlRefusal::kPacketSize: return "packet size 0";
    case ControlRefusal::kRange: return "highest addressed station below the lowest";
    case ControlRefusal::kExtraBlock: return "extra block outside the stream or longer than is collected";
  }
  return "unknown";
}

bool StationInRange(const ControlHeader& h, std::uint32_t station) {
  return !h.addressed || (station >= h.lowest && station <= h.highest);
}

// An unaddressed transmission also yields nothing, although StationInRange accepts every station
// for it, so callers must look at addressed before taking nothing as a refusal. Bits run from the
// highest down: with lowest 100 and p = 240, station 110 has index 10, hence byte 1, mask 0x20, at
// packet 1, offset 201.
std::optional<StationBit> LocateStationBit(const ControlHeader& h, std::uint32_t station) {
  if (!h.addressed || !StationInRange(h, station)) return std::nullopt;
  const std::uint32_t index = station - h.lowest;
  const std::uint64_t byte = index >> 3;
  if (byte >= h.bitmap_length) return std::nullopt;
  const StreamPlace place = PlaceInStream(kStationRangeEnd + byte, h.payload_size);
  if (place.packet > h.control_packets) return std::nullopt;
  return StationBit{place, static_cast<std::uint8_t>(0x80u >> (index & 7))};
}

}  // namespace tovra::hs
