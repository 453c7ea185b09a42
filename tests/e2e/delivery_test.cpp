// The station's main job end to end over 127.0.0.1: received files land in
// their receive folder byte for byte, with nothing left in the temporary
// folder, packages sent part by part are unpacked, and the receive log holds
// the transmission and its files.
#include "tests/e2e/e2e_station.h"

#include "package/tests/test_util.h"
#include "platform/registry.h"
#include "test_support/small_disk.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/packet_order.h"
#include "tools/tovra-send/transmission_builder.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <sys/mount.h>
#include <thread>

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using tovra::test::ReadText;

class Delivery : public LoggingStationTest {
 protected:
  std::string Received(const std::string& name) const { return Folder() + "/recv/" + name; }

  // Waits until the file has landed as its source has it.
  bool Landed(const std::string& name, const std::string& source) const {
    return WaitUntil([&] { return fs::exists(Received(name)) && ReadText(Received(name)) == ReadText(source); });
  }

  // The regular files in the temporary folder.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(Folder() + "/temp", ec)) {
      if (e.is_regular_file()) out.push_back(e.path().filename());
    }
    return out;
  }

};

TEST_F(Delivery, TwoFilesSentWithLossAndAgainLandWholeAndAreLogged) {
  StartStation();
  const std::vector<std::string> files = {SourceFile("a.bin", 90 * 1024 + 5), SourceFile("b.bin", 40 * 1024)};
  const std::uint32_t id = Send(to_, {"--loss", "0.2", "--seed", "11"}, files);
  EXPECT_EQ(WaitForChain(id).status, 1);
  EXPECT_FALSE(fs::exists(Received("a.bin"))) << "an incomplete file was delivered";

  EXPECT_EQ(Send(to_, {"--loss", "0.2", "--seed", "12"}, files), id);
  Send(to_, {}, files);
  EXPECT_TRUE(Landed("a.bin", files[0]));
  EXPECT_TRUE(Landed("b.bin", files[1]));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});

  const std::string row = "TransID = " + std::to_string(static_cast<std::int32_t>(id));
  EXPECT_TRUE(WaitUntil([&] { return PollQuery("SELECT COUNT(*) FROM ReceivedFiles WHERE " + row) == "2"; }));
  EXPECT_EQ(Query("SELECT Status || ' ' || Name || ' ' || MainFilePath FROM Transmissions WHERE " + row),
            "2 a.bin " + Received("a.bin"));
  EXPECT_EQ(Query("SELECT group_concat(FilePath, ' ') FROM (SELECT FilePath FROM ReceivedFiles WHERE " + row +
                  " ORDER BY FilePath)"),
            Received("a.bin") + " " + Received("b.bin"));
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(Delivery, AStationKilledInTheMiddleDeliversAfterItsRestart) {
  StartStation();
  const std::vector<std::string> files = {SourceFile("a.bin", 300 * 1024), SourceFile("b.bin", 100 * 1024)};
  std::vector<std::string> args = SendCommand(to_, {"--loss", "0.2", "--seed", "3", "--rate", "100000"}, files);
  Program sender;
  std::string error;
  ASSERT_TRUE(sender.Start(args, {}, Folder() + "/sender.log", &error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return !TemporaryFiles().empty(); })) << "no reception began";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  station_.Kill();
  sender.Signal(SIGKILL);
  sender.Wait();
  EXPECT_FALSE(fs::exists(Received("a.bin")));

  StartStation();
  const std::uint32_t id = Send(to_, {"--loss", "0.2", "--seed", "4"}, files);
  Send(to_, {}, files);
  EXPECT_TRUE(Landed("a.bin", files[0]));
  EXPECT_TRUE(Landed("b.bin", files[1]));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(Delivery, ASplitPackageSentPartByPartInAnyOrderIsUnpacked) {
  StartStation();
  const std::string src = Folder() + "/pkgsrc";
  const std::string one = pkgtest::RandomBytes(200000, 7), two = pkgtest::RandomBytes(150000, 8);
  tovra::test::WriteText(src + "/docs/one.bin", one);
  tovra::test::WriteText(src + "/two.bin", two);
  fs::create_directories(Folder() + "/pkg");
  ASSERT_EQ(pkgtest::BuildPackage(Folder() + "/pkg/bundle.qpk", src, {"docs/one.bin", "two.bin"}, 0, "150k"), 0);
  const std::vector<std::string> parts = {"bundle.2.qpk", "bundle.qpk", "bundle.1.qpk"};
  for (const std::string& p : parts) ASSERT_TRUE(fs::exists(Folder() + "/pkg/" + p)) << p;

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::uint32_t id = Send(to_, {}, {Folder() + "/pkg/" + parts[i]});
    WaitForChain(id);
    if (i + 1 < parts.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(fs::exists(Received("two.bin"))) << "unpacked before its last part came";
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(Received("docs/one.bin")) && fs::exists(Received("two.bin")); }));
  EXPECT_TRUE(WaitUntil([&] { return TemporaryFiles().empty(); })) << "parts were left behind";
  EXPECT_TRUE(ReadText(Received("docs/one.bin")) == one);
  EXPECT_TRUE(ReadText(Received("two.bin")) == two);
  EXPECT_FALSE(fs::exists(Received("bundle.qpk")));
}

