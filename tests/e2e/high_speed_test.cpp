// A high-speed transmission (type 69) end to end over 127.0.0.1: sent with
// loss to the station's address, it leaves a resume file of version 1 that
// says which data packets came; a retransmission fills in the rest and the
// file is delivered byte for byte. Both receivers follow a change of the
// receive folders.
#include "tests/e2e/e2e_station.h"

#include "platform/named_event.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "tools/tovra-send/packet_loss.h"

#include <filesystem>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr std::uint32_t kPayload = 1008;  // tovra-send's packet size less the header
constexpr std::uint32_t kStation = 150;

class HighSpeedStation : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    const tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {tovra::test::BuiltFile("Velarin.so")});
    ASSERT_EQ(r.exit, 0) << r.err;
    tovra::RegKey service;
    ASSERT_EQ(service.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    // The station answers a high-speed transmission's addressing with its
    // second identifier.
    ASSERT_EQ(service.SetDword("SecondStationID", kStation), tovra::ERROR_SUCCESS);
    const unsigned port = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port);
    to_ = "127.0.0.1:" + std::to_string(port);
  }

  std::uint32_t SendHighSpeed(const std::string& file, const std::vector<std::string>& options) {
    std::vector<std::string> args = {tovra::test::BuiltFile("tovra-send"), "--to", to_, "--type", "69",
                                     "--stations", "100-200", "--addressed", "140-160", "--rate", "1000000"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    return RunSend(args);
  }

  std::string to_;
};

TEST_F(HighSpeedStation, ALossySendingResumesAndTheRetransmissionDeliversTheFile) {
  constexpr std::uint32_t kPackets = 40;
  const std::string source = SourceFile("fast.bin", kPackets * kPayload - 300);
  tovra::send::SendOptions lossy;
  lossy.loss = 0.2;
  lossy.seed = 4;
  const tovra::send::PacketLoss loss(lossy);
  std::string bitmap(kPackets / 8, '\0');
  bool dropsSome = false;
  for (std::uint32_t i = 0; i < kPackets; ++i) {
    if (loss.Drops(i)) {
      dropsSome = true;
    } else {
      bitmap[i >> 3] = static_cast<char>(bitmap[i >> 3] | (0x80 >> (i & 7)));
    }
  }
  ASSERT_TRUE(dropsSome);
  StartStation();

  const std::uint32_t id = SendHighSpeed(source, {"--loss", "0.2", "--seed", "4"});
  const std::string resume = ResumePath(id);
  const std::string expected = std::string("ITQZ\0\0\1\0", 8) + bitmap;
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(resume) && !Held(resume) && fs::file_size(resume) == expected.size(); }))
      << "no resume file after the lossy sending";
  EXPECT_TRUE(tovra::test::ReadText(resume) == expected) << "the resume file is not version 1 with the bitmap";
  const std::string landed = Folder() + "/recv/fast.bin";
  EXPECT_FALSE(fs::exists(landed)) << "an incomplete file was delivered";

  EXPECT_EQ(SendHighSpeed(source, {}), id);  // the same file: the same transmission
  EXPECT_TRUE(WaitUntil([&] {
    return fs::exists(landed) && tovra::test::ReadText(landed) == tovra::test::ReadText(source);
  })) << landed << " differs from " << source;
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(resume); }));
  EXPECT_EQ(station_.Stop(), 0);
}

// Receiver.so and Velarin.so each keep a receive-directory map; one signal
// of "ZQ_EVENT_UpdateReceiveDirectories" after a change of VirtualDir moves
// where the files of both types land.
TEST_F(HighSpeedStation, BothReceiversFollowAReceiveFolderChange) {
  StartStation();
  const auto landed = [&](const std::string& folder, const std::string& name, const std::string& source) {
    const std::string path = Folder() + "/" + folder + "/" + name;
    return WaitUntil([&] { return fs::exists(path) && tovra::test::ReadText(path) == tovra::test::ReadText(source); });
  };
  const std::string file_before = SourceFile("file-before.bin", 3000);
  const std::string fast_before = SourceFile("fast-before.bin", 5 * kPayload);
  Send(to_, {}, {file_before});
  SendHighSpeed(fast_before, {});
  EXPECT_TRUE(landed("recv", "file-before.bin", file_before));
  EXPECT_TRUE(landed("recv", "fast-before.bin", fast_before));

  tovra::RegKey virtual_dir;
  ASSERT_EQ(virtual_dir.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir"),
            tovra::ERROR_SUCCESS);
  ASSERT_EQ(virtual_dir.SetString("\\", Folder() + "/moved"), tovra::ERROR_SUCCESS);
  ASSERT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_UpdateReceiveDirectories"));  // once
  const std::string file_after = SourceFile("file-after.bin", 3000);
  const std::string fast_after = SourceFile("fast-after.bin", 5 * kPayload);
  Send(to_, {}, {file_after});
  SendHighSpeed(fast_after, {});
  EXPECT_TRUE(landed("moved", "file-after.bin", file_after)) << "the file receiver kept the old folders";
  EXPECT_TRUE(landed("moved", "fast-after.bin", fast_after)) << "the high-speed receiver kept the old folders";
  EXPECT_FALSE(fs::exists(Folder() + "/recv/file-after.bin"));
  EXPECT_FALSE(fs::exists(Folder() + "/recv/fast-after.bin"));
  EXPECT_EQ(station_.Stop(), 0);
}

// A file sent with error correction is repaired in its data file; when its
// destination is blocked (a folder stands under its name) the repaired file
// is kept, and a sending after the way is freed delivers it whole, leaving
// nothing behind in temporary storage. A partial repair output planted in
// temporary storage is gone after the next start.
TEST_F(HighSpeedStation, ARepairedFileWhoseDeliveryFailedIsDeliveredByTheNextSending) {
  const std::string source = SourceFile("coded.bin", 6000);
  const std::string landed = Folder() + "/recv/coded.bin";
  fs::create_directories(landed);  // in the way
  fs::create_directories(Folder() + "/temp");
  const std::string planted = Folder() + "/temp/old.bin.99.ZDT.repair-17";
  tovra::test::WriteText(planted, "left by a repair the station was killed in");
  StartStation();

  const std::uint32_t id = SendHighSpeed(source, {"--fec", "1004", "--drop", "2"});
  const std::string resume = ResumePath(id);
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(resume) && !Held(resume) && fs::file_size(resume) > 8; }))
      << "no resume file after the blocked delivery";
  EXPECT_TRUE(fs::is_directory(landed));
  EXPECT_FALSE(fs::exists(planted)) << "a partial repair output stayed after the start";

  fs::remove(landed);
  EXPECT_EQ(SendHighSpeed(source, {"--fec", "1004", "--drop", "0-100"}), id);
  EXPECT_TRUE(WaitUntil([&] { return fs::is_regular_file(landed) && tovra::test::ReadText(landed) == tovra::test::ReadText(source); }))
      << landed << " differs from " << source;
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(resume); }));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(Folder() + "/temp")) {
    if (e.is_regular_file()) left.push_back(e.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
