// Who may reach a running station's run folder (platform/run_folder.h), with
// TovraSrv as a plain process in a home opened as scripts/station leaves one
// (0755): as uid 65534 (through setpriv) no local user stops the station by
// one of its events, keeps it from starting by a lock or a FIFO under its
// names, or takes its events' signals; members of the administrators' group
// still set its events; a run folder, lock file or FIFO under the station's
// names that is another user's is refused with a log line and a non-zero exit.
#include "tests/e2e/station_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
#include "test_support/stranger.h"
#include "test_support/text_files.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using tovra::test::AsStranger;
using tovra::test::RunAsStranger;

constexpr int kExitRefused = 1;  // service/service_module.h
constexpr const char* kShutdown = "ZQ_EVENT_ShutdownService";
constexpr const char* kReset = "ZQ_EVENT_ResetScriptFolders";
constexpr const char* kChannels = "ZQ_EVENT_UpdatePermanentChannels";

struct Mode {
  unsigned bits = 0;
  gid_t gid = 0;
};

Mode ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {0xFFFFFFFFu, 0};
  return {static_cast<unsigned>(st.st_mode & 07777), st.st_gid};
}

// A shell command as the stranger runs one: $1 is the path.
std::vector<std::string> Shell(const std::string& command, const std::string& path) {
  return {"sh", "-c", command, "sh", path};
}

