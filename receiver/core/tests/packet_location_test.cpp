/*
 * Checks how a packet number is turned into a file: the number's remainder by the packets per
 * cycle is looked up among the files laid end to end, and the answer is given in numbers of the
 * whole transmission. With 5 packets a cycle and files of 3 and 2, packet 9 is packet 4 of the
 * second cycle, in file 1, whose packets there start at 5 + 3 = 8.
 */
#include "receiver/core/packet_location.h"

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// The cycle is stated apart from the files, so that it can be longer than their sum or 0.
ControlTransmission Transmission(std::uint64_t packets, std::uint64_t cycle, std::vector<std::uint64_t> files) {
  ControlTransmission t;
  t.packets = packets;
  t.cycle_packets = cycle;
  for (std::uint64_t n : files) {
    ControlFileEntry e;
    e.packets = n;
    t.files.push_back(e);
  }
  return t;
}

TEST(PacketLocation, EveryPacketFindsItsFileInItsCycle) {
  using K = PacketLocation;
  const struct {
    const char* what;
    ControlTransmission t;
    std::uint64_t n;
    PacketLocation::Kind kind;
    std::size_t file;
    std::uint64_t first;
  } cases[] = {
      {"first packet", Transmission(10, 5, {3, 2}), 0, K::kFile, 0, 0},
      {"second file", Transmission(10, 5, {3, 2}), 4, K::kFile, 1, 3},
      {"second cycle, first file", Transmission(10, 5, {3, 2}), 7, K::kFile, 0, 5},
      {"second cycle, second file", Transmission(10, 5, {3, 2}), 9, K::kFile, 1, 8},
      {"after the last file of its cycle", Transmission(12, 6, {3, 2}), 5, K::kPastLastFile, 0, 0},
      {"at the packet count", Transmission(10, 5, {3, 2}), 10, K::kPastTransmission, 0, 0},
      {"far past it", Transmission(10, 5, {3, 2}), ~0ull, K::kPastTransmission, 0, 0},
      {"no packets per cycle", Transmission(10, 0, {3, 2}), 1, K::kNoCycles, 0, 0},
      {"an empty file is stepped over", Transmission(4, 4, {2, 0, 2}), 2, K::kFile, 2, 2},
      {"no files", Transmission(4, 4, {}), 1, K::kPastLastFile, 0, 0},
      {"a run of empty files before its file", Transmission(6, 6, {1, 0, 0, 0, 2, 3}), 1, K::kFile, 4, 1},
      {"the last packet of the last file", Transmission(6, 6, {1, 0, 0, 0, 2, 3}), 5, K::kFile, 5, 3},
      {"past empty files at the end", Transmission(8, 8, {3, 0, 0}), 3, K::kPastLastFile, 0, 0},
      {"one of many files, in a later cycle", Transmission(2000, 1000, std::vector<std::uint64_t>(1000, 1)), 1733,
       K::kFile, 733, 1733},
      {"files that would end past every number", Transmission(~0ull, ~0ull - 1, {~0ull, 5}), ~0ull - 1, K::kFile,
       0, ~0ull - 1},
  };
  for (const auto& c : cases) {
    const PacketLocation at = PacketLocator(c.t).Locate(c.n);
    EXPECT_EQ(at.kind, c.kind) << c.what;
    // For the other kinds the table's file and first are fillers.
    if (c.kind != K::kFile) continue;
    EXPECT_EQ(at.file, c.file) << c.what;
    EXPECT_EQ(at.first, c.first) << c.what;
    // end is exclusive. In the table's last case first plus the file's packets would wrap to ~0 -
    // 2, below the packet, and fail here.
    EXPECT_GT(at.end, c.n) << c.what;
    EXPECT_LE(at.first, c.n) << c.what;
  }
}

}  // namespace
