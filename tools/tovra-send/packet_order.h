// The order in which tovra-send sends the packets of a file in the
// error-correction form, so that a run of datagrams lost together (a
// receiver's full socket buffer drops consecutive ones) costs each group only
// its share of the run, not one group all of it.
//
// The file's groups go in windows of at most `depth` groups, one window after
// the other; within a window the first packet of each group in turn, then the
// second of each, and so on. The groups are shared out evenly over the
// fewest windows that hold them (window sizes differ by one group at most),
// so that no window is left with only the few groups that remain: a run of B
// lost datagrams costs each group of a window at most ceil(B / its groups)
// packets, and every window has more than depth / 2 groups. A window is read and held
// whole, so the sender's memory is one window. A depth of 1 is the plain
// order, packet after packet. A file of whole groups ends with its last
// packet, as a receiver that counts the last packet as the sending's end
// needs.
//
// Small files take turns too (CycleOrder): consecutive files of fewer groups
// than the depth share a window, up to kMostFilesAWindow of them and never
// more groups than the depth, so that a sending of many small files gets the
// depth one large file gets. A file is never split between two windows unless
// it alone fills one; then it goes in windows of its own as above. Files of
// whole groups taking turns end with the last one's last packet, so the
// transmission still ends with its own.
//
// Data first (CycleOrder with the data packets of a group): a cycle sends
// the data packets of every window, round by round as above, and only then
// the parity packets of every window, in the same order. A receiver that
// lost nothing has every file whole once the data is in, and needs none of
// the parity that follows; one that lost a run still loses each group's
// share of it only, since the rounds are the same. The plain order (depth 1)
// keeps each group's data and parity back to back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovra::send {

// A window of 4 MiB: what the sender reads and holds at once, and a depth
// whose groups a station's receiver gathers side by side (it gathers up to
// 256 runs, 16 of them 64 KiB wide, and writes each run in one call).
inline constexpr std::uint64_t kDefaultWindowBytes = 4u << 20;
inline constexpr std::uint32_t kMaxInterleave = 256;

// The default depth for groups of `group_bytes`: as many as 4 MiB hold, at
// least one.
std::uint32_t DefaultInterleave(std::uint64_t group_bytes);

class PacketOrder {
 public:
  // `packets` of the file, `group` packets a group (1: no groups), `depth`
  // groups a window (at least 1).
  PacketOrder(std::uint64_t packets, std::uint32_t group, std::uint32_t depth);

  // The most packets of a window.
  std::uint64_t WindowPackets() const { return windows_ == 0 ? 0 : (base_ + (extra_ > 0 ? 1 : 0)) * group_; }
  std::uint64_t Windows() const { return windows_; }
  // The window's first packet and its packet count.
  std::uint64_t WindowFirst(std::uint64_t w) const { return (w * base_ + std::min(w, extra_)) * group_; }
  std::uint64_t WindowSize(std::uint64_t w) const;
  // The packet sent at place q (0 to WindowSize - 1) of window w, counted from
  // the window's first packet.
  std::uint64_t InWindow(std::uint64_t w, std::uint64_t q) const;
  // The packet sent at place `position` of the whole file.
  std::uint64_t At(std::uint64_t position) const;

 private:
  std::uint64_t packets_;
  std::uint64_t group_;
  std::uint64_t windows_ = 0;
  std::uint64_t base_ = 0;   // groups of every window
  std::uint64_t extra_ = 0;  // the first windows that hold one group more
};

// The station's file receiver keeps the data files of the last four files it
// wrote open; a window of more files would cost it an open and a close for
// each datagram of a file it had to let go.
inline constexpr std::size_t kMostFilesAWindow = 4;

// Consecutive files of a cycle sent as one: their packets, back to back,
// go in the PacketOrder of their sum.
struct FileRun {
  std::size_t first_file = 0;
  std::size_t files = 0;
  std::uint64_t first_packet = 0;  // counted from the cycle's start
  std::uint64_t packets = 0;
};

// The order of a cycle's files: `file_packets` of each, `group` packets a
// group (1: no groups, each file by itself), `depth` groups a window, and
// `data` of a group's packets its data (0: the groups sent whole, data and
// parity together).
class CycleOrder {
 public:
  CycleOrder(const std::vector<std::uint64_t>& file_packets, std::uint32_t group, std::uint32_t depth,
             std::uint32_t data = 0);

  const std::vector<FileRun>& Runs() const { return runs_; }
  PacketOrder OrderOf(const FileRun& run) const { return PacketOrder(run.packets, group_, depth_); }
  // Whether the data of every window goes before any parity: for groups
  // with parity, interleaved (depth above 1), every file of whole groups.
  bool DataFirst() const { return data_first_; }
  std::uint32_t Group() const { return group_; }
  // The rounds of a window that the pass sends, [first, end): pass 0 the
  // data rounds (all of them when not DataFirst), pass 1 the parity rounds.
  std::uint32_t PassFirstRound(int pass) const { return pass == 0 ? 0 : data_; }
  std::uint32_t PassEndRound(int pass) const { return pass == 0 && data_first_ ? data_ : group_; }
  int Passes() const { return data_first_ ? 2 : 1; }
  // The packet, counted from the cycle's start, sent at place `position`
  // (below the cycle's packets) of the cycle.
  std::uint64_t At(std::uint64_t position) const;

 private:
  // The run's packet sent at place `position` of the pass's rounds.
  std::uint64_t PassAt(const FileRun& run, int pass, std::uint64_t position) const;

  std::uint32_t group_;
  std::uint32_t depth_;
  std::uint32_t data_;
  bool data_first_ = false;
  std::vector<FileRun> runs_;
};

}  // namespace tovra::send
