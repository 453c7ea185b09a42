// Where a packet of a file transmission lands. Packet n lies in cycle
// n / (packets of one cycle); inside a cycle the files' packets follow one
// another in entry order, and a cycle may end with packets past the last
// file. Every count is the sender's, so nothing here divides by zero or
// overflows, and a packet never lands outside its file.
#pragma once

#include "receiver/core/control_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovra {

struct PacketLocation {
  enum Kind {
    kFile,             // inside file `file`, packets [first, end) of the transmission
    kPastTransmission, // at or past the transmission's packet count
    kPastLastFile,     // after the last file of its cycle
    kNoCycles,         // the transmission states 0 packets per cycle
  };
  Kind kind = kPastTransmission;
  std::size_t file = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The files' ends within a cycle, summed once, so that each lookup is a
// binary search rather than a walk over the files before it. It keeps no
// reference to the transmission.
class PacketLocator {
 public:
  PacketLocator() = default;
  // Throws std::bad_alloc when the table does not fit.
  explicit PacketLocator(const ControlTransmission& transmission);
  PacketLocation Locate(std::uint64_t n) const;

 private:
  std::uint64_t packets_ = 0;
  std::uint64_t cycle_packets_ = 0;
  std::vector<std::uint64_t> ends_;  // file i ends ends_[i] packets into its cycle, capped at the largest number
};

}  // namespace tovra