// The station killed while it unpacks a large entry leaves no half of it
// under the entry's name: the next unpack into that folder (here of another
// package that holds the same entry) takes the entry in whole, and what the
// killed unpack left beside it goes.
TEST_F(Delivery, AStationKilledWhileItUnpacksLeavesNoHalfFileThatTheNextUnpackKeeps) {
  StartStation();
  const std::string src = Folder() + "/pkgsrc";
  const std::string big(256u << 20, '\0');  // compressed in the package, so that it is written out slowly
  tovra::test::WriteText(src + "/big.bin", big);
  fs::last_write_time(src + "/big.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
  fs::create_directories(Folder() + "/pkg");
  ASSERT_EQ(pkgtest::BuildPackage(Folder() + "/pkg/first.qpk", src, {"big.bin"}), 0) << pkgtest::AllTexts();
  fs::copy_file(Folder() + "/pkg/first.qpk", Folder() + "/pkg/second.qpk");

  // Killed as soon as the entry's data is on its way into the receive folder.
  std::atomic<bool> killed = false;
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(Folder() + "/recv", ec)) {
        if (e.is_regular_file(ec) && e.file_size(ec) > (1u << 20) && e.file_size(ec) < big.size()) {
          station_.Kill();
          killed = true;
          break;
        }
      }
    }
  });
  Send(to_, {"--rate", "0"}, {Folder() + "/pkg/first.qpk"});
  killer.join();
  ASSERT_TRUE(killed) << "the unpack was not caught halfway";
  EXPECT_FALSE(fs::exists(Received("big.bin")) && fs::file_size(Received("big.bin")) < big.size())
      << "a half-written file stands under the entry's name";

  StartStation();
  const std::uint32_t id = Send(to_, {"--rate", "0"}, {Folder() + "/pkg/second.qpk"});
  WaitForChain(id);
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(Received("big.bin")) && fs::file_size(Received("big.bin")) == big.size(); }))
      << "the half-written file was kept as newer";
  EXPECT_TRUE(ReadText(Received("big.bin")) == big);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Folder() + "/recv")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"big.bin"}) << "what the killed unpack left stays";
  EXPECT_EQ(station_.Stop(), 0);
}

// Also over two cycles: a file repaired once the first cycle passed it takes
// none of the second cycle's packets into the file it became.
TEST_F(Delivery, FilesSentWithErrorCorrectionAreRebuiltWithoutARetransmission) {
  StartStation();
  const std::vector<std::string> files = {SourceFile("a.bin", 200 * 1024 + 9), SourceFile("b.bin", 60 * 1024)};
  int run = 0;  // the same files make the same transmission id each time
  for (const char* cycles : {"1", "2"}) {
    SCOPED_TRACE(cycles);
    const std::uint32_t id = Send(to_, {"--fec", "1006", "--loss", "0.1", "--seed", "21", "--repeat", cycles}, files);
    EXPECT_EQ(WaitForChain(id, ++run).status, 3) << "the files were not repaired";
    EXPECT_TRUE(Landed("a.bin", files[0]));
    EXPECT_TRUE(Landed("b.bin", files[1]));
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(ResumePath(id)); }));
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    fs::remove(Received("a.bin"));
    fs::remove(Received("b.bin"));
  }
}

