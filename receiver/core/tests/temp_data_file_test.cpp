#include "receiver/core/temp_data_file.h"

#include "test_support/file_size_limit.h"
#include "test_support/station_test.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tovra;

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempData : public tovra::test::StationTest {};

TEST_F(TempData, PathNamesTheFileAndTheTransmission) {
  EXPECT_EQ(TempDataFile::PathFor("/t", "a.txt", 5), "/t/a.txt.5.ZDT");
  EXPECT_EQ(TempDataFile::PathFor("/t", "a.txt", 0xFFFFFFFF), "/t/a.txt.-1.ZDT");
}

TEST_F(TempData, PrepareSetsTheSizeAndKeepsWhatIsThere) {
  const std::string path = home_.folder().path() + "/f.ZDT";
  std::ofstream(path) << "hello world";
  ASSERT_EQ(TempDataFile::Prepare(path, 5), 0);
  EXPECT_EQ(Contents(path), "hello");
  ASSERT_EQ(TempDataFile::Prepare(path, 8), 0);
  EXPECT_EQ(Contents(path), std::string("hello\0\0\0", 8));
  ASSERT_EQ(TempDataFile::Prepare(home_.folder().path() + "/new.ZDT", 3), 0);
  EXPECT_EQ(Contents(home_.folder().path() + "/new.ZDT"), std::string(3, '\0'));
  // A size no file can have fails here, and leaves no file behind.
  errno = 0;
  bool created = true;
  EXPECT_EQ(TempDataFile::Prepare(home_.folder().path() + "/huge.ZDT", 1ull << 62, &created), -1);
  EXPECT_NE(errno, 0);
  EXPECT_FALSE(created);
  EXPECT_FALSE(std::filesystem::exists(home_.folder().path() + "/huge.ZDT"));
  EXPECT_EQ(TempDataFile::Prepare(home_.folder().path(), 3), -1);  // a folder
}

// Whatever the order the packets come in, each lands at its offset once the
// file is closed: consecutive ones, runs that fill and go on, the groups of
// an interleaving sender taking turns (as many as there are runs and twice
// as many), packets in order with gaps, bytes written again over ones still
// gathered (the later win), a packet longer than a run, and nothing past the
// file's end.
TEST_F(TempData, EveryWriteLandsAtItsOffsetInAnyOrderAndNoneOutsideTheFile) {
  constexpr std::size_t kRun = TempDataFile::kRunLength;
  constexpr std::uint64_t kSize = 16u << 20;
  const std::string path = home_.folder().path() + "/v.ZDT";
  ASSERT_EQ(TempDataFile::Prepare(path, kSize), 0);
  TempDataFile f;
  ASSERT_EQ(f.Open(path), 0);
  EXPECT_EQ(f.FileSize(), kSize);
  struct Write {
    std::uint64_t offset;
    std::size_t length;
    int result;
  };
  std::vector<Write> writes;
  for (std::uint64_t i = 0; i < 3 * kRun / 1000; ++i) writes.push_back({i * 1000, 1000, 0});  // past a run's end
  // Groups taking turns, packet by packet: as many as there are runs, then
  // twice as many.
  for (const std::size_t groups : {TempDataFile::kRuns, 2 * TempDataFile::kRuns}) {
    const std::uint64_t base = groups == TempDataFile::kRuns ? kSize / 4 : kSize / 2;
    const std::uint64_t group_bytes = (kSize / 4) / groups;
    for (std::uint64_t k = 0; k < group_bytes / 512; ++k) {
      for (std::size_t g = 0; g < groups; ++g) writes.push_back({base + g * group_bytes + k * 512, 512, 0});
    }
  }
  // In order with every fifth packet lost: each gap leaves a run behind.
  for (std::uint64_t i = 0; i < 4 * TempDataFile::kRuns; ++i) {
    if (i % 5 != 0) writes.push_back({kSize / 4 * 3 + i * 1000, 1000, 0});
  }
  writes.push_back({100, 50, 0});        // over bytes written before
  writes.push_back({150, 2 * kRun, 0});  // longer than a run, just after one
  writes.push_back({5000, 10, 0});
  writes.push_back({0, 2 * kRun, 0});    // longer than a run, over gathered bytes
  writes.push_back({kSize - 16, 16, 0});          // the file's last bytes
  writes.push_back({kSize - 8, 16, -1});          // past the end: refused
  writes.push_back({kSize, 0, 0});
  writes.push_back({~0ull - 4, 8, -1});
  std::string expected(kSize, '\0');
  char fill = 'a';
  for (const Write& w : writes) {
    const std::string data(w.length, fill);
    ASSERT_EQ(f.WriteAt(w.offset, data.data(), data.size()), w.result) << std::hex << w.offset;
    if (w.result == 0) expected.replace(w.offset, w.length, data);
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
  }
  EXPECT_EQ(f.Close(), 0);
  const std::string data = Contents(path);
  ASSERT_EQ(data.size(), expected.size());
  const auto differ = std::mismatch(data.begin(), data.end(), expected.begin());
  EXPECT_TRUE(differ.first == data.end()) << "differs from byte " << std::hex << (differ.first - data.begin());
  EXPECT_EQ(f.WriteAt(0, "x", 1), -1);  // closed
}

