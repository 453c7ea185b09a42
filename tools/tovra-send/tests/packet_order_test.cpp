// The order of a file's packets: its groups interleaved a window at a time,
// small files' groups taking turns in one window, and what that buys: a run of lost datagrams that the plain order makes
// unrepairable is rebuilt when the same run falls on the interleaved order.
#include "tools/tovra-send/packet_order.h"

#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tovra::send;

namespace {

std::vector<std::uint64_t> Order(std::uint64_t packets, std::uint32_t group, std::uint32_t depth) {
  const PacketOrder order(packets, group, depth);
  std::vector<std::uint64_t> out;
  for (std::uint64_t q = 0; q < packets; ++q) out.push_back(order.At(q));
  return out;
}

TEST(PacketOrder, WindowsOfGroupsGoRoundByRound) {
  const struct {
    std::uint64_t packets;
    std::uint32_t group, depth;
    std::vector<std::uint64_t> order;
  } cases[] = {
      {6, 3, 2, {0, 3, 1, 4, 2, 5}},
      {9, 3, 2, {0, 3, 1, 4, 2, 5, 6, 7, 8}},  // the last window holds one group
      {8, 3, 3, {0, 3, 6, 1, 4, 7, 2, 5}},     // a short last group leaves the last round
      {5, 3, 1, {0, 1, 2, 3, 4}},              // depth 1: the plain order
      {4, 1, 8, {0, 1, 2, 3}},                 // no groups
      {0, 3, 2, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Order(c.packets, c.group, c.depth), c.order) << c.packets << " packets, " << c.group << " a group, depth "
                                                           << c.depth;
  }
}

// Of an order of whole groups of `group` packets: every packet once, the
// last one last (else 0), and the most packets of one group in any run of
// `run` datagrams.
std::uint64_t MostOfAGroupInARun(const std::vector<std::uint64_t>& order, std::uint32_t group, std::uint32_t run) {
  std::vector<std::uint64_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint64_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != i) {
      ADD_FAILURE() << "not every packet once";
      return 0;
    }
  }
  if (order.empty() || order.back() != order.size() - 1) {
    ADD_FAILURE() << "the last packet is not sent last";
    return 0;
  }
  std::uint64_t most = 0;
  for (std::uint64_t start = 0; start + run <= order.size(); ++start) {
    std::vector<std::uint64_t> per_group(order.size() / group);
    for (std::uint64_t q = start; q < start + run; ++q) most = std::max(most, ++per_group[order[q] / group]);
  }
  return most;
}

// Every packet once, the last one last, and in any run of B datagrams no
// group more than ceil(B / groups of its window) times.
TEST(PacketOrder, ARunCostsEachGroupItsShare) {
  const struct {
    std::uint32_t groups, group, depth, run;
    std::uint64_t most;  // of one group in any run
  } cases[] = {
      {40, 14, 8, 24, 3},     // windows of 8
      {43, 14, 8, 24, 4},     // six windows of 8 and 7, not five of 8 and a last one of 3
      {58, 216, 13, 100, 10},  // 12, 12, 12, 11, 11: a last window of 6 would lose 17 of a group
      {6, 235, 17, 400, 67},  // one window of the whole file
      {34, 235, 17, 400, 24},  // two windows of 17
      {20, 235, 1, 400, 235},
  };
  for (const auto& c : cases) {
    const std::uint64_t packets = std::uint64_t{c.groups} * c.group;
    EXPECT_EQ(MostOfAGroupInARun(Order(packets, c.group, c.depth), c.group, c.run), c.most)
        << c.groups << " groups of " << c.group << ", depth " << c.depth;
  }
}

std::vector<std::uint64_t> Order(const std::vector<std::uint64_t>& files, std::uint32_t group, std::uint32_t depth,
                                 std::uint32_t data) {
  const CycleOrder order(files, group, depth, data);
  std::vector<std::uint64_t> out;
  std::uint64_t packets = 0;
  for (const std::uint64_t f : files) packets += f;
  for (std::uint64_t q = 0; q < packets; ++q) out.push_back(order.At(q));
  return out;
}

// Data first, a run of B datagrams still costs each group of a window its
// share, every packet goes once and the last one last.
TEST(CycleOrder, DataFirstARunCostsEachGroupItsShare) {
  const struct {
    std::vector<std::uint64_t> files;  // in groups
    std::uint32_t group, data, depth, run;
    std::uint64_t most;  // of one group in any run
  } cases[] = {
      {{40}, 14, 10, 8, 24, 3},
      {{5, 5, 5, 5, 5}, 235, 171, 12, 400, 80},  // two windows of two files, the last file alone in 5 groups
      {{6}, 235, 171, 17, 400, 67},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> files;
    for (const std::uint64_t g : c.files) files.push_back(g * c.group);
    EXPECT_EQ(MostOfAGroupInARun(Order(files, c.group, c.depth, c.data), c.group, c.run), c.most)
        << c.files.size() << " files, groups of " << c.group << ", depth " << c.depth;
  }
}


