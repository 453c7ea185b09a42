// Control messages put together from their fragments. Fragments come from
// the network in any order, repeated or not at all, so the assembly keeps a
// bounded number of partial messages in bounded memory and gives the oldest
// up first when a new one needs room.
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

  // The whole message once the fragment that completes it arrives; nothing
  // before. A fragment whose message length or fragment size differs from
  // the ones before starts its message again.
  std::optional<std::vector<std::uint8_t>> Add(const Datagram& fragment);
  // Drops a partial message.
  void Forget(const SendingKey& key);
  std::size_t Partial() const { return partial_.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  struct Message {
    SendingKey key;
    std::uint32_t fragment_size = 0;
    // Not cleared when made: every byte is written by its fragment before
    // the message is handed out, and a peer's claimed length costs nothing
    // until fragments fill it.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    std::vector<bool> have;
    std::size_t missing = 0;
  };
  void Drop(std::size_t index);

  std::vector<Message> partial_;  // oldest first
  std::size_t bytes_ = 0;
};

}  // namespace tovra::qpm
