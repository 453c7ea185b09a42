// The upgrade step on trees as the chain hands them over, with a stand-in
// logger: what it logs and answers, which files it leaves, that it always
// claims the transmission, and what it starts (test programs that write
// down their arguments).
#include "upgrade/upgrade_step.h"

#include "component/tests/repository_home.h"
#include "platform/registry.h"
#include "receiver/steps/tests/step_tree.h"
#include "test_support/scoped_env.h"
#include "test_support/text_files.h"
#include "upgrade/tests/argument_writer.h"
#include "upgrade/tests/upgrade_signer.h"
#include "upgrade/upgrade_launch.h"

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace tovra;
using namespace receivertest;
using namespace upgradetest;
using tovra::test::ReadText;
using tovra::test::WriteText;
namespace fs = std::filesystem;

namespace {

// The lines logged in the current test. It is global because the logger is made through the
// repository, where a test cannot reach the object itself.
std::vector<std::string> gLog;

class FakeLogger final : public Component<FakeLogger, ILogger> {
 public:
  int Log(int type, int category, std::uint32_t event_id, int level, const char* text) override {
    // Type, event id and level must all agree for a kind to be named; an error logged at level 20
    // comes out as "other" and fails the comparison.
    const char* kind = type == EVENTLOG_ERROR_TYPE && event_id == EVMSG_UPGRADE_ERROR && level == 10 ? "error"
                       : type == EVENTLOG_INFORMATION_TYPE && event_id == EVMSG_UPGRADE_INFORMATION && level == 20
                           ? "information"
                           : "other";
    gLog.push_back(std::string(kind) + (category == 0 ? ": " : " (category): ") + (text ? text : "(none)"));
    return 1;
  }
};

template <class T>
int Make(ISupport*, const zqID&, const zqID& iid, void** out) {
  return CreateModuleObject<T>(iid, out);
}

// Step data naming an upgrade type at offset 8.
Bytes StepData(std::uint32_t type, std::size_t size = 12) {
  // The filler 0xEE keeps the bytes around the type from being zero. The type goes in lowest byte
  // first: 3 becomes 03 00 00 00 at offsets 8 to 11, and a size of 11 cuts the last of them off.
  Bytes b(size, 0xEE);
  for (std::size_t i = 0; i < 4 && 8 + i < size; ++i) b[8 + i] = static_cast<std::uint8_t>(type >> (8 * i));
  return b;
}

std::string Trailer(std::uint32_t major, std::uint32_t minor, const char* magic = "PUqz") {
  // The struct's own bytes are used, matching ReadUpgradeTrailer, which copies them back into a
  // struct. BridgeUpgrade does not look at the first field, so its number does not matter here.
  UpgradeTrailer t{0xDEADBEEF, major, minor, {magic[0], magic[1], magic[2], magic[3]}};
  return std::string(reinterpret_cast<const char*>(&t), sizeof t);
}

// Gives each test an upgrade key in the registry, a receive folder and a temporary one. The setup
// key is left to CreateSetupKey, since some tests need it missing.
class Upgrade : public tovra::test::RepositoryHome {
 protected:
  void SetUp() override {
    RepositoryHome::SetUp();
    gLog.clear();
    Repository::RegisterFactoryDirect(CLSID_Logger, "test", &Make<FakeLogger>, true, true);
    StoreUpgradeKey(TestKey().Public());
    fs::create_directories(Dir("recv"));
    fs::create_directories(Dir("tmp"));
  }

  std::string Dir(const std::string& name) const { return home_.folder() / name; }
  std::string Received() const { return Dir("temp.ZDT"); }
  std::string Destination() const { return Dir("recv") + "/setup"; }
  std::string Argv() const { return Dir("argv.txt"); }

