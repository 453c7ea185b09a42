/*
 * Checks how received high-speed packets and their control headers are parsed, using bytes built
 * by the sender's own functions, so that reader and sender are held to one layout. The control
 * tests fill HighSpeedFields, take the first packet's share of the control stream through
 * FirstPayload, patch or cut it where a refusal is wanted, and pass it to ReadControlHeader;
 * station bits and extra block places are then checked against the header that comes back. The
 * packet tests frame a four-byte payload with HighSpeedPacket and vary the number or the buffer's
 * length.
 */
#include "hsreceiver/hs_packet.h"

#include "tools/tovra-send/high_speed_stream.h"

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::send;

namespace {

// The first control packet's payload of these fields.
std::vector<std::uint8_t> FirstPayload(const HighSpeedFields& f) {
  std::string error;
  const auto stream = HighSpeedControlStream(f, &error);
  EXPECT_TRUE(stream) << error;
  // The header reader gets packet 1 alone, so a longer stream is cut at the payload size: 292
  // stream bytes at P = 240 leave 240.
  const std::size_t n = std::min<std::size_t>(PayloadSize(f), stream->size());
  return std::vector<std::uint8_t>(stream->begin(), stream->begin() + n);
}

// The fields not set here keep their defaults, among them the size code behind the 1008-byte
// payload expected below.
HighSpeedFields File(std::uint32_t size) {
  HighSpeedFields f;
  f.file_name = "a.bin";
  f.data_size = size;
  return f;
}

// The rows fit ((highest - lowest - 1) >> 3) + 1 in unsigned 32-bit arithmetic: 100 to 200 gives
// 99 >> 3 = 12, plus 1 = 13. With equal ends the subtraction reaches 0xFFFFFFFF, which shifts to
// 0x1FFFFFFF, plus 1 = 0x20000000.
TEST(HighSpeedBitmapLength, TheSendersFormula) {
  const struct {
    std::uint32_t lowest, highest, length;
  } rows[] = {
      {100, 200, 13},
      {0, 7, 1},
      {0, 9, 2},
      {0, 8, 1},          // stations 0 to 8 need 2 bytes: the last one has no bit
      {0, 16, 2},         // likewise station 16
      {5, 5, 0x20000000}, // one station: the subtraction wraps
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hs::StationBitmapLength(r.lowest, r.highest), r.length) << r.lowest << ".." << r.highest;
  }
}

TEST(HighSpeedControl, CountsDerivedFromTheHeader) {
  HighSpeedFields f = File(5000);
  f.passes = 2;
  f.data_copies = 1;
  f.control_copies = 3;
  const hs::ControlRead read = hs::ReadControlHeader(FirstPayload(f));
  ASSERT_TRUE(read.header);
  const hs::ControlHeader& h = *read.header;
  EXPECT_EQ(h.payload_size, 1008u);
  // 5000 bytes fill four packets of 1008 and leave 968 for a fifth.
  EXPECT_EQ(h.data_packets, 5u);
  EXPECT_EQ(h.control_packets, 1u);
  EXPECT_EQ(h.last_packet, 6u);
  // One pass sends the control packet three times and each data packet once: 3 x 1 + 1 x 5 = 8.
  EXPECT_EQ(h.pass_packets, 8u);
  // One less than two passes of 8, so the total is not the plain product of passes and packets.
  EXPECT_EQ(h.packet_total, 15u);
  EXPECT_EQ(h.FileName(), "a.bin");
}

