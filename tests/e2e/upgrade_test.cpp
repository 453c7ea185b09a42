// Upgrades sent to the station: a signed setup program arrives, is checked
// and started silently with the Setup values written; an unsigned one is
// refused, logged and removed, and nothing is started.
#include "tests/e2e/e2e_station.h"

#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"
#include "upgrade/tests/argument_writer.h"
#include "upgrade/tests/upgrade_signer.h"

#include <filesystem>
#include <thread>

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using tovra::test::ReadText;

// Step 1000 with upgrade type 3 (the uint32 at offset 8): run the setup.
const std::vector<std::string> kSetupUpgrade = {"--file-steps", "1000:000000000000000003000000"};

// Prepares the channel, the upgrade key and the registry keys before any station runs; each test
// calls StartStation itself, so the station finds them all at its start.
class Upgrades : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // The module is registered by running the built zqreg as a program of its own; a non-zero exit
    // stops the set-up here with its stderr.
    const tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {tovra::test::BuiltFile("Marvold.so")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const unsigned port = FreeUdpPort();
    AddChannel("1", "127.0.0.1", port);
    to_ = "127.0.0.1:" + std::to_string(port);
    using namespace tovra;
    RegKey service;
    ASSERT_EQ(service.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    // Points the station's log into the test's folder, where Logged looks for its lines.
    service.SetString("LogFile", LogPath());
    upgradetest::StoreUpgradeKey(upgradetest::TestKey().Public());
    RegKey setup;
    ASSERT_EQ(setup.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vequor\\Tovra\\Setup"), ERROR_SUCCESS);
    // The program takes the destination's name, in the receive folder.
    fs::create_directories(Folder() + "/recv");
  }
  void TearDown() override {
    // Printed before the base class tears down, so it doesn't depend on what that leaves of the
    // folder.
    if (HasFailure()) std::cerr << "log file:\n" << ReadText(LogPath());
    StationTest::TearDown();
  }

  std::string LogPath() const { return Folder() + "/TovraSrv.log"; }
  std::string Argv() const { return Folder() + "/installer-argv.txt"; }
  std::string Program() const { return Folder() + "/recv/setup.exe"; }
  // The file is sent under the name "setup", while the program is expected as "setup.exe": the two
  // names let a test tell a plain delivery from an upgrade.
  std::string Upgrade(const std::string& bytes) const {
    const std::string path = Folder() + "/send/setup";
    tovra::test::WriteText(path, bytes);
    return path;
  }
  // Polls, because the station writes its log in its own time.
  bool Logged(const std::string& text) const {
    return WaitUntil([&] { return ReadText(LogPath()).find(text) != std::string::npos; });
  }
  std::string SetupFileNameReceived() const {
    tovra::RegKey setup;
    // Stays "missing" when the key can't be opened, which keeps that case apart from an empty
    // value.
    std::string value = "missing";
    if (setup.Open(tovra::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vequor\\Tovra\\Setup") == tovra::ERROR_SUCCESS) {
      setup.QueryString("SetupFileNameReceived", value);
    }
    return value;
  }

  std::string to_;
};

TEST_F(Upgrades, ASignedSetupIsStartedSilently) {
  StartStation();
  // A program that writes the arguments it was started with to the Argv() file, so that file is
  // the proof of a start.
  const std::string program = upgradetest::ArgumentWriter(Argv());
  Send(to_, kSetupUpgrade, {Upgrade(upgradetest::Signed(program))});
  // The program's own path comes first, then "/s" as its single argument.
  EXPECT_EQ(upgradetest::WrittenArguments(Argv()), (std::vector<std::string>{Program(), "/s"}));
  EXPECT_TRUE(Logged("Upgrade: Upgrade Started."));
  EXPECT_EQ(SetupFileNameReceived(), Program());
  // Compared with the bytes from before Signed: the program is stored as it was built.
  EXPECT_EQ(ReadText(Program()), program);
  EXPECT_FALSE(fs::exists(Folder() + "/recv/setup")) << "the upgrade was also delivered";
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(Upgrades, AnUnsignedSetupIsRefusedAndLogged) {
  StartStation();
  // The same program, followed by 242 '0' characters instead of going through Signed.
  Send(to_, kSetupUpgrade, {Upgrade(upgradetest::ArgumentWriter(Argv()) + std::string(242, '0'))});
  EXPECT_TRUE(Logged("Upgrade: Invalid Signature."));
  // A start that doesn't happen can't be waited for, so one that came after the log line gets 300
  // ms to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Argv())) << "an unsigned setup was started";
  EXPECT_FALSE(fs::exists(Program()));
  EXPECT_FALSE(fs::exists(Folder() + "/recv/setup"));
  // SetUp created the key, so this is about the value in it.
  EXPECT_EQ(SetupFileNameReceived(), "missing");
  std::vector<std::string> left;
  // Only regular files count as left over; empty directories may stay. The names are collected so
  // that a failure prints them.
  for (const auto& e : fs::recursive_directory_iterator(Folder() + "/temp")) {
    if (e.is_regular_file()) left.push_back(e.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