  // Describes an installed station, version 3.1 unless told otherwise, whose bridge is a program
  // that writes its arguments to Argv(). It returns void because ASSERT_EQ can be used only in
  // such functions.
  void CreateSetupKey(std::uint32_t major = 3, std::uint32_t minor = 1) const {
    RegKey setup;
    ASSERT_EQ(setup.Create(HKEY_LOCAL_MACHINE, kSetupKey), ERROR_SUCCESS);
    setup.SetDword("VersionMajorCurrent", major);
    setup.SetDword("VersionMinorCurrent", minor);
    setup.SetString("InstallBase", Dir("install"));
    WriteText(Dir("install") + "/bin/" + kBridgeName, ArgumentWriter(Argv()));
    fs::permissions(Dir("install") + "/bin/" + kBridgeName, fs::perms::owner_all);
  }
  // Text is tried first, then a number, given in decimal. The two answers for failure differ so
  // that a test can tell a key that was never made from a value that was not set.
  std::string SetupValue(const std::string& name) const {
    RegKey setup;
    std::string text;
    DWORD number = 0;
    if (setup.Open(HKEY_LOCAL_MACHINE, kSetupKey) != ERROR_SUCCESS) return "no key";
    if (setup.QueryString(name, text) == ERROR_SUCCESS) return text;
    if (setup.QueryDword(name, number) == ERROR_SUCCESS) return std::to_string(number);
    return "missing";
  }

  // Runs the step on a transmission of one file received as `bytes`.
  int Run(const std::string& bytes, const Bytes& data, std::int32_t status = RS_Complete,
          const std::string& destination = "") {
    WriteText(Received(), bytes);
    StepTree t(status);
    t.Add({RS_Complete, destination.empty() ? Destination() : destination, Received()});
    const int r = RunStep<UpgradeStep>(t.get(), t.FileNode(0), data.data(), static_cast<std::int32_t>(data.size()));
    claimed_ = t.tree().Get(nullptr, TI_Claimed) == Bytes{};
    return r;
  }

  std::vector<std::string> StartedWith() const { return WrittenArguments(Argv()); }
  // Directory order is not fixed, so callers compare at most one name or just the count.
  std::vector<std::string> TemporaryEntries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Dir("tmp"))) out.push_back(e.path().filename());
    return out;
  }

  // Tests that look for the bridge copy point this at Dir("tmp"), so that TemporaryEntries sees
  // what the upgrade leaves there.
  tovra::test::ScopedEnv tmpdir_{"TMPDIR"};
  bool claimed_ = false;
};

// One transmission that must not start anything, with the answer and the log expected. bytes is a
// function so that signing, and the key generation behind it, waits until the case runs instead of
// happening while the cases are listed.
struct RefusedCase {
  const char* name;
  std::function<std::string()> bytes;
  Bytes data;
  std::int32_t status;
  int code;
  std::vector<std::string> log;
};

class Refused : public Upgrade, public ::testing::WithParamInterface<RefusedCase> {};

// The setup key is not made here: each case has to end before the registry is opened, or a
// registry error would be logged instead.
TEST_P(Refused, NothingIsLeftAndTheTransmissionIsClaimed) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(Run(c.bytes(), c.data, c.status), c.code);
  EXPECT_EQ(gLog, c.log);
  EXPECT_TRUE(claimed_);
  EXPECT_FALSE(fs::exists(Received() + ".sig"));
  // An incomplete transmission keeps its received file, and its code is 0 although an error is
  // logged.
  EXPECT_EQ(fs::exists(Received()), c.status == RS_Incomplete) << "a refused upgrade was left behind";
  EXPECT_FALSE(fs::exists(Destination() + ".exe"));
}

const std::string kProgram = "#!/bin/sh\nexit 0\n";
const std::vector<std::string> kFileError = {"error: Upgrade File Error."};

// Lengths sit on the edge: 241 bytes are one short of the signature text, which is a file error,
// while 242 zeros after the program are long enough and fail as a signature. The trailer cases
// carry good signatures, so what fails is the trailer: PUqZ differs only in the case of its last
// letter, and the four bytes PUqz alone are shorter than a trailer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"Incomplete", [] { return Signed(kProgram); }, StepData(3), RS_Incomplete, 0, kFileError},
        RefusedCase{"ShorterThanTheSignature", [] { return std::string(241, 'a'); }, StepData(3), RS_Complete, -2003,
                    kFileError},
        RefusedCase{"ChangedBeforeTheSignature",
                    [] {
                      std::string s = Signed(kProgram);
                      // Turns the b of /bin into B; the length and the signature text stay as they
                      // were.
                      s[3] ^= 0x20;
                      return s;
                    },
                    StepData(3), RS_Complete, -2001, {"error: Invalid Signature."}},
        RefusedCase{"Unsigned", [] { return kProgram + std::string(242, '0'); }, StepData(3), RS_Complete, -2001,
                    {"error: Invalid Signature."}},
        RefusedCase{"TypeOne", [] { return Signed(kProgram); }, StepData(1), RS_Complete, -2101,
                    {"error: Undefined Upgrade Type."}},
        RefusedCase{"StepDataTooShortForAType", [] { return Signed(kProgram); }, StepData(3, 11), RS_Complete, -2101,
                    {"error: Undefined Upgrade Type."}},
        RefusedCase{"BridgeTrailerMagicDiffers", [] { return Signed(kProgram + Trailer(9, 0, "PUqZ")); }, StepData(2),
                    RS_Complete, -2003, kFileError},
        RefusedCase{"BridgeWithoutATrailer", [] { return Signed("PUqz"); }, StepData(2), RS_Complete, -2003,
                    kFileError}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is signed properly and the station is set up, so the missing y is the one reason left