// What is gathered is in the file for any other reader once Flush answers,
// and the runs go on gathering after it.
TEST_F(TempData, FlushPutsWhatIsGatheredInTheFileForOtherReaders) {
  const std::string path = home_.folder().path() + "/g.ZDT";
  ASSERT_EQ(TempDataFile::Prepare(path, 8192), 0);
  TempDataFile f;
  ASSERT_EQ(f.Open(path), 0);
  ASSERT_EQ(f.WriteAt(0, "abc", 3), 0);
  ASSERT_EQ(f.WriteAt(3, "def", 3), 0);
  ASSERT_EQ(f.WriteAt(4096, "xyz", 3), 0);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(Contents(path).substr(0, 6), "abcdef");
  EXPECT_EQ(Contents(path).substr(4096, 3), "xyz");
  ASSERT_EQ(f.WriteAt(6, "ghi", 3), 0);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(Contents(path).substr(0, 9), "abcdefghi");
  std::uint64_t first = 0, end = 0;
  EXPECT_FALSE(f.TakeLost(3, &first, &end));
}

// A write of gathered bytes that fails (a limit on the file's size stands
// for the disk) fails the call that made it, and names every packet whose
// bytes it dropped, once; the file takes writes below the limit after it.
TEST_F(TempData, AFailedWriteOfGatheredBytesNamesThePacketsItDropped) {
  const std::string path = home_.folder().path() + "/l.ZDT";
  constexpr std::size_t kPacket = 1000;
  ASSERT_EQ(TempDataFile::Prepare(path, 64 * kPacket), 0);
  TempDataFile f;
  ASSERT_EQ(f.Open(path), 0);
  const std::string packet(kPacket, 'p');
  std::uint64_t first = 0, end = 0;
  {
    const tovra::test::FileSizeLimit limit(10 * kPacket);
    // Packets 20 to 22, gathered, and written at Flush.
    for (const std::uint64_t i : {20, 21, 22}) ASSERT_EQ(f.WriteAt(i * kPacket, packet.data(), kPacket), 0);
    EXPECT_EQ(f.Flush(), -1);
    EXPECT_EQ(errno, EFBIG);
    ASSERT_TRUE(f.TakeLost(kPacket, &first, &end));
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(end, 23u);
    EXPECT_FALSE(f.TakeLost(kPacket, &first, &end));
    ASSERT_EQ(f.WriteAt(30 * kPacket, packet.data(), kPacket), 0);
    ASSERT_EQ(f.WriteAt(30 * kPacket + 10, "r", 1), -1) << "a write over gathered bytes writes them first";
    ASSERT_TRUE(f.TakeLost(kPacket, &first, &end));
    EXPECT_EQ(first, 30u);
    EXPECT_EQ(end, 31u);
    ASSERT_EQ(f.WriteAt(2 * kPacket, packet.data(), kPacket), 0);
    EXPECT_EQ(f.Close(), 0);
  }
  EXPECT_FALSE(f.TakeLost(kPacket, &first, &end));
  const std::string data = Contents(path);
  EXPECT_EQ(data.substr(2 * kPacket, kPacket), packet);
  EXPECT_EQ(data.substr(20 * kPacket), std::string(44 * kPacket, '\0'));
}

