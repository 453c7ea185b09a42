/*
 * Maps a packet number to its file and to that file's packet range in the current cycle, by a
 * binary search over running file ends.
 */
#include "receiver/core/packet_location.h"

#include <algorithm>
#include <limits>

namespace tovra {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Stops at the largest value instead of wrapping, which keeps ends_ in ascending order for the
// search.
std::uint64_t CappedSum(std::uint64_t a, std::uint64_t b) { return b > kLargest - a ? kLargest : a + b; }

}  // namespace

PacketLocator::PacketLocator(const ControlTransmission& t) : packets_(t.packets), cycle_packets_(t.cycle_packets) {
  ends_.reserve(t.files.size());
  std::uint64_t end = 0;
  for (const ControlFileEntry& f : t.files) ends_.push_back(end = CappedSum(end, f.packets));
}

PacketLocation PacketLocator::Locate(std::uint64_t n) const {
  PacketLocation at;
  if (n >= packets_) return at;
  if (cycle_packets_ == 0) {
    at.kind = PacketLocation::kNoCycles;
    return at;
  }
  // With cycles of 10 and files of 3, 0 and 4 packets, ends_ is 3, 3, 7. Packet 25 is 5 into the
  // cycle at 20: file 2, range [23, 27).
  const std::uint64_t into = n % cycle_packets_;
  const std::uint64_t cycle = n - into;
  // The first file that ends after the packet; an empty file ends where it
  // starts and is stepped over.
  const auto file = std::upper_bound(ends_.begin(), ends_.end(), into);
  if (file == ends_.end()) {
    at.kind = PacketLocation::kPastLastFile;
    return at;
  }
  at.kind = PacketLocation::kFile;
  at.file = static_cast<std::size_t>(file - ends_.begin());
  at.first = CappedSum(cycle, file == ends_.begin() ? 0 : *(file - 1));
  at.end = CappedSum(cycle, *file);
  return at;
}

}  // namespace tovra