// Packets counted from the cycle's start; groups of 3 packets. Data first
// (2 of a group's packets its data): the data rounds of every window, then
// their parity rounds, in the same order; the plain order and groups that
// do not tile a file keep each group whole.
TEST(CycleOrder, SmallFilesTakeTurnsInOneWindow) {
  const struct {
    const char* what;
    std::vector<std::uint64_t> files;
    std::uint32_t depth;
    std::vector<std::uint64_t> order;
    std::uint32_t data = 0;
  } cases[] = {
      {"two files of 2 groups at depth 4", {6, 6}, 4, {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}},
      {"5 files, 4 at most a window",
       {3, 3, 3, 3, 3},
       8,
       {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, 12, 13, 14}},
      {"a file as large as the window goes alone", {3, 6, 3}, 2, {0, 1, 2, 3, 6, 4, 7, 5, 8, 9, 10, 11}},
      {"a file larger than the window goes in windows of its own",
       {3, 9, 3},
       2,
       {0, 1, 2, 3, 6, 4, 7, 5, 8, 9, 10, 11, 12, 13, 14}},
      {"mixed group counts: a file that does not fit starts the next window",
       {6, 3, 9, 3},
       4,
       {0, 3, 6, 1, 4, 7, 2, 5, 8, 9, 12, 15, 18, 10, 13, 16, 19, 11, 14, 17, 20}},
      {"an empty file between", {3, 0, 3}, 4, {0, 3, 1, 4, 2, 5}},
      {"a file whose last group is short is joined by none", {4, 3}, 4, {0, 3, 1, 2, 4, 5, 6}},
      {"depth 1: the plain order", {3, 3}, 1, {0, 1, 2, 3, 4, 5}},
      {"data first: two files taking turns", {6, 6}, 4, {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}, 2},
      {"data first: a file in two windows", {9}, 2, {0, 3, 1, 4, 6, 7, 2, 5, 8}, 2},
      {"data first: the second run's data before the first's parity",
       {6, 6},
       2,
       {0, 3, 1, 4, 6, 9, 7, 10, 2, 5, 8, 11},
       2},
      {"data first, depth 1: the plain order", {6}, 1, {0, 1, 2, 3, 4, 5}, 2},
      {"data first, a short last group: the order of whole groups", {5}, 2, {0, 3, 1, 4, 2}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Order(c.files, 3, c.depth, c.data), c.order) << c.what;
  EXPECT_EQ(Order({2, 2}, 1, 8, 0), (std::vector<std::uint64_t>{0, 1, 2, 3})) << "no groups";
}

// The files of a window: never more than 4, nor more groups than the depth.
TEST(CycleOrder, AWindowHoldsFourFilesAndTheDepthAtMost) {
  const struct {
    std::vector<std::uint64_t> files;
    std::uint32_t group, depth;
    std::vector<std::size_t> runs;  // files a run
  } cases[] = {
      {std::vector<std::uint64_t>(9, 28), 14, 206, {4, 4, 1}},
      {std::vector<std::uint64_t>(9, 28), 14, 5, {2, 2, 2, 2, 1}},
      {{28, 14, 14, 28, 42, 14}, 14, 4, {3, 1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> runs;
    std::size_t next = 0;
    const CycleOrder order(c.files, c.group, c.depth);
    for (const FileRun& r : order.Runs()) {
      EXPECT_EQ(r.first_file, next);
      next += r.files;
      runs.push_back(r.files);
    }
    EXPECT_EQ(runs, c.runs) << c.files.size() << " files, depth " << c.depth;
  }
}

TEST(PacketOrder, TheDefaultDepthIsTheGroupsThat4MiBHold) {
  EXPECT_EQ(DefaultInterleave(235 * 1024), 17u);
  EXPECT_EQ(DefaultInterleave(4u << 20), 1u);
  EXPECT_EQ(DefaultInterleave(5u << 20), 1u);   // a group wider than the window
  EXPECT_EQ(DefaultInterleave(2 * 1024), kMaxInterleave);
}

// The datagrams at places [from, from + run) of the sending lost, the rest
// placed by their numbers as a station's temporary data file holds them: the
// repair's answer, and whether the file came back whole.
struct Repaired {
  int result;
  bool whole;
};

Repaired LoseARunAndRepair(std::uint32_t depth, std::uint64_t from, std::uint64_t run) {
  tovra::test::TempDir d;
  constexpr int kCode = 1004;
  constexpr std::uint32_t kPacket = 1024;
  std::mt19937 random(3);
  std::string original(400000, '\0');
  for (char& c : original) c = static_cast<char>(random());
  tovra::test::WriteText(d / "in", original);
  EXPECT_EQ(TovraFPavickEncodeFile((d / "in").c_str(), (d / "sent").c_str(), kCode, kPacket), 0);
  const tovra::fec::Layout l = *tovra::fec::LayoutOf(kCode, kPacket);
  std::string file = tovra::test::ReadText(d / "sent");
  const std::uint64_t packets = file.size() / kPacket;
  std::vector<std::uint8_t> bits((packets + 7) / 8, 0xFF);
  const PacketOrder order(packets, l.GroupPackets(), depth);
  for (std::uint64_t q = from; q < from + run; ++q) {
    const std::uint64_t p = order.At(q);
    bits[p >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (p & 7)));
    file.replace(p * kPacket, kPacket, std::string(kPacket, '\0'));
  }
  tovra::test::WriteText(d / "sent", file);
  const int r = TovraFPavickFile((d / "sent").c_str(), kCode, kPacket, bits.data(), static_cast<int>(bits.size()));
  return {r, tovra::test::ReadText(d / "sent") == original};
}

TEST(PacketOrder, ARunLongerThanAGroupsParityIsRepairedOnlyWhenInterleaved) {
  // 40 groups of 10 data and 4 parity packets; 24 datagrams lost in a row.
  const Repaired interleaved = LoseARunAndRepair(8, 100, 24);
  EXPECT_EQ(interleaved.result, 0x100);
  EXPECT_TRUE(interleaved.whole);
  const Repaired plain = LoseARunAndRepair(1, 100, 24);
  EXPECT_LT(plain.result, 0) << "a group lost 12 of its 14 packets, yet the repair answered";
  EXPECT_FALSE(plain.whole);
}

}  // namespace
