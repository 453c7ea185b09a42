// The station with its temporary folder, or its receive folder, on a disk
// too small for what is sent (a small tmpfs the test mounts in a mount
// namespace of its own; skipped where it cannot mount): the failure is
// logged, no corrupt file lands in the receive folder, and the station goes
// on receiving. Data that came whole but could not be delivered is kept: a
// retransmission that loses half its packets still delivers every file.
#include "tests/faults/fault_station.h"

#include "test_support/small_disk.h"
#include "test_support/text_files.h"

#include <filesystem>
#include <sys/mount.h>

namespace {

using namespace faults;
namespace fs = std::filesystem;

struct FullFolder {
  const char* folder;  // under the station's home
  bool diagnostic;     // told in the diagnostic log, else in the log file
  const char* logged;  // what it says, {id} the transmission id, {recv} the receive folder
  bool kept;           // the received data waits for a retransmission
};

std::string Filled(std::string text, const std::string& mark, const std::string& value) {
  if (const std::size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

class FullDisk : public FaultStation {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    FaultStation::TearDown();
  }
  void Mount(const std::string& path, const char* size = "128k") {
    std::string why;
    if (!tovra::test::MountSmallDisk(path, size, &why)) GTEST_SKIP() << why;
    mounted_ = path;
  }
  std::string mounted_;
};

TEST_P(FullDisk, AFolderOnAFullDiskIsLoggedAndLeavesNoCorruptFile) {
  const FullFolder cases[] = {
      {"temp", GetParam().no_room_diagnostic, GetParam().no_room_logged, false},
      {"recv", true, "Error delivering {recv}/big-recv-0.bin: No space left on device", true},
  };
  for (const FullFolder& c : cases) {
    SCOPED_TRACE(c.folder);
    Mount(Folder() + "/" + c.folder);
    if (IsSkipped()) return;
    StartStation();
    // Files four times the disk.
    std::vector<SentFile> files = MakeFiles(std::string("big-") + c.folder);
    for (SentFile& f : files) f = {SourceFile(f.name, 512 * 1024), f.name};
    const std::uint32_t id = SendFiles(files, {"--rate", "0"});
    const std::string logged = Filled(Filled(c.logged, "{id}", std::to_string(id)), "{recv}", Folder() + "/recv");
    const std::string log = c.diagnostic ? home_.home() + "/log/diagnostic.log" : LogPath();
    EXPECT_TRUE(WaitUntil([&] {
      return fs::exists(log) && tovra::test::ReadText(log).find(logged) != std::string::npos;
    }))
        << "not logged in " << log << ": " << logged;
    for (const SentFile& f : files) EXPECT_FALSE(fs::exists(Folder() + "/recv/" + f.name)) << f.name;

    // Still receiving: once the disk is gone, small files come through.
    umount2(mounted_.c_str(), MNT_DETACH);
    mounted_.clear();
    const std::vector<SentFile> small = MakeFiles(std::string("after-") + c.folder);
    const std::uint32_t next = SendFiles(small);
    EXPECT_TRUE(WaitUntil([&] { return Delivered(next, small); })) << "transmission " << next;
    if (c.kept) {
      EXPECT_EQ(SendFiles(files, {"--loss", "0.5", "--seed", "7"}), id);
      EXPECT_TRUE(WaitUntil([&] { return Delivered(id, files); })) << "the kept data was not delivered";
    }
    EXPECT_EQ(station_.Stop(), 0);
  }
}

// One sender's incomplete data holds the temporary disk (16 MB, a floor of
// 4 MB) so near the floor that a new sending could not write its first
// view: the data at rest gives way to it, with a line, and it lands.
TEST_P(FullDisk, DataAtRestGivesWayToANewSendingNearTheFloor) {
  Mount(Folder() + "/temp", "16m");
  if (IsSkipped()) return;
  SetReceiveDword("MinimumFreeSpaceMB", 4);
  StartStation();
  const std::vector<SentFile> held = {{SourceFile("held.bin", 11 * 1024 * 1024), "held.bin"}};
  const std::uint32_t id = SendFiles(held, {"--rate", "0", "--loss", "0.5", "--seed", "7"});
  const std::string resume = ResumePath(id);
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    return fs::exists(resume) && fs::file_size(resume, ec) > 0 && !Held(resume);
  })) << "transmission " << id << " was not left incomplete";
  const std::vector<SentFile> normal = {{SourceFile("normal.bin", 2 * 1024 * 1024), "normal.bin"}};
  const std::uint32_t next = SendFiles(normal);
  EXPECT_TRUE(WaitUntil([&] { return Delivered(next, normal); })) << "transmission " << next;
  const std::string diagnostic = home_.home() + "/log/diagnostic.log";
  EXPECT_NE(tovra::test::ReadText(diagnostic).find("Gave up incomplete transmission <" + std::to_string(id) + ">"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(resume));
  EXPECT_EQ(station_.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDisk, ::testing::ValuesIn(TransmissionKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
