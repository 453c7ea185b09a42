// Where a packet of a file transmission lands. Packet n lies in cycle
// n / (packets of one cycle); inside a cycle the files' packets follow one
// another in entry order, and a cycle may end with packets past the last
// file. Every count is the sender's, so nothing here divides by zero or
// overflows, and a packet never lands outside its file.
#pragma once

#include "receiver/core/control_record.h"

#include <cstddef>
#include <cstdint>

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

PacketLocation LocatePacket(std::uint64_t n, const ControlTransmission& transmission);

}  // namespace tovra