class RunAccess : public ::testing::Test {
 protected:
  void SetUp() override { Configure(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "station log:\n" << tovra::test::ReadText(LogPath()) << "\noutput:\n"
                                << tovra::test::ReadText(OutputPath());
  }
  // The settings of the current home: a log file beside the homes.
  void Configure() {
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    key.SetString("LogFile", LogPath());
    key.SetDword("LoggingLevel", 100);
  }

  std::string LogPath() const { return home_.folder() / "station.log"; }
  std::string OutputPath() const { return home_.folder() / "output.log"; }
  std::string Run() const { return home_.home() + "/run"; }
  std::string Events() const { return Run() + "/events"; }
  std::string Fifo(const char* event) const { return Events() + "/" + event; }
  std::string Lock() const { return Run() + "/TovraSrvSingleInstanceMutex.lock"; }
  static std::string StationProgram() { return tovra::test::BuiltFile("TovraSrv"); }

  void StartStation() {
    std::string error;
    ASSERT_TRUE(station_.Start({StationProgram()}, OutputPath(), &error)) << error;
  }
  bool Logged(const std::string& text) const { return tovra::test::ReadText(LogPath()).find(text) != std::string::npos; }
  static bool Running() { return tovra::NamedMutexExists("TovraSrvSingleInstanceMutex"); }
  static bool WaitUntil(const std::function<bool()>& holds) {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (holds()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return holds();
  }

  // Empty when the stranger's cases can run: setpriv as root, and a home
  // that uid 65534 reaches as it would reach one that scripts/station made.
  std::string StrangerCases() {
    if (std::string why = tovra::test::StrangerUnavailable(); !why.empty()) return why;
    tovra::test::OpenToStrangers(home_.folder().path());
    if (RunAsStranger({"test", "-x", home_.folder().path()}).exit != 0)
      return "uid 65534 cannot reach " + home_.folder().path() + " (set TMPDIR to a folder it can reach)";
    return {};
  }

  tovra::test::StationHome home_;
  Station station_;
};

TEST_F(RunAccess, AStrangerCanNeitherStopTheStationNorTakeItsEvents) {
  if (const std::string why = StrangerCases(); !why.empty()) GTEST_SKIP() << why;
  StartStation();
  ASSERT_EQ(RunAsStranger({"test", "-r", home_.home() + "/etc/registry.db"}).exit, 0)
      << "uid 65534 cannot reach the station home";
  EXPECT_EQ(ModeOf(Run()).bits, 0700u);  // no administrators' group on this machine's default settings
  EXPECT_EQ(ModeOf(Fifo(kShutdown)).bits, 0600u);
  EXPECT_EQ(ModeOf(Lock()).bits, 0600u);
  for (const char* event : {kShutdown, kReset, kChannels}) {
    EXPECT_NE(RunAsStranger(Shell("printf x > \"$1\"", Fifo(event))).exit, 0) << event << ": set";
    EXPECT_NE(RunAsStranger(Shell("exec 3<> \"$1\"", Fifo(event))).exit, 0) << event << ": held";
  }
  EXPECT_NE(RunAsStranger({"mkfifo", Events() + "/ZQ_EVENT_Planted"}).exit, 0);
  EXPECT_NE(RunAsStranger(Shell(": < \"$1\"", Lock())).exit, 0) << "the lock file opened";
  // The station would have stopped within a second of its event.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(Running());
  EXPECT_FALSE(Logged("The Tovra service has stopped."));
  EXPECT_FALSE(Logged("Resetting ScriptFolders"));
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(RunAccess, AStrangerCannotKeepTheStationFromStarting) {
  if (const std::string why = StrangerCases(); !why.empty()) GTEST_SKIP() << why;
  // The run folder as a station leaves it.
  StartStation();
  EXPECT_EQ(station_.Stop(), 0);
  ASSERT_TRUE(std::filesystem::exists(Lock()));

  // The moves of the reports: a flock held on the lock file, the shutdown
  // event's FIFO made and held before the station makes it.
  Program lock_holder, fifo_holder;
  std::string error;
  ASSERT_TRUE(lock_holder.Start(AsStranger({"flock", Lock(), "sleep", "30"}), {}, OutputPath(), &error)) << error;
  ASSERT_TRUE(fifo_holder.Start(AsStranger(Shell("mkfifo \"$1\" && exec 3<> \"$1\" && sleep 30", Fifo(kShutdown))), {},
                                OutputPath(), &error))
      << error;
  EXPECT_NE(lock_holder.Wait(), 0);
  EXPECT_NE(fifo_holder.Wait(), 0);

  StartStation();
  EXPECT_TRUE(Logged("The Tovra service has started."));
  EXPECT_EQ(station_.Stop(), 0);
  // And "-start" starts it as well.
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-start"}).exit, 0);
  EXPECT_TRUE(WaitUntil(Running));
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-stop"}).exit, 1);
  EXPECT_TRUE(WaitUntil([] { return !Running(); }));
}

TEST_F(RunAccess, TheAdministratorsGroupMaySetTheEvents) {
  if (const std::string why = StrangerCases(); !why.empty()) GTEST_SKIP() << why;
  std::string group;
  gid_t gid = 0;
  if (!tovra::test::GroupForAdministrators(group, gid)) GTEST_SKIP() << "no group for the administrators";
  tovra::RegKey key;
  ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("AdministratorsGroup", group), tovra::ERROR_SUCCESS);
  StartStation();
  for (const auto& [path, bits] : {std::pair{Run(), 02750u}, {Events(), 02750u}, {Fifo(kShutdown), 0620u},
                                   {Fifo(kReset), 0620u}, {Lock(), 0640u}}) {
    EXPECT_EQ(ModeOf(path).bits, bits) << path;
    EXPECT_EQ(ModeOf(path).gid, gid) << path;
  }
  // Outside the group: nothing; inside: set, never hold.
  EXPECT_NE(RunAsStranger(Shell("printf x > \"$1\"", Fifo(kReset))).exit, 0);
  EXPECT_NE(RunAsStranger(Shell("exec 3<> \"$1\"", Fifo(kReset)), gid).exit, 0);
  EXPECT_EQ(RunAsStranger(Shell("printf x > \"$1\"", Fifo(kReset)), gid).exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return Logged("Resetting ScriptFolders"); }));
  // "-stop" run by an administrator stops the station.
  const tovra::test::ProgramRun stop = RunAsStranger({StationProgram(), "-stop"}, gid);
  EXPECT_EQ(stop.exit, 1) << stop.err;
  EXPECT_EQ(station_.Wait(), 0);
  EXPECT_TRUE(Logged("The Tovra service has stopped."));
}

