#include "receiver/core/temp_data_file.h"

#include "test_support/station_test.h"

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

TEST_F(TempData, ViewsMoveOnTheirBoundariesAndEndAtTheFileEnd) {
  constexpr std::uint64_t kAlign = TempDataFile::kViewAlignment;
  constexpr std::size_t kView = TempDataFile::kViewLength;
  static_assert(kView == 2 * kAlign, "the steps below take a view of two boundaries' length");
  const std::string path = home_.folder().path() + "/v.ZDT";
  constexpr std::uint64_t kSize = 5 * kAlign;
  ASSERT_EQ(TempDataFile::Prepare(path, kSize), 0);
  TempDataFile f;
  ASSERT_EQ(f.Open(path), 0);
  EXPECT_EQ(f.FileSize(), kSize);
  const struct {
    std::uint64_t offset;
    std::size_t length;
    int result;
    std::uint64_t viewOffset;  // after the write
    std::size_t viewLength;
  } steps[] = {
      {0, 100, 0, 0, kView},
      {kView - 0x100, 0x100, 0, 0, kView},                      // ends at the view's end: same view
      {kView - 10, 100, 0, kAlign, kView},                      // 10 bytes before the end: a new view
      {kSize - 16, 16, 0, 4 * kAlign, kAlign},                  // the last view ends at the file's end
      {kSize - 8, 16, -1, 4 * kAlign, kAlign},                  // past the end: refused, the view stays
      {kAlign / 2, 3 * kAlign, 0, 0, 3 * kAlign + kAlign / 2},  // longer than a view: one that holds it
      {kSize, 0, 0, 0, 3 * kAlign + kAlign / 2},
      {~0ull - 4, 8, -1, 0, 3 * kAlign + kAlign / 2},
  };
  std::string expected(kSize, '\0');
  char fill = 'a';
  for (const auto& s : steps) {
    const std::string data(s.length, fill);
    EXPECT_EQ(f.WriteAt(s.offset, data.data(), data.size()), s.result) << std::hex << s.offset;
    EXPECT_EQ(f.ViewOffset(), s.viewOffset) << std::hex << s.offset;
    EXPECT_EQ(f.ViewLength(), s.viewLength) << std::hex << s.offset;
    if (s.result == 0) expected.replace(s.offset, s.length, data);
    ++fill;
  }
  f.Close();
  EXPECT_EQ(Contents(path), expected);
  EXPECT_EQ(f.WriteAt(0, "x", 1), -1);  // closed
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
  const std::uint64_t size = 2 * TempDataFile::kViewLength;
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
  EXPECT_EQ(again.WriteAt(TempDataFile::kViewLength - packet.size(), packet.data(), packet.size()), 0);
  EXPECT_FALSE(again.NoRoom());
  EXPECT_EQ(again.WriteAt(size - packet.size(), packet.data(), packet.size()), -1);
  EXPECT_TRUE(again.NoRoom());
  again.Close();
  const std::string data = Contents(path);
  EXPECT_EQ(data.substr(4096, packet.size()), packet);
  EXPECT_EQ(data.substr(TempDataFile::kViewLength - packet.size(), packet.size()), packet);
  EXPECT_EQ(data.substr(size - packet.size()), std::string(packet.size(), '\0'));
}

}  // namespace
