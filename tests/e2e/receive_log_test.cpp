// The receive log loses no row end to end: while another writer holds the
// database (a sqlite3 shell), or its disk is full, the rows of the
// transmissions that come meanwhile wait in the pending journal and land
// once the database takes rows again; a stop while the database is locked
// does not wait for the lock.
#include "tests/e2e/e2e_station.h"

#include "test_support/small_disk.h"
#include "test_support/text_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using tovra::test::ReadText;

class ReceiveLog : public LoggingStationTest {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    LoggingStationTest::TearDown();
  }
  std::string Database() const { return home_.home() + "/db/TovraReceive.db"; }
  std::string Journal() const { return home_.home() + "/log/receive-log.pending"; }
  std::string Diagnostics() const { return ReadText(home_.home() + "/log/diagnostic.log"); }
  std::string Row(std::uint32_t id) const { return "TransID = " + std::to_string(static_cast<std::int32_t>(id)); }
  // How many Transmissions rows the transmission has, once the log can be read.
  std::string Rows(std::uint32_t id) const { return PollQuery("SELECT COUNT(*) FROM Transmissions WHERE " + Row(id)); }

  // A sqlite3 shell that holds the receive database for `seconds`.
  void Lock(int seconds) {
    std::string error;
    const std::string hold = ".shell sleep " + std::to_string(seconds);
    // Said by a shell of its own: the sqlite3 shell's output to a file waits in its buffer.
    ASSERT_TRUE(locker_.Start({"/usr/bin/sqlite3", "-cmd", "BEGIN EXCLUSIVE", "-cmd", ".shell echo locked", "-cmd",
                               hold, Database(), ".exit"},
                              {}, Folder() + "/locker.log", &error))
        << error;
    ASSERT_TRUE(WaitUntil([&] { return ReadText(Folder() + "/locker.log").find("locked") != std::string::npos; }));
  }
  void Unlock() {
    locker_.Signal(SIGKILL);
    locker_.Wait();
  }

  // The first transmission makes the database and its tables.
  std::uint32_t First() {
    const std::uint32_t id = Send(to_, {}, {SourceFile("first.bin", 2000)});
    EXPECT_TRUE(WaitUntil([&] { return Rows(id) == "1"; }));
    return id;
  }

  Program locker_;
  std::string mounted_;
};

TEST_F(ReceiveLog, RowsOfTransmissionsWhileAnotherWriterHoldsTheLogLandAfterTheLock) {
  StartStation();
  First();
  // Longer than any wait of a statement for another writer.
  ASSERT_NO_FATAL_FAILURE(Lock(14));
  const std::uint32_t during = Send(to_, {}, {SourceFile("during.bin", 3000)});
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(Journal()); })) << "the rows do not wait";
  EXPECT_TRUE(WaitUntil([&] { return Diagnostics().find("rows wait in") != std::string::npos; })) << Diagnostics();
  EXPECT_NE(Diagnostics().find("locked"), std::string::npos) << "the database's reason: " << Diagnostics();
  locker_.Wait();  // the lock ends by itself

  const std::uint32_t after = Send(to_, {}, {SourceFile("after.bin", 1000)});
  EXPECT_TRUE(WaitUntil([&] { return Rows(after) == "1"; }));
  EXPECT_EQ(Rows(during), "1") << "the row of the transmission during the lock is lost";
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ReceivedFiles WHERE " + Row(during)), "1");
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_NE(Diagnostics().find("waiting rows written"), std::string::npos) << Diagnostics();
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(ReceiveLog, AStopWhileTheLogIsLockedIsQuickAndTheRowsLandAfterTheRestart) {
  StartStation();
  First();
  ASSERT_NO_FATAL_FAILURE(Lock(120));
  const std::uint32_t during = Send(to_, {}, {SourceFile("during.bin", 3000)});
  WaitForChain(during);
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(station_.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(15)) << "the stop waited on the lock";
  Unlock();

  StartStation();
  const std::uint32_t after = Send(to_, {}, {SourceFile("after.bin", 1000)});
  EXPECT_TRUE(WaitUntil([&] { return Rows(after) == "1"; }));
  EXPECT_EQ(Rows(during), "1") << "the row of the transmission before the stop is lost";
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(ReceiveLog, RowsOfTransmissionsWhileTheLogsDiskIsFullLandWhenThereIsRoomAgain) {
  std::string why;
  if (!tovra::test::MountSmallDisk(home_.home() + "/db", "512k", &why)) GTEST_SKIP() << why;
  mounted_ = home_.home() + "/db";
  StartStation();
  First();
  {
    // Every byte of the disk taken.
    std::ofstream filler(home_.home() + "/db/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  std::uint32_t during = 0;
  for (int i = 0; i < 3 && !fs::exists(Journal()); ++i) {
    during = Send(to_, {}, {SourceFile("during" + std::to_string(i) + ".bin", 3000)});
    WaitUntil([&] { return fs::exists(Journal()); }, std::chrono::seconds(10));
  }
  EXPECT_TRUE(fs::exists(Journal())) << "the rows do not wait: " << Diagnostics();
  fs::remove(home_.home() + "/db/filler");

  const std::uint32_t after = Send(to_, {}, {SourceFile("after.bin", 1000)});
  EXPECT_TRUE(WaitUntil([&] { return Rows(after) == "1"; }));
  EXPECT_EQ(Rows(during), "1") << "the row of the transmission on the full disk is lost";
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_EQ(station_.Stop(), 0);
}

// A receive database that cannot be opened (a folder in the file's place,
// or a file that is no database) loses no row either.
TEST_F(ReceiveLog, RowsOfTransmissionsWhileTheLogCannotBeOpenedLandWhenItCanAgain) {
  StartStation();
  First();
  const std::string kept = Database() + ".kept";
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "garbage");
    fs::rename(Database(), kept);
    if (folder) {
      fs::create_directory(Database());
    } else {
      tovra::test::WriteText(Database(), std::string(8192, 'g'));
    }
    const std::uint32_t during = Send(to_, {}, {SourceFile(folder ? "in-folder.bin" : "in-garbage.bin", 3000)});
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Journal()); })) << "the rows do not wait: " << Diagnostics();
    fs::remove_all(Database());
    fs::rename(kept, Database());

    const std::uint32_t after = Send(to_, {}, {SourceFile(folder ? "after-folder.bin" : "after-garbage.bin", 1000)});
    EXPECT_TRUE(WaitUntil([&] { return Rows(after) == "1"; }));
    EXPECT_EQ(Rows(during), "1") << "the row of the transmission while the log could not be opened is lost";
    EXPECT_FALSE(fs::exists(Journal()));
  }
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