// The disk is taken a region at a time as the data comes: a packet in the
// third region of an empty file reserves that region and no other.
TEST_F(TempData, APacketReservesItsRegionOnly) {
  const std::string path = home_.folder().path() + "/s.ZDT";
  constexpr std::uint64_t kRegion = TempDataFile::kRegionLength;
  ASSERT_EQ(TempDataFile::Prepare(path, 4 * kRegion), 0);
  TempDataFile f;
  ASSERT_EQ(f.Open(path), 0);
  const auto allocated = [&] {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : ~0ull;
  };
  EXPECT_LT(allocated(), 64u << 10);
  ASSERT_EQ(f.WriteAt(2 * kRegion + 5000, "data", 4), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_GE(allocated(), kRegion);
  EXPECT_LT(allocated(), 2 * kRegion);
  EXPECT_EQ(Contents(path).substr(2 * kRegion + 5000, 4), "data");
}

// A file of one run or less reserves nothing, but the floor still refuses
// its first packet where the disk cannot keep it, as for a larger file.
TEST_F(TempData, TheFloorHoldsForFilesOfEverySize) {
  const std::string packet(1000, 'q');
  for (const std::uint64_t size : {std::uint64_t{1000}, std::uint64_t{TempDataFile::kRunLength},
                                   std::uint64_t{TempDataFile::kRunLength + 1}, 3 * TempDataFile::kRegionLength}) {
    SCOPED_TRACE(size);
    const std::string path = home_.folder().path() + "/f" + std::to_string(size) + ".ZDT";
    ASSERT_EQ(TempDataFile::Prepare(path, size), 0);
    {
      TempDataFile refused;
      ASSERT_EQ(refused.Open(path, 1ull << 62), 0);
      EXPECT_EQ(refused.WriteAt(0, packet.data(), packet.size()), -1);
      EXPECT_TRUE(refused.NoRoom());
      EXPECT_STREQ(refused.NoRoomCause(), "no room on its disk above MinimumFreeSpaceMB");
    }
    EXPECT_EQ(Contents(path), std::string(size, '\0'));
    TempDataFile taken;
    ASSERT_EQ(taken.Open(path, 1), 0);
    ASSERT_EQ(taken.WriteAt(0, packet.data(), packet.size()), 0);
    ASSERT_EQ(taken.WriteAt(size - 1, "z", 1), 0);
    ASSERT_EQ(taken.Close(), 0);
    const std::string data = Contents(path);
    EXPECT_EQ(data.substr(0, size - 1), packet.substr(0, size - 1) + std::string(size - 1 - std::min<std::uint64_t>(size - 1, packet.size()), '\0'));
    EXPECT_EQ(data.back(), 'z');
  }
}

TEST_F(TempData, OneWriterAtATime) {
  const std::string path = home_.folder().path() + "/w.ZDT";
  ASSERT_EQ(TempDataFile::Prepare(path, 10), 0);
  TempDataFile a, b;
  ASSERT_EQ(a.Open(path), 0);
  EXPECT_EQ(b.Open(path), -1);
  a.Close();
  EXPECT_EQ(b.Open(path), 0);
}

// A retransmission that only fills space its first sending reserved takes no
// more of the disk: the floor never refuses it, only what needs new space.
TEST_F(TempData, AWriteIntoSpaceAlreadyReservedIsNeverRefusedByTheFloor) {
  const std::string path = home_.folder().path() + "/r.ZDT";
  const std::uint64_t size = 2 * TempDataFile::kRegionLength;
  ASSERT_EQ(TempDataFile::Prepare(path, size), 0);
  const std::string packet(1024, 'p');
  {
    TempDataFile first;
    ASSERT_EQ(first.Open(path), 0);
    ASSERT_EQ(first.WriteAt(0, packet.data(), packet.size()), 0);
  }
  // A floor no disk keeps.
  TempDataFile again;
  ASSERT_EQ(again.Open(path, 1ull << 62), 0);
  EXPECT_EQ(again.WriteAt(4096, packet.data(), packet.size()), 0);
  EXPECT_EQ(again.WriteAt(TempDataFile::kRegionLength - packet.size(), packet.data(), packet.size()), 0);
  EXPECT_FALSE(again.NoRoom());
  EXPECT_EQ(again.WriteAt(size - packet.size(), packet.data(), packet.size()), -1);
  EXPECT_TRUE(again.NoRoom());
  again.Close();
  const std::string data = Contents(path);
  EXPECT_EQ(data.substr(4096, packet.size()), packet);
  EXPECT_EQ(data.substr(TempDataFile::kRegionLength - packet.size(), packet.size()), packet);
  EXPECT_EQ(data.substr(size - packet.size()), std::string(packet.size(), '\0'));
}

}  // namespace