TEST_F(RunAccess, ObjectsOfAnotherUserUnderTheStationsNamesAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
  const std::string stranger_why = tovra::test::StrangerUnavailable();
  const auto foreign = [](const std::string& path) {
    return chown(path.c_str(), tovra::test::kStrangerUid, tovra::test::kStrangerUid) == 0;
  };
  const auto folders = [&](bool events) {
    return std::filesystem::create_directories(events ? Events() : Run()) || std::filesystem::is_directory(Run());
  };
  Program holder;  // the stranger's, for the case that needs one
  const struct {
    const char* name;
    bool stranger;                 // needs the stranger's commands
    std::function<bool()> plant;   // in the fresh home
    std::function<std::string()> refused;  // the path the log names
  } cases[] = {
      {"lock", false, [&] { return folders(false) && (tovra::test::WriteText(Lock(), ""), foreign(Lock())); },
       [&] { return Lock(); }},
      {"lock-fifo", false, [&] { return folders(false) && mkfifo(Lock().c_str(), 0600) == 0; }, [&] { return Lock(); }},
      {"shutdown", false, [&] { return folders(true) && mkfifo(Fifo(kShutdown).c_str(), 0600) == 0 && foreign(Fifo(kShutdown)); },
       [&] { return Fifo(kShutdown); }},
      {"reset", false, [&] { return folders(true) && mkfifo(Fifo(kReset).c_str(), 0600) == 0 && foreign(Fifo(kReset)); },
       [&] { return Fifo(kReset); }},
      {"channels", false,
       [&] { return folders(true) && mkfifo(Fifo(kChannels).c_str(), 0600) == 0 && foreign(Fifo(kChannels)); },
       [&] { return Fifo(kChannels); }},
      {"events", false, [&] { return folders(true) && foreign(Events()); }, [&] { return Events(); }},
      {"run", false, [&] { return folders(false) && foreign(Run()); }, [&] { return Run(); }},
      // The report's move in an older station's open events folder: the
      // stranger makes the shutdown event's FIFO and holds it.
      {"held", true,
       [&] {
         if (!folders(true) || chmod(Events().c_str(), 01777) != 0) return false;
         tovra::test::OpenToStrangers(home_.folder().path());
         chmod(home_.home().c_str(), 0755);
         chmod(Run().c_str(), 0755);
         std::string error;
         if (!holder.Start(AsStranger(Shell("mkfifo \"$1\" && exec 3<> \"$1\" && sleep 30", Fifo(kShutdown))), {},
                           OutputPath(), &error))
           return false;
         return WaitUntil([&] { return std::filesystem::exists(Fifo(kShutdown)); });
       },
       [&] { return Fifo(kShutdown); }},
  };
  for (const auto& c : cases) {
    if (c.stranger && !stranger_why.empty()) {
      std::cerr << c.name << " skipped: " << stranger_why << "\n";
      continue;
    }
    home_.Use(c.name);
    Configure();
    std::remove(LogPath().c_str());
    ASSERT_TRUE(c.plant()) << c.name;
    const tovra::test::ProgramRun run = tovra::test::RunProgram({"timeout", "20", StationProgram()});
    EXPECT_EQ(run.exit, kExitRefused) << c.name << ": " << run.err;
    EXPECT_TRUE(Logged("Refused to start: " + c.refused())) << c.name;
    EXPECT_FALSE(Logged("The Tovra service has started.")) << c.name;
    tovra::RegKey key;
    std::string fail;
    ASSERT_EQ(key.Open(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    EXPECT_EQ(key.QueryString("LoadFailMsg", fail), tovra::ERROR_SUCCESS) << c.name;
    EXPECT_EQ(fail.rfind("Refused to start: " + c.refused(), 0), 0u) << c.name << ": " << fail;
  }
}

}  // namespace
}  // namespace e2e