// for refusing. The answer is that of a bad signature, but the log tells the two apart.
TEST_F(Upgrade, WithoutAKeyNoUpgradeRuns) {
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kUpgradeKeyPath), ERROR_SUCCESS);
  ASSERT_EQ(k.DeleteValue(kUpgradeKeyY), ERROR_SUCCESS);
  CreateSetupKey();
  EXPECT_EQ(Run(Signed(ArgumentWriter(Argv())), StepData(3)), -2001);
  EXPECT_EQ(gLog, std::vector<std::string>{
                      "error: Unverifiable Upgrade: no usable signature key is set, so it was not run."});
  EXPECT_FALSE(fs::exists(Received()));
  EXPECT_TRUE(claimed_);
}

TEST_F(Upgrade, NoStatusRecord) {
  Tree t;
  EXPECT_EQ(RunStep<UpgradeStep>(t.get()), -1);
  EXPECT_EQ(gLog, kFileError);
  EXPECT_EQ(t.Get(nullptr, TI_Claimed), Bytes{});
}

TEST_F(Upgrade, AFileRecordWithoutItsPathsNamesNoFile) {
  CreateSetupKey();
  // Written once for both rounds, since neither may move or delete it. Its signature is good, so
  // only the empty path in the record stops the upgrade.
  WriteText(Received(), Signed(ArgumentWriter(Argv())));
  for (const auto& [local, temp] : {std::pair<std::string, std::string>{"", Received()}, {Destination(), ""}}) {
    gLog.clear();
    StepTree t(RS_Complete);
    t.Add({RS_Complete, local, temp});
    const Bytes data = StepData(3);
    EXPECT_EQ(RunStep<UpgradeStep>(t.get(), t.FileNode(0), data.data(), 12), -1);
    EXPECT_EQ(gLog, kFileError);
    EXPECT_EQ(t.tree().Get(nullptr, TI_Claimed), Bytes{});
  }
  EXPECT_TRUE(fs::exists(Received())) << "a file no record names was touched";
}

// Follows a setup from the received file to the running program. The signature text comes off,
// RunSetup moves the rest to setup.exe, and the program is started by its full path with /s.
TEST_F(Upgrade, ASetupRunsSilentlyUnderItsProgramName) {
  CreateSetupKey();
  const std::string program = ArgumentWriter(Argv());
  EXPECT_EQ(Run(Signed(program), StepData(3)), -2200);
  const std::string name = Destination() + ".exe";
  EXPECT_EQ(StartedWith(), (std::vector<std::string>{name, "/s"}));
  EXPECT_EQ(gLog, std::vector<std::string>{"information: Upgrade Started."});
  EXPECT_EQ(ReadText(name), program) << "the signature text is still there";
  EXPECT_EQ(SetupValue("SetupFileNameReceived"), name);
  EXPECT_FALSE(fs::exists(Received()));
  EXPECT_FALSE(fs::exists(Received() + ".sig"));
  EXPECT_TRUE(claimed_);
}