TEST(HighSpeedControl, RefusedHeaders) {
  // Patches one byte of a fresh payload, so that a refusal can be put down to that byte alone.
  const auto with = [](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> p = FirstPayload(File(5000));
    p[at] = value;
    return p;
  };
  std::vector<std::uint8_t> upside_down;
  {
    HighSpeedFields f = File(5000);
    f.type = 5;
    f.lowest = 10;
    f.highest = 20;
    upside_down = FirstPayload(f);
    upside_down[196] = 9;  // highest 9, below the lowest
  }
  std::vector<std::uint8_t> short_extra;
  {
    HighSpeedFields f = File(5000);
    f.extra = {1, 2, 3};
    short_extra = FirstPayload(f);
    short_extra[184] = 3;  // E = 3: the block would start past the stream's end
  }
  std::vector<std::uint8_t> long_extra;
  {
    HighSpeedFields f = File(5000);
    f.extra.assign(100, 7);
    long_extra = FirstPayload(f);
    long_extra[186] = 1;  // E above 64 KiB: far more than four packets from the start
  }
  const std::vector<std::uint8_t> full = FirstPayload(File(5000));
  // The cuts sit at field edges: 187 is one byte short of the fixed header, 190 ends inside the
  // marker that follows it, and 196 keeps the lowest station at 192 but loses the highest. That
  // last cut also drops the patched byte, so the answer is kShort and not kRange.
  const struct {
    const char* name;
    std::vector<std::uint8_t> payload;
    hs::ControlRefusal why;
  } rows[] = {
      {"187 bytes", std::vector<std::uint8_t>(full.begin(), full.begin() + 187), hs::ControlRefusal::kShort},
      {"no room for the marker", std::vector<std::uint8_t>(full.begin(), full.begin() + 190), hs::ControlRefusal::kNoMarker},
      {"another marker", with(189, 'x'), hs::ControlRefusal::kNoMarker},
      {"type 9", with(172, 0x89), hs::ControlRefusal::kType},
      {"type 4", with(172, 0x84), hs::ControlRefusal::kType},
      {"packet size 0", with(178, 0), hs::ControlRefusal::kPacketSize},
      {"highest below lowest", upside_down, hs::ControlRefusal::kRange},
      {"type 5 without its range", std::vector<std::uint8_t>(upside_down.begin(), upside_down.begin() + 196),
       hs::ControlRefusal::kShort},
      {"extra block before the stream's end", short_extra, hs::ControlRefusal::kExtraBlock},
      {"extra block longer than is collected", long_extra, hs::ControlRefusal::kExtraBlock},
  };
  for (const auto& r : rows) {
    const hs::ControlRead read = hs::ReadControlHeader(r.payload);
    EXPECT_FALSE(read.header) << r.name;
    EXPECT_EQ(read.refusal, r.why) << r.name;
  }
  // The same patch with an accepted type passes, which shows that types 4 and 9 are refused for
  // their value and not for the byte having been changed.
  EXPECT_TRUE(hs::ReadControlHeader(with(172, 0x86)).header) << "type 6 needs no addressing";
}

// The bitmap starts at stream offset 200, after the two range ends, and its bits run from the high
// one down. With i = station - lowest, the byte is 200 + i / 8, the mask 0x80 >> (i & 7), and the
// packet, counted from 1, is the byte's offset / P + 1. Station 7999 from 0 lies in byte 999, so
// at 1199: 1199 / 240 = 4 remainder 239, which is packet 5, offset 239.
TEST(HighSpeedControl, WhereTheStationsBitLies) {
  const struct {
    std::uint8_t size_code;  // P = code x 256 - 16
    std::uint32_t lowest, highest, station;
    bool found;
    std::uint64_t packet;
    std::uint32_t offset;
    std::uint8_t mask;
  } rows[] = {
      {4, 100, 200, 150, true, 1, 206, 0x20},    // byte 6, bit 50 & 7 = 2
      {4, 100, 200, 100, true, 1, 200, 0x80},
      {4, 100, 200, 200, true, 1, 212, 0x08},
      {1, 0, 8000, 319, true, 1, 239, 0x01},     // P = 240: byte 39 is packet 1's last
      {1, 0, 8000, 320, true, 2, 0, 0x80},       // byte 40 starts packet 2
      {1, 0, 8000, 7999, true, 5, 239, 0x01},    // stream offset 1199
      {4, 0, 8, 8, false, 0, 0, 0},              // the formula left it no byte
      {4, 100, 200, 99, false, 0, 0, 0},
      {4, 100, 200, 201, false, 0, 0, 0},
  };
  for (const auto& r : rows) {
    HighSpeedFields f = File(5000);
    f.type = 5;
    f.packet_size_code = r.size_code;
    f.lowest = r.lowest;
    f.highest = r.highest;
    const hs::ControlRead read = hs::ReadControlHeader(FirstPayload(f));
    ASSERT_TRUE(read.header) << r.station;
    const auto bit = hs::LocateStationBit(*read.header, r.station);
    ASSERT_EQ(bit.has_value(), r.found) << r.station;
    // Rows without a bit have no place to compare; their zeros only fill the columns.
    if (!bit) continue;
    EXPECT_EQ(bit->place.packet, r.packet) << r.station;
    EXPECT_EQ(bit->place.offset, r.offset) << r.station;
    EXPECT_EQ(bit->mask, r.mask) << r.station;
  }
}

