// Control messages put together from their fragments. Fragments come from
// the network in any order, repeated or not at all, so the assembly keeps a
// bounded number of partial messages in bounded memory and gives the oldest
// up first when a new one needs room.
//
// A fragment that names its message by a digest (wire version 2) belongs to
// that message whichever sending carried it: the fragments of a sending and
// of its retransmissions build one message, and a message of the same
// transmission with other bytes is another message. A message handed out is
// kept, a few at most, so that the next sending of its transmission has it
// with its first fragment. A message whose bytes do not give its digest (a
// fragment that conflicts with the others) is given up, and built again from
// the fragments that follow.
//
// A fragment without a digest (version 1) belongs to its sending only; one
// whose message length or fragment size differs from the ones before starts
// its message again.
#pragma once

#include "outside/qpm/wire_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovra::qpm {

class ControlAssembly {
 public:
  static constexpr std::size_t kMaxPartial = 16;
  static constexpr std::size_t kMaxBytes = 64u << 20;
  static constexpr std::size_t kMaxKept = 8;
  static constexpr std::size_t kMaxKeptBytes = 32u << 20;
  static_assert(kMaxKeptBytes >= kMaxControlMessage, "any message may be kept");

  // The whole message once the fragment that completes it arrives, and again
  // for each fragment of a kept message; nothing otherwise.
  std::optional<std::vector<std::uint8_t>> Add(const Datagram& d);
  // Drops the partial messages last added to by that sending.
  void Forget(const SendingKey& key);
  std::size_t Partial() const { return partial_.size(); }
  std::size_t Bytes() const { return bytes_; }
  std::size_t Kept() const { return kept_.size(); }
  std::size_t KeptBytes() const { return kept_bytes_; }

 private:
  struct Message {
    SendingKey key;  // the sending of the last fragment taken
    bool digested = false;
    std::uint64_t digest = 0;
    std::uint32_t fragment_size = 0;
    // Not cleared when made: every byte is written by its fragment before
    // the message is handed out, and a peer's claimed length costs nothing
    // until fragments fill it.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    std::vector<bool> have;
    std::size_t missing = 0;
  };
  static bool Names(const Message& m, const Datagram& d);
  void Drop(std::size_t index);
  std::optional<std::vector<std::uint8_t>> FromKept(const Datagram& d);
  void Keep(Message m);

  std::vector<Message> partial_;  // oldest first
  std::size_t bytes_ = 0;
  std::vector<Message> kept_;  // oldest first, whole
  std::size_t kept_bytes_ = 0;
};

}  // namespace tovra::qpm