// Sent in the error-correction form without loss, a file is whole once its
// data packets are in: the station delivers it without waiting for the
// parity (nor here for the two cycles after it), and says so.
TEST_F(Delivery, AFileWhoseDataCameWholeIsDeliveredWithoutWaitingForItsParity) {
  const std::string log = Folder() + "/TovraSrv.log";
  {
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LogFile", log), tovra::ERROR_SUCCESS);
  }
  StartStation();
  const std::string file = SourceFile("whole.bin", 100 * 1024 + 5);
  const std::uint32_t id = Send(to_, {"--fec", "1004", "--repeat", "3", "--rate", "1000000"}, {file});
  EXPECT_EQ(WaitForChain(id).status, 2);
  EXPECT_TRUE(Landed("whole.bin", file));
  const std::string line = ": QPM: transmission " + std::to_string(id) + " complete, ended once it had all it needed, ";
  EXPECT_TRUE(WaitUntil([&] { return tovra::test::ReadText(log).find(line) != std::string::npos; }))
      << tovra::test::ReadText(log);
}

// A run of 24 datagrams lost in a row (as a receiver's full socket buffer
// loses them) from a file of 40 groups of 10 data and 4 parity packets: sent
// in the plain order it takes 12 packets of one group, more than its parity
// can rebuild, and the file waits for a retransmission; interleaved 8 groups
// at a time it takes at most 3 of each, and the file is rebuilt in one
// sending. The run is dropped by the numbers that the order puts at places
// 100 to 123 of the sending.
TEST_F(Delivery, ARunOfLostDatagramsIsRepairedInOneSendingOnlyWhenTheGroupsAreInterleaved) {
  StartStation();
  constexpr std::uint64_t kGroups = 40, kGroupPackets = 14, kFirst = 100, kRun = 24;
  for (const std::uint32_t depth : {8u, 1u}) {
    const std::string name = depth == 1 ? "plain.bin" : "interleaved.bin";
    // With its 16-byte header, more than 39 groups' data.
    const std::string file = SourceFile(name, (kGroups * 10 - 1) * tovra::send::kBytesPerPacket);
    const tovra::send::CycleOrder order({kGroups * kGroupPackets}, kGroupPackets, depth, 10);
    std::string drop;
    for (std::uint64_t q = kFirst; q < kFirst + kRun; ++q) {
      if (!drop.empty()) drop += ',';
      drop += std::to_string(order.At(q));
    }
    const std::uint32_t id = Send(to_, {"--fec", "1004", "--interleave", std::to_string(depth), "--drop", drop}, {file});
    const ChainReport report = WaitForChain(id);
    if (depth == 1) {
      EXPECT_EQ(report.status, 1) << "a group beyond repair, and the transmission taken as complete";
      EXPECT_FALSE(fs::exists(Received(name)));
    } else {
      EXPECT_EQ(report.status, 3) << "the file was not repaired";
      EXPECT_TRUE(Landed(name, file));
    }
  }
}

// Five files of 3 groups of 10 data and 4 parity packets, and a run of 24
// datagrams lost in a row, at places 33 to 56 of the sending (within the
// second file's data). Each file interleaved by itself (--interleave 3, so that no
// two take turns) the run takes 8 packets of each of that file's groups,
// beyond their parity, and the file waits for a retransmission; by default
// the first four files take turns in one window of 12 groups (the fifth in
// a window of its own), the run takes 2 of each, and every file is rebuilt
// in one sending.
TEST_F(Delivery, ARunOfLostDatagramsIsRepairedInOneSendingWhenSmallFilesTakeTurns) {
  StartStation();
  constexpr std::uint32_t kGroupPackets = 14;
  constexpr std::uint64_t kFiles = 5, kFirst = 33, kRun = 24;
  for (const bool apart : {false, true}) {
    std::vector<std::string> files;
    for (std::uint64_t i = 0; i < kFiles; ++i) {
      // With its 16-byte header, more than 2 groups' data.
      files.push_back(SourceFile((apart ? "apart" : "turns") + std::to_string(i) + ".bin",
                                 (3 * 10 - 1) * tovra::send::kBytesPerPacket));
    }
    const std::uint32_t depth = apart ? 3 : tovra::send::DefaultInterleave(kGroupPackets * tovra::send::kBytesPerPacket);
    const tovra::send::CycleOrder order(std::vector<std::uint64_t>(kFiles, 3 * kGroupPackets), kGroupPackets, depth,
                                        10);
    std::string drop;
    for (std::uint64_t q = kFirst; q < kFirst + kRun; ++q) {
      if (!drop.empty()) drop += ',';
      drop += std::to_string(order.At(q));
    }
    std::vector<std::string> options = {"--fec", "1004", "--drop", drop};
    if (apart) options.insert(options.end(), {"--interleave", "3"});
    const ChainReport report = WaitForChain(Send(to_, options, files));
    if (apart) {
      EXPECT_EQ(report.file_statuses, (std::vector<int>{2, 1, 2, 2, 2})) << "the second file's groups beyond repair";
      EXPECT_FALSE(fs::exists(Received("apart1.bin")));
    } else {
      // The run fell on the groups of all four files of the window.
      EXPECT_EQ(report.file_statuses, (std::vector<int>{3, 3, 3, 3, 2})) << "the files were not repaired";
      for (std::uint64_t i = 0; i < kFiles; ++i) EXPECT_TRUE(Landed("turns" + std::to_string(i) + ".bin", files[i])) << i;
    }
  }
}