// The block follows whatever the type puts before it: type 6 has no range or bitmap, so it starts
// at 192, while types 5 and 7 add 8 bytes of range and the bitmap. For stations 0 to 400 that is
// 192 + 8 + 50 = 250, past the 240 of packet 1. The control packet count must cover the block's
// end, not just its start: 192 + 100 = 292 needs two packets of 240.
TEST(HighSpeedControl, ExtraBlockPlace) {
  const struct {
    std::uint8_t type;
    std::uint8_t size_code;
    std::uint32_t lowest, highest;
    std::size_t length;
    std::uint64_t packet;
    std::uint32_t offset;
    std::uint32_t control_packets;
  } rows[] = {
      {6, 4, 0, 0, 10, 1, 192, 1},
      {5, 4, 100, 200, 10, 1, 213, 1},    // after the 13-byte bitmap
      {6, 1, 0, 0, 100, 1, 192, 2},       // P = 240: runs on into packet 2
      {7, 1, 0, 400, 30, 2, 10, 2},       // bitmap of 50 bytes: 250 = packet 2, offset 10
  };
  for (const auto& r : rows) {
    HighSpeedFields f = File(5000);
    f.type = r.type;
    f.packet_size_code = r.size_code;
    f.lowest = r.lowest;
    f.highest = r.highest;
    f.extra.assign(r.length, 1);
    const hs::ControlRead read = hs::ReadControlHeader(FirstPayload(f));
    ASSERT_TRUE(read.header) << int(r.type) << " " << r.length;
    EXPECT_EQ(read.header->extra_length, r.length);
    EXPECT_EQ(read.header->extra_start.packet, r.packet);
    EXPECT_EQ(read.header->extra_start.offset, r.offset);
    EXPECT_EQ(read.header->control_packets, r.control_packets);
  }
}

TEST(HighSpeedPacket, PayloadLengthInsideTheBuffer) {
  const std::uint8_t payload[4] = {1, 2, 3, 4};
  // A 16-byte header and 4 bytes of payload make 20 bytes, so the cuts below to 19 and 15 fall in
  // the payload and in the header.
  std::vector<std::uint8_t> p = HighSpeedPacket(9, 7, 3, 1, 2, payload, 4);
  const auto read = hs::ReadPacket(p.data(), static_cast<std::int64_t>(p.size()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sender, 9u);
  EXPECT_EQ(read->transmission_id, 7u);
  EXPECT_EQ(read->number, 3u);
  EXPECT_EQ(read->pass, 1);
  EXPECT_EQ(read->copy, 2);
  EXPECT_EQ(read->payload.size(), 4u);
  EXPECT_FALSE(hs::ReadPacket(p.data(), static_cast<std::int64_t>(p.size()) - 1)) << "payload past the buffer";
  EXPECT_FALSE(hs::ReadPacket(p.data(), 15)) << "shorter than the header";
  EXPECT_FALSE(hs::ReadPacket(nullptr, 20));
}

}  // namespace

namespace {

// A buffer cut or stretched from a packet of that number.
std::vector<std::uint8_t> Numbered(std::uint32_t sender, std::uint32_t id, std::uint32_t number, std::size_t length) {
  const std::uint8_t payload[4] = {1, 2, 3, 4};
  std::vector<std::uint8_t> p = HighSpeedPacket(sender, id, number, 1, 1, payload, 4);
  // The header still declares 4 payload bytes whatever the new length, so a buffer below 20 bytes
  // contradicts its own header.
  p.resize(length);
  return p;
}

TEST(HighSpeedPacket, FirstPacketByItsHeaderAlone) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> buffer;
    bool first;
  } rows[] = {
      {"packet 1", Numbered(9, 7, 1, 20), true},
      {"packet 2", Numbered(9, 7, 2, 20), false},
      {"sender and id 1, packet 2", Numbered(1, 1, 2, 20), false},
      {"packet 257: every byte of the number counts", Numbered(9, 7, 257, 20), false},
      {"packet 0x01000001", Numbered(9, 7, 0x01000001, 20), false},
      {"packet 1, header only", Numbered(9, 7, 1, 16), true},
      {"packet 1 cut inside its header", Numbered(9, 7, 1, 15), false},
      // The payload is the receiver's to refuse.
      {"packet 1 whose payload runs past the buffer", Numbered(9, 7, 1, 18), true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hs::IsFirstPacket(r.buffer), r.first) << r.name;
    // ReadPacket refuses the buffers of 18, 16 and 15 bytes, so the overload for a read packet is
    // compared on the 20-byte rows only.
    if (const auto read = hs::ReadPacket(r.buffer.data(), static_cast<std::int64_t>(r.buffer.size()))) {
      EXPECT_EQ(hs::IsFirstPacket(*read), r.first) << r.name << ": the read packet";
    }
  }
}

}  // namespace
