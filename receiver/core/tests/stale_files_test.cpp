#include "receiver/core/stale_files.h"

#include "test_support/station_test.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovra;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

class StaleFiles : public tovra::test::StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    temp_ = home_.folder().path() + "/temp";
    resume_ = home_.folder().path() + "/resume";
    fs::create_directories(temp_);
    fs::create_directories(resume_);
  }

  // A file last written days ago.
  static void Make(const std::string& path, int days_ago, std::size_t size = 10) {
    std::ofstream(path) << std::string(size, 'x');
    Age(path, days_ago);
  }
  static void Age(const std::string& path, int days_ago) {
    const std::time_t t = std::time(nullptr) - days_ago * kDay;
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  ExpiryPass Pass(std::uint32_t days = 7) { return ExpireStaleFiles({temp_}, resume_, std::time(nullptr), days, nullptr); }

  std::string temp_, resume_;
};

TEST_F(StaleFiles, OnlyTheReceiversOwnFilesOfTransmissionsNotHeardOfGo) {
  const std::string outside = home_.folder().path() + "/outside.txt";
  Make(outside, 30);
  const struct {
    std::string path;
    int days_ago;
    bool removed;
  } cases[] = {
      {temp_ + "/a.txt.7.ZDT", 8, true},        // with its resume file, both old
      {resume_ + "/7.ZTI", 9, true},
      {temp_ + "/b.txt.8.ZDT", 8, false},       // its resume file was written lately
      {resume_ + "/8.ZTI", 1, false},
      {temp_ + "/c.bin.-5.ZDT", 20, true},      // a negative id, no resume file
      {temp_ + "/README.7_1.ZDT", 8, true},     // one name in two folders: the file's index added
      {temp_ + "/README.8_0.ZDT", 8, false},    // of transmission 8, written lately
      {temp_ + "/f.bin.7_x.ZDT", 30, false},
      {temp_ + "/f.bin.7_.ZDT", 30, false},
      {temp_ + "/d.bin.9.ZDT", 6, false},       // not yet a week
      {temp_ + "/notes.txt", 30, false},        // not a name the receivers make
      {temp_ + "/e.bin.x9.ZDT", 30, false},
      {resume_ + "/12.ZTI.bak", 30, false},
      {resume_ + "/ab.ZTI", 30, false},
  };
  for (const auto& c : cases) Make(c.path, c.days_ago);
  // A link under a kept name is neither followed nor removed; nor is a folder
  // searched.
  fs::create_symlink(outside, temp_ + "/link.bin.10.ZDT");
  Age(temp_ + "/link.bin.10.ZDT", 30);
  fs::create_directories(temp_ + "/sub.11.ZDT");
  Make(temp_ + "/sub.11.ZDT/f.bin.11.ZDT", 30);
  Age(temp_ + "/sub.11.ZDT", 30);

  const ExpiryPass pass = Pass();
  EXPECT_EQ(pass.removed, 4u);
  EXPECT_EQ(pass.resume_bytes_removed, 10u);
  EXPECT_EQ(pass.resume_bytes_kept, 10u);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(c.path), c.removed) << c.path;
  EXPECT_TRUE(fs::is_symlink(temp_ + "/link.bin.10.ZDT"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(temp_ + "/sub.11.ZDT/f.bin.11.ZDT"));
}

TEST_F(StaleFiles, AFileALiveReceptionHoldsStaysAndNoExpiryAtZeroDays) {
  Make(temp_ + "/a.txt.7.ZDT", 30);
  Make(resume_ + "/8.ZTI", 30);
  const int held = open((resume_ + "/8.ZTI").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Pass(0).removed, 0u);
  EXPECT_TRUE(fs::exists(temp_ + "/a.txt.7.ZDT"));
  EXPECT_EQ(Pass().removed, 1u);
  EXPECT_FALSE(fs::exists(temp_ + "/a.txt.7.ZDT"));
  EXPECT_TRUE(fs::exists(resume_ + "/8.ZTI"));
  close(held);
  EXPECT_EQ(Pass().removed, 1u);
  EXPECT_FALSE(fs::exists(resume_ + "/8.ZTI"));
}

// A live reception holds only its resume file; a high-speed data file kept
// from an earlier sending is never opened again. Every file of a held
// transmission stays, whatever its age.
TEST_F(StaleFiles, NoFileOfATransmissionALiveReceptionHoldsGoes) {
  Make(temp_ + "/kept.bin.7.ZDT", 30);
  Make(temp_ + "/README.7_1.ZDT", 30);
  Make(resume_ + "/7.ZTI", 30);
  const int held = open((resume_ + "/7.ZTI").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const ExpiryPass pass = Pass();
  EXPECT_EQ(pass.removed, 0u);
  EXPECT_EQ(pass.resume_bytes_kept, 10u);
  for (const char* f : {"/temp/kept.bin.7.ZDT", "/temp/README.7_1.ZDT", "/resume/7.ZTI"}) {
    EXPECT_TRUE(fs::exists(home_.folder().path() + f)) << f;
  }
  close(held);
  EXPECT_EQ(Pass().removed, 3u);
}

// The pass a reception's set-up runs leaves that transmission alone: it is
// heard of now, though its files were not lately.
TEST_F(StaleFiles, TheTransmissionBeingSetUpIsHeardOfNow) {
  Make(temp_ + "/a.bin.7.ZDT", 30);
  Make(resume_ + "/7.ZTI", 30);
  Make(temp_ + "/b.bin.8.ZDT", 30);
  const ExpiryPass pass = ExpireStaleFiles({temp_}, resume_, std::time(nullptr), 7, nullptr, 7);
  EXPECT_EQ(pass.removed, 1u);
  EXPECT_TRUE(fs::exists(temp_ + "/a.bin.7.ZDT"));
  EXPECT_TRUE(fs::exists(resume_ + "/7.ZTI"));
  EXPECT_FALSE(fs::exists(temp_ + "/b.bin.8.ZDT"));
}

// What a repair or a decompression writes beside a data file before it
// takes its place is left behind only when the station stopped in between:
// every such file goes, whatever its age, and nothing else.
TEST_F(StaleFiles, PartialResultsOfRepairsAndDecompressionsGo) {
  const std::string outside = home_.folder().path() + "/outside.txt";
  Make(outside, 0);
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"a.txt.7.ZDT.repair-123456789", true},
      {"a.txt.7.ZDT.inflate-5", true},
      {"README.7_1.ZDT.repair-42", true},
      {"c.bin.-5.ZDT.inflate-0", true},
      {"a.txt.7.ZDT", false},  // the data file itself
      {"a.txt.7.ZDT.repair-", false},
      {"a.txt.7.ZDT.repair-12x", false},
      {"a.txt.7.ZDT.repair-12.tmp", false},
      {"notes.txt.repair-5", false},  // beside no data file of ours
      {"a.txt.7.ZDT.backup-5", false},
  };
  for (const auto& c : cases) Make(temp_ + "/" + c.name, 0);
  fs::create_symlink(outside, temp_ + "/b.bin.8.ZDT.repair-1");
  fs::create_directories(temp_ + "/d.bin.9.ZDT.inflate-3");

  EXPECT_EQ(RemovePartialResults({temp_}, nullptr), 4u);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(temp_ + "/" + c.name), c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(temp_ + "/b.bin.8.ZDT.repair-1"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_directory(temp_ + "/d.bin.9.ZDT.inflate-3"));
}

}  // namespace
