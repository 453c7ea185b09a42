/*
 * Turns datagrams and control messages into bytes and back, with every integer stored low byte
 * first. On the sending side ControlMessageBytes joins properties and record into one message, and
 * ControlDatagrams cuts that into fragments; every datagram written starts from HeaderBytes. On
 * the receiving side ReadDatagram checks one datagram by itself, and ReadControlMessage takes a
 * whole message, not a fragment. Both readers return views into the caller's bytes, which must
 * outlive the result, and nullopt when a check fails.
 */
#include "outside/qpm/wire_format.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <cstring>

namespace tovra::qpm {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'R', 'Q'};

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreU32(b, v);
  Append(out, b);
}

}  // namespace

std::optional<Datagram> ReadDatagram(std::span<const std::uint8_t> bytes) {
  // The size test has to stand first: the magic, the version and the header fields below are read
  // without further checks.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxDatagram || std::memcmp(bytes.data(), kMagic, 4) != 0 ||
      (bytes[4] != kWireVersion && bytes[4] != kDigestWireVersion)) {
    return std::nullopt;
  }
  Datagram d;
  const std::uint8_t kind = bytes[5];
  // Tested before the cast, so no value outside 1 to 3 ever becomes a Kind.
  if (kind < 1 || kind > 3) return std::nullopt;
  d.kind = static_cast<Kind>(kind);
  d.type = LoadU16(bytes.data() + 6);
  d.key.transmission_id = LoadU32(bytes.data() + 8);
  d.key.sending = LoadU32(bytes.data() + 12);
  d.body = bytes.subspan(kHeaderSize);
  if (d.kind == Kind::kEnd) return d;
  // A data packet's body is passed on as it is, even when empty; whether it holds a packet number
  // is not judged here.
  if (d.kind == Kind::kData) return d;
  d.digested = bytes[4] == kDigestWireVersion;
  // Version 1 has twelve bytes of fields; the digested version adds eight for the digest, which
  // must all be there before any is loaded.
  const std::size_t fields = d.digested ? kControlFragmentHeader : kControlFragmentHeaderV1;
  if (d.body.size() < fields) return std::nullopt;
  d.message_length = LoadU32(d.body.data());
  d.fragment_size = LoadU32(d.body.data() + 4);
  d.offset = LoadU32(d.body.data() + 8);
  if (d.digested) d.digest = LoadU64(d.body.data() + 12);
  d.body = d.body.subspan(fields);
  // The order matters: a zero fragment size is ruled out before the modulo divides by it, and an
  // offset past the message before the subtraction could wrap. The body must then be exactly its
  // share: for length 10, fragment size 4 and offset 8 that is min(4, 2) = 2 bytes.
  if (d.message_length == 0 || d.message_length > kMaxControlMessage || d.fragment_size == 0 ||
      d.fragment_size > kMaxDatagram || d.offset >= d.message_length || d.offset % d.fragment_size != 0 ||
      d.body.size() != std::min<std::uint64_t>(d.fragment_size, d.message_length - d.offset)) {
    return std::nullopt;
  }
  return d;
}

std::optional<ControlMessage> ReadControlMessage(std::span<const std::uint8_t> message) {
  if (message.size() < 4) return std::nullopt;
  const std::uint32_t block = LoadU32(message.data());
  // Subtracting from the size, which is at least 4 here, avoids a sum that could overflow with a
  // huge block length. A block of 0 is fine and means no properties.
  if (block > message.size() - 4) return std::nullopt;
  ControlMessage m;
  std::span<const std::uint8_t> props = message.subspan(4, block);
  // Each turn uses up at least the eight bytes of id and length, so the loop ends even when
  // properties are empty. The block must come out exactly; a remainder under eight bytes refuses
  // the whole message.
  while (!props.empty()) {
    if (props.size() < 8) return std::nullopt;
    const std::uint32_t length = LoadU32(props.data() + 4);
    if (length > props.size() - 8) return std::nullopt;
    m.properties.push_back({LoadU32(props.data()), props.subspan(8, length)});
    props = props.subspan(8 + length);
  }
  m.record = message.subspan(4 + block);
  return m;
}

// FNV-1a: the byte is mixed in before the multiplication, which wraps modulo 2^64. An empty
// message gives the starting value.
std::uint64_t MessageDigest(std::span<const std::uint8_t> message) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : message) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::vector<std::uint8_t> ControlMessageBytes(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& properties,
    std::span<const std::uint8_t> record) {
  // The block is gathered apart because its length goes in front of it and is known only once all
  // properties are written.
  std::vector<std::uint8_t> block;
  for (const auto& [id, data] : properties) {
    AppendU32(block, id);
    AppendU32(block, static_cast<std::uint32_t>(data.size()));
    Append(block, data);
  }
  std::vector<std::uint8_t> out;
  AppendU32(out, static_cast<std::uint32_t>(block.size()));
  Append(out, block);
  Append(out, record);
  return out;
}

std::vector<std::uint8_t> HeaderBytes(Kind kind, std::uint16_t type, SendingKey key) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  // Data and end datagrams keep this version; ControlDatagrams overwrites the byte at index 4 for
  // its digested fragments.
  out.push_back(kWireVersion);
  out.push_back(static_cast<std::uint8_t>(kind));
  out.push_back(static_cast<std::uint8_t>(type));
  out.push_back(static_cast<std::uint8_t>(type >> 8));
  AppendU32(out, key.transmission_id);
  AppendU32(out, key.sending);
  return out;
}

// The fragment size must be above zero, since the loop advances by it. An empty message gives no
// datagrams, which matches the reader's refusal of a zero length.
std::vector<std::vector<std::uint8_t>> ControlDatagrams(std::uint16_t type, SendingKey key,
                                                        std::span<const std::uint8_t> message,
                                                        std::uint32_t fragment_size) {
  std::vector<std::vector<std::uint8_t>> out;
  const auto length = static_cast<std::uint32_t>(message.size());
  std::uint8_t digest[8];
  // Taken once over the whole message, not per fragment, so all fragments of a message carry the
  // same digest.
  StoreU64(digest, MessageDigest(message));
  for (std::uint32_t at = 0; at < length; at += fragment_size) {
    std::vector<std::uint8_t> d = HeaderBytes(Kind::kControl, type, key);
    d[4] = kDigestWireVersion;
    AppendU32(d, length);
    AppendU32(d, fragment_size);
    AppendU32(d, at);
    Append(d, digest);
    Append(d, message.subspan(at, std::min(fragment_size, length - at)));
    out.push_back(std::move(d));
  }
  return out;
}

// The packet's size is not checked here; with its header it must fit kMaxDatagram, or ReadDatagram
// refuses it.
std::vector<std::uint8_t> DataDatagram(std::uint16_t type, SendingKey key, std::span<const std::uint8_t> packet) {
  std::vector<std::uint8_t> d = HeaderBytes(Kind::kData, type, key);
  Append(d, packet);
  return d;
}

std::vector<std::uint8_t> EndDatagram(std::uint16_t type, SendingKey key) {
  return HeaderBytes(Kind::kEnd, type, key);
}

}  // namespace tovra::qpm
