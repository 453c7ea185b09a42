// The datagrams that carry transmissions to the protocol manager over UDP,
// as docs/wire_format.md lays them out. Every datagram comes from the
// network: the reader takes one only when each length fits in it.
//
//   header, 16 bytes: "TVRQ", uint8 version (1, or 2 for a control fragment
//   that carries its message's digest), uint8 kind, uint16 transmission
//   type, uint32 transmission id, uint32 sending
//   control (kind 1): uint32 message length, uint32 fragment size, uint32
//   offset, in version 2 uint64 the digest of the whole message, then the
//   fragment's bytes
//   data (kind 2): the packet as the receiver takes it (type 2: uint64
//   packet number, then the payload)
//   end (kind 3): nothing more
//
// A control message is uint32 P, P bytes of announcement properties
// ({uint32 id, uint32 length, data} each), then the control record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tovra::qpm {

inline constexpr std::uint8_t kWireVersion = 1;
// A control fragment of this version names its message by a digest, so that
// the fragments of every sending of a transmission build one message.
inline constexpr std::uint8_t kDigestWireVersion = 2;
inline constexpr std::size_t kHeaderSize = 16;
// The fields before a control fragment's bytes: version 2, version 1.
inline constexpr std::size_t kControlFragmentHeader = 20;
inline constexpr std::size_t kControlFragmentHeaderV1 = 12;
// The largest UDP payload over IPv4.
inline constexpr std::size_t kMaxDatagram = 65507;
// A control message may take this much at most; larger ones are not assembled.
inline constexpr std::uint32_t kMaxControlMessage = 16u << 20;

enum class Kind : std::uint8_t { kControl = 1, kData = 2, kEnd = 3 };

// Which reception a datagram belongs to: a transmission, and one sending of
// it (a sender numbers each of its sendings afresh, so that a retransmission
// is told from the repeats within one sending).
struct SendingKey {
  std::uint32_t transmission_id = 0;
  std::uint32_t sending = 0;
  bool operator==(const SendingKey&) const = default;
};

struct Datagram {
  Kind kind = Kind::kEnd;
  std::uint16_t type = 0;
  SendingKey key;
  // Control: the fragment's place and, from version 2, its message's
  // digest; data: unused.
  std::uint32_t message_length = 0;
  std::uint32_t fragment_size = 0;
  std::uint32_t offset = 0;
  bool digested = false;
  std::uint64_t digest = 0;
  std::span<const std::uint8_t> body;  // the fragment's bytes, or the data packet
  // The sender's IPv4 address (network order) where the socket told it; 0
  // otherwise. Only for the lines that name a sender.
  std::uint32_t source = 0;
};

// A datagram read, or nothing when it is not one of ours or a length does
// not fit: a control fragment must lie inside its message, carry exactly
// min(fragment size, message length - offset) bytes and start at a
// multiple of the fragment size.
std::optional<Datagram> ReadDatagram(std::span<const std::uint8_t> bytes);

struct Property {
  std::uint32_t id = 0;
  std::span<const std::uint8_t> data;
};

struct ControlMessage {
  std::vector<Property> properties;
  std::span<const std::uint8_t> record;
};

// A whole control message read, or nothing when its properties do not fill
// their block exactly.
std::optional<ControlMessage> ReadControlMessage(std::span<const std::uint8_t> message);

// The digest that names a whole control message: 64-bit FNV-1a.
std::uint64_t MessageDigest(std::span<const std::uint8_t> message);

// Writers, for the sender and the tests.
std::vector<std::uint8_t> ControlMessageBytes(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>&
                                                  properties,
                                              std::span<const std::uint8_t> record);
std::vector<std::uint8_t> HeaderBytes(Kind kind, std::uint16_t type, SendingKey key);
// The datagrams that carry a message, fragment_size bytes each at most
// (version 2: each with the message's digest).
std::vector<std::vector<std::uint8_t>> ControlDatagrams(std::uint16_t type, SendingKey key,
                                                        std::span<const std::uint8_t> message,
                                                        std::uint32_t fragment_size);
std::vector<std::uint8_t> DataDatagram(std::uint16_t type, SendingKey key, std::span<const std::uint8_t> packet);
std::vector<std::uint8_t> EndDatagram(std::uint16_t type, SendingKey key);

}  // namespace tovra::qpm