// A destination whose folder does not exist yet: the folder is made, as a
// delivered file's is, and the upgrade runs; the received file is not lost.
TEST_F(Upgrade, AMissingDestinationFolderIsMade) {
  CreateSetupKey();
  const std::string program = ArgumentWriter(Argv());
  // Both upgrade types go through MoveToProgram, so each gets a folder two levels deep that is not
  // there yet, such as recv/new3/deeper. Version 4.0 is above the installed 3.1, which takes the
  // bridge as far as starting.
  for (const int type : {3, 2}) {
    SCOPED_TRACE(type);
    gLog.clear();
    fs::remove(Argv());
    const std::string destination = Dir("recv") + "/new" + std::to_string(type) + "/deeper/setup";
    const std::string bytes = type == 3 ? Signed(program) : Signed(program + Trailer(4, 0));
    EXPECT_EQ(Run(bytes, StepData(static_cast<std::uint32_t>(type)), RS_Complete, destination), -2200);
    EXPECT_EQ(ReadText(destination + ".exe"), program);
    EXPECT_FALSE(fs::exists(Received()));
    EXPECT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog.at(0).rfind("information: ", 0), 0u) << gLog.at(0);
  }
}

// Below a receive folder the program's folder is walked as a delivered
// file's: a link that another user planted there is not followed.
TEST_F(Upgrade, AProgramsFolderIsNotReachedThroughALinkBelowItsReceiveFolder) {
  CreateSetupKey();
  fs::create_directories(Dir("elsewhere"));
  fs::create_directory_symlink(Dir("elsewhere"), Dir("recv") + "/planted");
  WriteText(Received(), "program");
  FakeLogger logger;
  const UpgradeLog log(&logger);
  // RunSetup is called directly, without step or signature, with the receive folder named so that
  // the walk below it can refuse the link. The registry is ready, so -2003 comes from the move.
  EXPECT_EQ(RunSetup(Received(), Dir("recv") + "/planted/setup", Dir("recv"), log), -2003);
  EXPECT_FALSE(fs::exists(Dir("elsewhere") + "/setup.exe"));
  EXPECT_EQ(gLog, std::vector<std::string>{"error: Upgrade File Error."});
}

// The ending is compared without regard to case; otherwise the name would become Setup.EXE.exe.
TEST_F(Upgrade, ADestinationEndingInExeKeepsItsName) {
  CreateSetupKey();
  const std::string name = Dir("recv") + "/Setup.EXE";
  EXPECT_EQ(Run(Signed(ArgumentWriter(Argv())), StepData(3), RS_Complete, name), -2200);
  EXPECT_EQ(StartedWith(), (std::vector<std::string>{name, "/s"}));
}

// The program is put in place before the registry is opened, so a missing key leaves a file the
// operator can start, and the message names it.
TEST_F(Upgrade, WithoutTheSetupKeyTheProgramWaitsForTheOperator) {
  const std::string program = ArgumentWriter(Argv());
  EXPECT_EQ(Run(Signed(program), StepData(3)), -2301);
  const std::string name = Destination() + ".exe";
  EXPECT_EQ(gLog, std::vector<std::string>{"error: Error Open Registry Key.  AutoUpgrade Failed. Please start " + name +
                                           " manually."});
  EXPECT_EQ(ReadText(name), program);
  EXPECT_EQ(SetupValue("SetupFileNameReceived"), "no key") << "the key was created";
  // A started program runs on its own, so one started by mistake needs a moment before its
  // argument file would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(Argv()));
}

TEST_F(Upgrade, ASetupThatCannotStart) {
  CreateSetupKey();
  // Not a program the system can run.
  EXPECT_EQ(Run(Signed(std::string(100, '\x7F')), StepData(3)), -2201);
  const std::string name = Destination() + ".exe";
  EXPECT_EQ(gLog, std::vector<std::string>{"error: Error Starting Upgrade. AutoUpgrade Failed. Please start " + name +
                                           " manually."});
}

struct VersionCase {
  const char* name;
  std::uint32_t major, minor;
  bool started;
};

class BridgeVersions : public Upgrade, public ::testing::WithParamInterface<VersionCase> {};

