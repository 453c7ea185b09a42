// Control messages put together from their fragments. Fragments come from
// the network in any order, repeated or not at all, so the assembly keeps a
// bounded number of partial messages in bounded memory and gives the oldest
// up first when a new one needs room.
//
// A partial message holds the fragments that came, each in its own bytes,
// so a fragment costs what it brings (and a little bookkeeping), never the
// length its message claims: a peer's first fragment of a 16 MiB message
// costs a fragment. A message of more than kMaxFragments fragments is not
// taken (a message of the largest size needs fragments of 256 bytes or
// more). All partial messages together hold at most kMaxBytes, counted so;
// one that took no fragment for kPartialIdle is given up.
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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tovra::qpm {

class ControlAssembly {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxPartial = 16;
  static constexpr std::size_t kMaxBytes = 64u << 20;
  static constexpr std::size_t kMaxFragments = 65536;
  // What a held fragment costs besides its bytes (its entry and allocation).
  static constexpr std::size_t kFragmentCost = 96;
  // As long as a reception waits for a packet by default.
  static constexpr std::chrono::seconds kPartialIdle{120};
  static constexpr std::size_t kMaxKept = 8;
  static constexpr std::chrono::seconds kKeptPause{1};
  static constexpr std::size_t kMaxKeptBytes = 32u << 20;
  static_assert(kMaxKeptBytes >= kMaxControlMessage, "any message may be kept");
  static_assert(kMaxBytes >= kMaxControlMessage + kMaxFragments * kFragmentCost,
                "a message of the largest size in its smallest fragments fits");

  // Why a fragment was not taken.
  enum class Refusal { kNone, kShape, kTooManyFragments };

  // The whole message once the fragment that completes it arrives, and again
  // for each fragment of a kept message; nothing otherwise (with *why set
  // when the fragment itself was not taken).
  std::optional<std::vector<std::uint8_t>> Add(const Datagram& d, Clock::time_point now = Clock::now(),
                                               Refusal* why = nullptr);
  // Gives up the partial messages that took no fragment for kPartialIdle.
  void Expire(Clock::time_point now = Clock::now());
  // Drops the partial messages last added to by that sending.
  void Forget(const SendingKey& key);
  // True while a partial message was last added to by that sending.
  bool Assembling(const SendingKey& key) const;
  std::size_t Partial() const { return partial_.size(); }
  // What the partial messages hold: their fragments' bytes and kFragmentCost each.
  std::size_t Bytes() const { return bytes_; }
  std::size_t Kept() const { return kept_.size(); }
  std::size_t KeptBytes() const { return kept_bytes_; }

 private:
  struct Message {
    SendingKey key;  // the sending of the last fragment taken
    bool digested = false;
    std::uint64_t digest = 0;
    std::uint32_t fragment_size = 0;
    std::size_t length = 0;
    std::size_t count = 0;  // fragments of the whole message
    std::map<std::uint32_t, std::vector<std::uint8_t>> fragments;  // by index, those that came
    std::size_t held = 0;   // what they cost
    Clock::time_point last{};  // the last fragment taken
  };
  struct Whole {
    std::uint32_t transmission_id = 0;
    std::uint64_t digest = 0;
    std::uint32_t fragment_size = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<Clock::time_point> handed;  // when a fragment last had it
  };
  static bool Names(const Message& m, const Datagram& d);
  void Drop(std::size_t index);
  std::optional<std::vector<std::uint8_t>> FromKept(const Datagram& d, Clock::time_point now);
  void Keep(Whole w);

  std::vector<Message> partial_;  // oldest first
  std::size_t bytes_ = 0;
  std::vector<Whole> kept_;  // oldest first
  std::size_t kept_bytes_ = 0;
};

}  // namespace tovra::qpm