TEST_F(Delivery, CompressedFilesArriveDecompressed) {
  StartStation();
  const std::string text = Folder() + "/send/notes.txt";
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "station " + std::to_string(i % 97) + "\n";
  tovra::test::WriteText(text, words);
  const std::uint32_t id = Send(to_, {"--fec", "21004", "--loss", "0.1", "--seed", "2"}, {text});
  WaitForChain(id);
  EXPECT_TRUE(Landed("notes.txt", text));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// A station whose only receive channel cannot open (its port held by another
// program) says so in its log at the default level, and why its protocol
// manager did not start, instead of running silently deaf.
class NoChannel : public StationTest {};

TEST_F(NoChannel, AStationThatReceivesNothingSaysSo) {
  const unsigned port = FreeUdpPort();
  const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  AddChannel("1", "127.0.0.1", port);
  const std::string log = Folder() + "/TovraSrv.log";
  tovra::RegKey key;
  ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("LogFile", log), tovra::ERROR_SUCCESS);
  StartStation();
  const std::string p = std::to_string(port);
  for (const std::string& line : {"QPM: channel 1 127.0.0.1:" + p + ": port " + p + " is in use by another program",
                                  std::string("QPM: none of the 1 receive channels could be opened: the station "
                                              "receives nothing"),
                                  std::string("Failed to start QPM (-1): its lines before say why.")}) {
    EXPECT_TRUE(WaitUntil([&] { return ReadText(log).find(line) != std::string::npos; })) << line << "\n"
                                                                                           << ReadText(log);
  }
  EXPECT_EQ(station_.Stop(), 0);
  close(holder);
}

// A compressed file whose decompression cannot finish (here its temporary
// folder's disk is below the decompressor's free-space floor, the receivers'
// own floor set aside) is not delivered as its compressed bytes: the receive
// log has the transmission incomplete, and the diagnostic log names the file
// and the floor.
TEST_F(Delivery, ACompressedFileThatCannotBeDecompressedIsNotDeliveredAndSaysWhy) {
  const std::string disk = Folder() + "/small-temp";
  std::string why;
  if (!tovra::test::MountSmallDisk(disk, "16m", &why)) GTEST_SKIP() << why;
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  tovra::RegKey receive;
  ASSERT_EQ(receive.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive"), tovra::ERROR_SUCCESS);
  ASSERT_EQ(receive.SetDword("MinimumFreeSpaceMB", 0), tovra::ERROR_SUCCESS);
  tovra::RegKey temp;
  ASSERT_EQ(temp.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\TempStorage"),
            tovra::ERROR_SUCCESS);
  ASSERT_EQ(temp.SetString("DefaultTemp", disk), tovra::ERROR_SUCCESS);
  StartStation();
  const std::string text = Folder() + "/send/notes.txt";
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "station " + std::to_string(i % 97) + "\n";
  tovra::test::WriteText(text, words);
  const std::uint32_t id = Send(to_, {"--fec", "21004"}, {text});
  WaitForChain(id);
  const std::string row = "TransID = " + std::to_string(static_cast<std::int32_t>(id));
  EXPECT_TRUE(WaitUntil([&] { return PollQuery("SELECT Status FROM Transmissions WHERE " + row) == "1"; }))
      << "not recorded as incomplete: " << PollQuery("SELECT Status FROM Transmissions WHERE " + row);
  EXPECT_FALSE(fs::exists(Received("notes.txt"))) << "delivered as its compressed bytes";
  const std::string diagnostics = ReadText(home_.home() + "/log/diagnostic.log");
  EXPECT_NE(diagnostics.find("Decompression of " + Received("notes.txt")), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("free-space floor"), std::string::npos) << diagnostics;
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