// The received version and program name are written to the registry before the comparison, and the
// answer is -2200 either way. Only the log and the started bridge show which way it went.
TEST_P(BridgeVersions, OnlyANewerVersionStartsTheBridge) {
  tmpdir_.Set(Dir("tmp"));
  CreateSetupKey(3, 1);
  const std::string program = "the new version";
  EXPECT_EQ(Run(Signed(program + Trailer(GetParam().major, GetParam().minor)), StepData(2)), -2200);
  const std::string name = Destination() + ".exe";
  EXPECT_EQ(ReadText(name), program) << "the trailer is still there";
  EXPECT_EQ(SetupValue("VersionMajorReceived"), std::to_string(GetParam().major));
  EXPECT_EQ(SetupValue("VersionMinorReceived"), std::to_string(GetParam().minor));
  EXPECT_EQ(SetupValue("SetupFileNameReceived"), name);
  EXPECT_TRUE(claimed_);
  if (!GetParam().started) {
    EXPECT_EQ(gLog, std::vector<std::string>{"information: Do not need Upgrade. AutoUpgrade Failed. Please start " +
                                             name + " manually."});
    // With no upgrade needed the answer comes before MakeBridgeFolder, so nothing is made in the
    // temporary folder.
    EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(gLog, std::vector<std::string>{"information: Upgrade Bridge Started."});
  const std::vector<std::string> argv = StartedWith();
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[1], name);
  EXPECT_EQ(argv[2], "/s");
  const fs::path copy = argv[0];
  EXPECT_EQ(copy.filename(), kBridgeName);
  EXPECT_EQ(copy.parent_path().parent_path(), Dir("tmp")) << "the copy is not in a folder of the temporary folder";
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{copy.parent_path().filename()});
  EXPECT_EQ(copy.parent_path().filename().string().rfind("TovraUpgradeBridge.", 0), 0u);
  struct stat st;
  ASSERT_EQ(lstat(copy.parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the bridge's folder is open to others";
  EXPECT_EQ(ReadText(copy), ReadText(Dir("install") + "/bin/" + kBridgeName));
}

INSTANTIATE_TEST_SUITE_P(Versions, BridgeVersions,
                         ::testing::Values(VersionCase{"Same", 3, 1, false}, VersionCase{"Older", 2, 9, false},
                                           VersionCase{"OlderMinor", 3, 0, false},
                                           VersionCase{"NewerMinor", 3, 2, true}, VersionCase{"NewerMajor", 4, 0, true},
                                           VersionCase{"NewerAboveSignedRange", 0x80000000u, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Upgrade, TwoBridgeUpgradesGetFoldersOfTheirOwn) {
  tmpdir_.Set(Dir("tmp"));
  CreateSetupKey(3, 1);
  EXPECT_EQ(Run(Signed("one" + Trailer(3, 2)), StepData(2)), -2200);
  // The first bridge must have written its arguments before the file is removed; otherwise its
  // late output could be taken for the second's.
  ASSERT_EQ(StartedWith().size(), 3u);
  fs::remove(Argv());
  EXPECT_EQ(Run(Signed("two" + Trailer(3, 3)), StepData(2)), -2200);
  ASSERT_EQ(StartedWith().size(), 3u);
  EXPECT_EQ(TemporaryEntries().size(), 2u);
}

// The folder is made before the copy is tried, so this also checks that it is deleted again when
// the copy fails. The program itself stays for the operator.
TEST_F(Upgrade, ABridgeThatIsNotInstalled) {
  tmpdir_.Set(Dir("tmp"));
  CreateSetupKey(3, 1);
  fs::remove(Dir("install") + "/bin/" + kBridgeName);
  EXPECT_EQ(Run(Signed("new" + Trailer(4, 0)), StepData(2)), -2401);
  const std::string name = Destination() + ".exe";
  EXPECT_EQ(gLog, std::vector<std::string>{"error: Fail to Build Upgrade Bridge. AutoUpgrade Failed. Please start " +
                                           name + " manually."});
  EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(name));
}

// Major alone is not enough: both installed numbers are read before they are compared, and a
// missing one ends in the registry error with the program already in place.
TEST_F(Upgrade, ABridgeWithoutTheInstalledVersion) {
  CreateSetupKey(3, 1);
  RegKey setup;
  ASSERT_EQ(setup.Open(HKEY_LOCAL_MACHINE, kSetupKey), ERROR_SUCCESS);
  ASSERT_EQ(setup.DeleteValue("VersionMinorCurrent"), ERROR_SUCCESS);
  EXPECT_EQ(Run(Signed("new" + Trailer(4, 0)), StepData(2)), -2301);
  EXPECT_EQ(gLog, std::vector<std::string>{"error: Error Query Registry Key Value. AutoUpgrade Failed. Please start " +
                                           Destination() + ".exe manually."});
}

}  // namespace
