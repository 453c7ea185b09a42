#include "receiver/core/packet_location.h"

#include <limits>

namespace tovra {

PacketLocation LocatePacket(std::uint64_t n, const ControlTransmission& t) {
  PacketLocation at;
  if (n >= t.packets) return at;
  if (t.cycle_packets == 0) {
    at.kind = PacketLocation::kNoCycles;
    return at;
  }
  std::uint64_t first = n - n % t.cycle_packets;
  for (std::size_t i = 0; i < t.files.size(); ++i) {
    std::uint64_t end = first + t.files[i].packets;
    if (end < first) end = std::numeric_limits<std::uint64_t>::max();
    if (n < end) {
      at.kind = PacketLocation::kFile;
      at.file = i;
      at.first = first;
      at.end = end;
      return at;
    }
    first = end;
  }
  at.kind = PacketLocation::kPastLastFile;
  return at;
}

}  // namespace tovra
