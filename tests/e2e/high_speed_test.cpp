// A high-speed transmission (type 69) end to end over 127.0.0.1: sent with
// loss to the station's address, it leaves a resume file of version 1 that
// says which data packets came; a retransmission fills in the rest and the
// file is delivered byte for byte.
#include "tests/e2e/e2e_station.h"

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

}  // namespace
