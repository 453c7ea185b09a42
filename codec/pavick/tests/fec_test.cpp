// The error-correction form end to end: files written for sending, packets
// lost, and the file rebuilt in its place; and every input or failure the
// repair refuses, which leaves the file as it was.
#include "codec/pavick/fec_layout.h"
#include "codec/pavick/pavick.h"

#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tovra::fec;
using tovra::kCodecBadInput;
using tovra::kCodecIoError;
using tovra::kCodecOk;
using tovra::kCodecRebuilt;
using tovra::test::ContentsOf;
using tovra::test::MemoryFileOf;
using tovra::test::ReadText;
using tovra::test::TempDir;
using tovra::test::WriteText;

// The generator is seeded, so one size and seed give the same bytes in every run; each char keeps
// the low 8 bits of a draw.
std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Which packets of a group (index within the group, group number) are lost.
using LossRule = std::function<bool(std::uint32_t j, std::uint64_t g)>;

// Asks the rule about each packet and sets the bits of those not lost, in the order that the
// layout's Received reads: packet 9 is byte 1, mask 0x40.
std::vector<std::uint8_t> Bitmap(const Layout& l, std::uint64_t groups, const LossRule& lost) {
  // Rounded up to whole bytes: 5 groups of 14 packets are 70 bits, so 9 bytes, whose last 2 bits
  // belong to no packet and stay 0.
  std::vector<std::uint8_t> bits((groups * l.GroupPackets() + 7) / 8, 0);
  for (std::uint64_t g = 0; g < groups; ++g) {
    for (std::uint32_t j = 0; j < l.GroupPackets(); ++j) {
      const std::uint64_t i = g * l.GroupPackets() + j;
      if (!lost(j, g)) bits[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
    }
  }
  return bits;
}

// One loss pattern and the answer expected for it. The sign of result also picks the content
// check: from 0 up the original must come back, below 0 nothing may have been written.
struct RepairCase {
  const char* name;
  std::size_t size;
  int code;
  std::uint32_t packet;
  LossRule lost;
  int result;
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

// The sent file with the lost packets of c as a temporary data file holds
// them (nothing yet), and its bitmap.
std::pair<std::string, std::vector<std::uint8_t>> Received(const TempDir& d, const RepairCase& c,
                                                           const std::string& original) {
  WriteText(d / "in", original);
  // A fatal assertion needs a function returning void, so a failure here only gets recorded; the
  // callers stop on it by checking HasFailure afterwards.
  EXPECT_EQ(TovraFPavickEncodeFile((d / "in").c_str(), (d / "sent").c_str(), c.code, c.packet), kCodecOk);
  const Layout l = *LayoutOf(c.code, c.packet);
  std::string sent = ReadText(d / "sent");
  // Ties the encoder's output to the size formula: 50000 bytes and the header, with code 1004 and
  // 1024-byte packets, need 5 groups of 10240 data bytes, sent as 5 x 14336 = 71680 bytes.
  EXPECT_EQ(sent.size(), l.EncodedSize(c.size));
  const std::uint64_t groups = sent.size() / l.GroupBytes();
  std::vector<std::uint8_t> bits = Bitmap(l, groups, c.lost);
  for (std::uint64_t i = 0; i < groups * l.GroupPackets(); ++i) {
    // A lost packet is blanked over its full length, so later packets keep their offsets and a
    // repair that ignored the bitmap would take zeros for data.
    if (!(bits[i >> 3] & (0x80 >> (i & 7)))) sent.replace(i * c.packet, c.packet, std::string(c.packet, '\0'));
  }
  return {sent, bits};
}

// The descriptors' entry rebuilds the same file into another, from the
// files' start whatever their offsets; its input is only read and a refusal
// writes nothing. The other file is a memory file beside the received one,
// and a file of the temporary folder, on another file system, between which
// the kernel copies nothing: a file whose data all came is copied then by
// the repair itself.
TEST_P(Repair, TheDescriptorEntryRebuildsIntoAnotherFile) {
  const RepairCase& c = GetParam();
  TempDir d;
  const std::string original = Bytes(c.size, 5);
  const auto [sent, bits] = Received(d, c, original);
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "into a memory file" : "into a file of another file system");
    const int in = MemoryFileOf(sent);
    const int out = beside ? MemoryFileOf("") : ::open((d / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    EXPECT_EQ(TovraFPavickFd(in, out, c.code, c.packet, bits.data(), static_cast<int>(bits.size())), c.result);
    EXPECT_TRUE(ContentsOf(in) == sent) << "the received file was changed";
    EXPECT_TRUE(ContentsOf(out) == (c.result >= 0 ? original : "")) << "not the file that was sent";
    close(in);
    close(out);
  }
}

TEST_P(Repair, RebuildsTheSentFileInPlace) {
  const RepairCase& c = GetParam();
  TempDir d;
  const std::string original = Bytes(c.size, 5);
  const auto [sent, bits] = Received(d, c, original);
  ASSERT_FALSE(::testing::Test::HasFailure());
  // The helper left the complete encoding under this name, so the damaged copy has to replace it
  // before the repair runs in place.
  WriteText(d / "sent", sent);
  EXPECT_EQ(TovraFPavickFile((d / "sent").c_str(), c.code, c.packet, bits.data(), static_cast<int>(bits.size())),
            c.result);
  if (c.result >= 0) {
    EXPECT_TRUE(ReadText(d / "sent") == original) << "the rebuilt file differs from the one sent";
  } else {
    EXPECT_TRUE(ReadText(d / "sent") == sent) << "a file that cannot be rebuilt was changed";
  }
}

const LossRule kNone = [](std::uint32_t, std::uint64_t) { return false; };

// With code 1004 a group has 14 packets and survives 4 losses; the empty file still takes one
// group, for its header. In the widest groups, j * 7 + g modulo 5 drops exactly 51 of 255 packets
// against 55 parity, and the tenth is 24 of 240 against 40. EveryParityPacketStandsInForLostData
// loses 40 data packets in each group, as many as there is parity. The last case leaves group 3
// with 9 packets, one below k.
INSTANTIATE_TEST_SUITE_P(
    Losses, Repair,
    ::testing::Values(
        RepairCase{"NothingLost", 50000, 1004, 1024, kNone, kCodecOk},
        RepairCase{"EmptyFile", 0, 1004, 1024, kNone, kCodecOk},
        RepairCase{"DataLostInEveryGroup", 50000, 1004, 1024,
                   [](std::uint32_t j, std::uint64_t g) { return j == g % 10 || j == (g + 3) % 10; }, kCodecRebuilt},
        RepairCase{"AsManyLostAsThereIsParity", 50000, 1004, 1024,
                   [](std::uint32_t j, std::uint64_t) { return j < 4; }, kCodecRebuilt},
        RepairCase{"OnlyParityLost", 50000, 1004, 1024,
                   [](std::uint32_t j, std::uint64_t) { return j >= 10; }, kCodecOk},
        RepairCase{"OneDataPacketAGroupWithOneParity", 7777, 301, 100,
                   [](std::uint32_t j, std::uint64_t g) { return j == g % 3; }, kCodecRebuilt},
        RepairCase{"WidestGroupOverSeveralChunks", 5u << 20, 20055, 512,
                   [](std::uint32_t j, std::uint64_t g) { return (j * 7 + g) % 5 == 0; }, kCodecRebuilt},
        RepairCase{"ATenthLostInTheWidestGroupsOfTheLossBench", 3u << 20, 20040, 1024,
                   [](std::uint32_t j, std::uint64_t g) { return (j * 13 + g * 7) % 10 == 0; }, kCodecRebuilt},
        RepairCase{"EveryParityPacketStandsInForLostData", 1u << 20, 20040, 1024,
                   [](std::uint32_t j, std::uint64_t g) { return (j + g) % 200 < 40 && j < 200; }, kCodecRebuilt},
        RepairCase{"OneGroupShortOfPackets", 50000, 1004, 1024,
                   [](std::uint32_t j, std::uint64_t g) { return g == 3 && j < 5; }, kCodecBadInput}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row changes one thing about a call that would otherwise succeed. The 30000-byte input
// encodes to 3 groups of 14 packets, so the full bitmap has 42 bits in 6 bytes.
TEST(RepairRefuses, InputsItCannotTrustAndLeavesTheFileAlone) {
  TempDir d;
  WriteText(d / "in", Bytes(30000, 2));
  ASSERT_EQ(TovraFPavickEncodeFile((d / "in").c_str(), (d / "sent").c_str(), 1004, 1024), kCodecOk);
  const std::string sent = ReadText(d / "sent");
  const Layout l = *LayoutOf(1004, 1024);
  const std::vector<std::uint8_t> all = Bitmap(l, sent.size() / l.GroupBytes(), kNone);
  const int n = static_cast<int>(all.size());
  std::string wrong_size = sent;
  wrong_size[11] = static_cast<char>(wrong_size[11] ^ 0x01);  // the header's size, 16 MB off
  // Code 1000 leaves no parity and 4 no data, 20099 asks for 299 packets a group, and 5 bitmap
  // bytes cover only 40 of the 42 packets. Code 804 makes groups of 12288 bytes, and the 43008
  // bytes sent are 3.5 of them.
  const struct {
    const char* name;
    std::string file;
    int code;
    std::uint32_t packet;
    int bitmapLength;
  } rows[] = {
      {"code without parity", sent, 1000, 1024, n},
      {"code without data", sent, 4, 1024, n},
      {"group past 255 packets", sent, 20099, 1024, n},
      {"packet size zero", sent, 1004, 0, n},
      {"packet size past the bound", sent, 1004, kMaxPacketBytes + 1, n},
      {"bitmap too short", sent, 1004, 1024, n - 1},
      {"negative bitmap length", sent, 1004, 1024, -1},
      {"not whole groups", sent.substr(0, sent.size() - 1024), 1004, 1024, n},
      {"another code than sent", sent, 804, 1024, n},
      {"header with another size", wrong_size, 1004, 1024, n},
      {"empty file", "", 1004, 1024, n},
  };
  for (const auto& row : rows) {
    WriteText(d / "f", row.file);
    EXPECT_EQ(TovraFPavickFile((d / "f").c_str(), row.code, row.packet, all.data(), row.bitmapLength), kCodecBadInput)
        << row.name;
    EXPECT_TRUE(ReadText(d / "f") == row.file) << row.name << ": the file was changed";
  }
}

TEST(RepairRefuses, AWriteThatFailsHalfWayLeavesTheReceivedDataAsItCame) {
  // A file size limit below the rebuilt file's size stands for a disk that
  // fills while the file is written.
  TempDir d;
  WriteText(d / "in", Bytes(3u << 20, 4));
  ASSERT_EQ(TovraFPavickEncodeFile((d / "in").c_str(), (d / "sent").c_str(), 1004, 1024), kCodecOk);
  const std::string sent = ReadText(d / "sent");
  const Layout l = *LayoutOf(1004, 1024);
  const std::vector<std::uint8_t> all = Bitmap(l, sent.size() / l.GroupBytes(), kNone);
  int r = 0;
  {
    // Set only after the encoder has written its 4 MiB or so, which would not fit under 1 MiB
    // either, and kept in its own scope so that the second repair below has room.
    const tovra::test::FileSizeLimit limit(1u << 20);
    ASSERT_TRUE(limit.Applied());
    r = TovraFPavickFile((d / "sent").c_str(), 1004, 1024, all.data(), static_cast<int>(all.size()));
  }
  EXPECT_EQ(r, kCodecIoError);
  EXPECT_TRUE(ReadText(d / "sent") == sent) << "the received data was half decoded";
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort; a third name would be a temporary file that
  // the failed repair did not remove.
  for (const auto& e : std::filesystem::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "sent"})) << "a partial file was left beside it";

  // Rebuilt with room, it keeps the received file's mode.
  ASSERT_EQ(::chmod((d / "sent").c_str(), 0640), 0);
  // No packet is missing, so the answer is kCodecOk and not kCodecRebuilt, though the file still
  // loses its header, parity and padding.
  EXPECT_EQ(TovraFPavickFile((d / "sent").c_str(), 1004, 1024, all.data(), static_cast<int>(all.size())), kCodecOk);
  EXPECT_TRUE(ReadText(d / "sent") == ReadText(d / "in"));
  struct stat st;
  ASSERT_EQ(::stat((d / "sent").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Checks the edges of the split: 20055 fills the limit with 200 + 55 = 255 packets and 20056
// passes it, 20100 asks for 201 data packets, 100 has no parity and 99 no data.
TEST(FecLayout, CodesChooseTheGroup) {
  const struct {
    int code;
    bool valid;
    std::uint32_t data, parity;
  } rows[] = {{1004, true, 10, 4}, {101, true, 1, 1}, {20055, true, 200, 55}, {20056, false, 0, 0},
              {20100, false, 0, 0}, {100, false, 0, 0}, {99, false, 0, 0}, {-1004, false, 0, 0}};
  for (const auto& row : rows) {
    const std::optional<Layout> l = LayoutOf(row.code, 1024);
    // Fatal, so that a wrong verdict stops before the optional is read; the zeros of refused codes
    // are never compared.
    ASSERT_EQ(l.has_value(), row.valid) << row.code;
    if (!l) continue;
    EXPECT_EQ(l->data, row.data) << row.code;
    EXPECT_EQ(l->parity, row.parity) << row.code;
  }
}

}  // namespace
