/*
 * Decides from the packet number alone, with no state between calls, whether a packet is dropped.
 */
#include "tools/tovra-send/packet_loss.h"

namespace tovra::send {

std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

bool PacketLoss::Drops(std::uint64_t n) const {
  for (const PacketRange& r : drop_) {
    if (n >= r.first && n <= r.last) return true;
  }
  if (loss_ <= 0) return false;
  const double fraction = static_cast<double>(SplitMix64(seed_ + n) >> 11) / 9007199254740992.0;
  // The fraction stays below 1, so a loss of 1 drops every packet.
  return fraction < loss_;
}

}  // namespace tovra::send
