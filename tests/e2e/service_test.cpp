// TovraSrv as a plain process in a station home of the test's: its start-up
// and shut-down steps in the log, a start-up script, a control message to a
// script handler, script folders and their reset, the stop by "-stop", by
// SIGTERM and through the notify socket, one instance only (a second one
// says so), a start by "-start", and registered modules that cannot be
// loaded named at start-up.
#include "tests/e2e/station_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/home.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
#include "test_support/text_files.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class ServiceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace tovra;
    const std::string home = home_.home();
    // The dispatcher is enabled after the initialisation scripts and before
    // the start-up folder runs; so is the scheduler.
    const std::string message = "ProcessControlMessage([\"Type\" => 3, \"Message\" => \"hello\"])";
    test::WriteText(home + "/scripts/init.tvr", "LogNormal(\"init script ran\");\n"
                                                "LogNormal(\"before the dispatcher: \" + " + message + ");\n");
    test::WriteText(home + "/startup/first.tvr",
                    "if (ScheduleScript(\"later.tvr\", \"\", \"23:59\") == 1) LogNormal(\"start-up script ran\");\n"
                    "else LogNormal(\"start-up script found no scheduler\");\n"
                    "if (" + message + " != \"\") LogNormal(\"control message refused\");\n");
    test::WriteText(home + "/scripts/handler.tvr", "LogNormal(\"handler got \" + $Message);\n");
    test::WriteText(DroppedScript(), "AppendTextToFile($Filename + \"|\", \"" + MarkerPath() + "\");\n");
    // A folder that cannot be made, under a file.
    test::WriteText(home + "/blocked", "a file where a folder should be");
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    key.SetString("LogFile", LogPath());
    key.SetDword("LoggingLevel", 100);
    key.SetString("InitializationScript", home + "/scripts/init.tvr");
    key.SetString("ScriptStartupFolder", home + "/startup");
    RegKey service;
    ASSERT_EQ(service.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\SystemServices\\Absent"), ERROR_SUCCESS);
    service.SetString("CID", "{0BADC0DE-0000-0000-0000-000000000001}");
    RegKey handlers;
    ASSERT_EQ(handlers.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\CtrlMsgHandlers"), ERROR_SUCCESS);
    handlers.SetString("3", home + "/scripts/handler.tvr");
    AddScriptFolder(DropPath());
    AddScriptFolder(BlockedFolder());
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "station log:\n" << tovra::test::ReadText(LogPath()) << "\noutput:\n"
                                << tovra::test::ReadText(OutputPath());
  }

  std::string LogPath() const { return home_.home() + "/log/TovraSrv.log"; }
  std::string DropPath() const { return home_.home() + "/drop"; }
  std::string BlockedFolder() const { return home_.home() + "/blocked/drop"; }
  std::string DroppedScript() const { return home_.home() + "/scripts/dropped.tvr"; }
  std::string MarkerPath() const { return home_.home() + "/dropped.txt"; }
  void AddScriptFolder(const std::string& folder) const {
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ScriptFolders"), tovra::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(folder, DroppedScript()), tovra::ERROR_SUCCESS);
  }
  std::string OutputPath() const { return home_.folder() / "output.log"; }
  static std::string Program() { return tovra::test::BuiltFile("TovraSrv"); }
  void StartStation() {
    std::string error;
    ASSERT_TRUE(station_.Start({Program()}, OutputPath(), &error)) << error;
  }

  // The messages of the log file in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const std::string text = tovra::test::ReadText(LogPath());
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line.size() > 26 ? line.substr(26) : line);  // after "Www Mmm dd hh:mm:ss yyyy: "
    }
    return out;
  }
  bool Logged(const std::string& message) const {
    const std::vector<std::string> m = Messages();
    return std::find(m.begin(), m.end(), message) != m.end();
  }
  bool WaitUntil(const std::function<bool()>& holds) const {
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      if (holds()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return holds();
  }
  // Whether these messages stand in the log in this order (others between).
  ::testing::AssertionResult InOrder(const std::vector<std::string>& expected) const {
    const std::vector<std::string> m = Messages();
    auto at = m.begin();
    for (const std::string& e : expected) {
      at = std::find(at, m.end(), e);
      if (at == m.end()) return ::testing::AssertionFailure() << "not in order: " << e;
      ++at;
    }
    return ::testing::AssertionSuccess();
  }
  std::vector<std::string> StartUpSteps() const {
    return {"init script ran",
            "before the dispatcher: Unable to process control message.",
            "Failed to create System Service: Absent",
            "Failed to create QPM: no module is registered for it (register Qpm.so with zqreg); the station "
            "receives nothing.",
            "Failed to start ScriptFolder: " + BlockedFolder(),
            "The Tovra service has started.",
            "start-up script ran"};
  }
  static bool Running() { return tovra::NamedMutexExists("TovraSrvSingleInstanceMutex"); }

  tovra::test::StationHome home_;
  Station station_;
};

const std::vector<std::string> kShutDown = {"WatcherThread stopping", "The Tovra service has stopped."};

TEST_F(ServiceRunTest, StartUpStepsThenStopCommand) {
  StartStation();
  ASSERT_TRUE(WaitUntil([&] { return Logged("start-up script ran"); }));
  EXPECT_TRUE(InOrder(StartUpSteps()));
  EXPECT_TRUE(Logged("WatcherThread starting"));
  EXPECT_TRUE(Running());

  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-stop"}).exit, 1);
  EXPECT_EQ(station_.Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_TRUE(InOrder(kShutDown));
  EXPECT_TRUE(station_.Notified("STOPPING=1"));
  EXPECT_FALSE(Running());
  // A start that got this far leaves no failure behind.
  tovra::RegKey key;
  std::string fail = "unset";
  ASSERT_EQ(key.Open(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
  EXPECT_EQ(key.QueryString("LoadFailMsg", fail), tovra::ERROR_SUCCESS);
  EXPECT_EQ(fail, "");
}

TEST_F(ServiceRunTest, ControlMessagesAndDroppedFilesReachTheirScripts) {
  StartStation();
  ASSERT_TRUE(WaitUntil([&] { return Logged("handler got hello"); }));
  EXPECT_TRUE(InOrder({"The Tovra service has started.", "handler got hello"}));
  EXPECT_FALSE(Logged("control message refused"));

  const auto marked = [&](const std::string& file) {
    return tovra::test::ReadText(MarkerPath()).find(file + "|") != std::string::npos;
  };
  tovra::test::WriteText(DropPath() + "/first.txt", "one");
  EXPECT_TRUE(WaitUntil([&] { return marked(DropPath() + "/Process/first.txt"); }));

  // A folder configured later runs after the reset, and the reset runs once.
  const std::string later = home_.home() + "/later";
  AddScriptFolder(later);
  ASSERT_TRUE(tovra::SetNamedEvent("ZQ_EVENT_ResetScriptFolders"));
  ASSERT_TRUE(WaitUntil([&] { return Logged("Resetting ScriptFolders"); }));
  tovra::test::WriteText(later + "/second.txt", "two");
  EXPECT_TRUE(WaitUntil([&] { return marked(later + "/Process/second.txt"); }));
  tovra::test::WriteText(DropPath() + "/third.txt", "three");
  EXPECT_TRUE(WaitUntil([&] { return marked(DropPath() + "/Process/third.txt"); }));
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Resetting ScriptFolders"), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), "handler got hello"), 1);

  EXPECT_EQ(station_.Stop(), 0);
  EXPECT_TRUE(InOrder(kShutDown));
}

TEST_F(ServiceRunTest, SignalsStopItCleanly) {
  // SIGHUP too: a closed terminal or a log rotation stops the station as
  // SIGTERM does, never as a crash would.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::remove(LogPath().c_str());
    StartStation();
    ASSERT_TRUE(WaitUntil([&] { return Logged("start-up script ran"); })) << signal;
    station_.Signal(signal);
    EXPECT_EQ(station_.Wait(), 0) << signal;
    EXPECT_TRUE(station_.Notified("STOPPING=1")) << signal;
    EXPECT_TRUE(InOrder(kShutDown)) << signal;
    EXPECT_FALSE(Running()) << signal;
    EXPECT_FALSE(tovra::SetNamedEvent("ZQ_EVENT_ShutdownService")) << signal;  // gone with it
  }
}

TEST_F(ServiceRunTest, SecondInstanceEndsAtOnce) {
  StartStation();
  // The handler's script is queued by the start-up script and logs last.
  ASSERT_TRUE(WaitUntil([&] { return Logged("start-up script ran") && Logged("handler got hello"); }));
  std::vector<std::string> before = Messages();
  const tovra::test::ProgramRun second = tovra::test::RunProgram({"timeout", "10", Program()});
  EXPECT_EQ(second.exit, 0) << second.err;
  // It says why it ends, and started nothing.
  before.push_back("The Tovra service runs already (" + home_.home() +
                   "/run/TovraSrvSingleInstanceMutex.lock is held by another process); this instance ends.");
  EXPECT_EQ(Messages(), before);
  EXPECT_TRUE(Running());
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(ServiceRunTest, StartCommandRunsItDetached) {
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-start"}).exit, 0);
  ASSERT_TRUE(WaitUntil([&] { return Logged("start-up script ran"); }));
  EXPECT_TRUE(Running());
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"/start"}).exit, 0);  // one runs already
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-stop"}).exit, 1);
  EXPECT_TRUE(WaitUntil([&] { return !Running(); }));
  EXPECT_TRUE(InOrder(kShutDown));
  std::vector<std::string> m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "The Tovra service has started."), 1);
}

TEST_F(ServiceRunTest, RegisteredModulesThatCannotBeLoadedAreLoggedAtStartUp) {
  namespace fs = std::filesystem;
  // Modules registered where they were, then gone or spoilt; Receiver as it
  // is built.
  const std::string gone = home_.folder() / "gone/Velarin.so";
  const std::string spoilt = home_.folder() / "spoilt/Marvold.so";
  struct Case {
    std::string path;
    const char* reason;  // a part of the loader's text; null: it loads
  } cases[] = {
      {gone, "No such file or directory"},
      {spoilt, "Marvold.so"},
      {tovra::test::BuiltFile("Receiver.so"), nullptr},
  };
  for (const std::string& module : {gone, spoilt}) {
    const fs::path folder = fs::path(module).parent_path();
    fs::create_directories(folder);
    fs::copy_file(tovra::test::BuiltFile(fs::path(module).filename().string()), module);
    // What it links is found beside it.
    for (const char* library : {"libZQRep.so", "libtovra-platform-events.so"})
      fs::copy_file(tovra::test::BuiltFile(library), folder / library);
  }
  for (const Case& c : cases) {
    const tovra::test::ProgramRun r = tovra::test::RunBuilt("zqreg", {c.path});
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  fs::remove(gone);
  tovra::test::WriteText(spoilt, "not a module any more");

  StartStation();
  ASSERT_TRUE(WaitUntil([&] { return Logged("start-up script ran"); }));
  EXPECT_EQ(station_.Stop(), 0);
  const std::vector<std::string> m = Messages();
  const auto started = std::find(m.begin(), m.end(), "The Tovra service has started.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string head = "The module " + c.path + " cannot be loaded: ";
    const auto line = std::find_if(m.begin(), m.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    if (!c.reason) {
      EXPECT_EQ(line, m.end()) << *line;
      continue;
    }
    ASSERT_NE(line, m.end());
    EXPECT_NE(line->find(c.reason, head.size()), std::string::npos) << *line;
    EXPECT_LT(line - m.begin(), started - m.begin()) << "not at start-up";
  }
}

// The help words print the words and change nothing: in an empty home no
// folder is made.
TEST_F(ServiceRunTest, HelpWordsTouchNothing) {
  namespace fs = std::filesystem;
  const fs::path empty = home_.folder() / "empty";
  for (const char* word : {"--help", "-h", "-?", "/help", "/?"}) {
    fs::create_directories(empty);
    const tovra::test::ProgramRun r = tovra::test::RunBuilt(
        "TovraSrv", {word}, {.env = {{"TOVRA_HOME", empty.string()}, {"TOVRA_RUN", (empty / "run").string()}}});
    EXPECT_EQ(r.exit, 0) << word << r.err;
    EXPECT_EQ(r.out.rfind("usage: TovraSrv [-WORD]\n", 0), 0u) << word << r.out;
    EXPECT_NE(r.out.find("-Service"), std::string::npos) << word;
    EXPECT_EQ(r.err, "") << word;
    EXPECT_TRUE(fs::is_empty(empty)) << word;
  }
}

// A machine registry that is there but cannot be read refuses the start,
// naming the file, on stderr (the log file's name is in that registry); a
// start-up refusal is on stderr as well.
TEST_F(ServiceRunTest, AnUnreadableRegistryOrARefusalIsNamedOnStderr) {
  namespace fs = std::filesystem;
  const std::string store = tovra::MachineRegistryPath();
  const std::string whole = tovra::test::ReadText(store);
  ASSERT_GT(whole.size(), 4096u);
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"random bytes", [&] { tovra::test::WriteText(store, std::string(8192, '\x5a')); }},
      {"cut short", [&] { tovra::test::WriteText(store, whole.substr(0, whole.size() / 2)); }},
      {"a folder", [&] {
         fs::remove(store);
         fs::create_directory(store);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store);
    c.spoil();
    const tovra::test::ProgramRun r = tovra::test::RunProgram({"timeout", "20", Program()});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Refused to start: the machine registry cannot be read ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(store), std::string::npos) << r.err;
    EXPECT_FALSE(Running());
  }
  fs::remove_all(store);
  tovra::test::WriteText(store, whole);

  // The run folder a regular file: refused, and said where the operator looks.
  fs::remove_all(home_.home() + "/run");
  tovra::test::WriteText(home_.home() + "/run", "not a folder");
  const tovra::test::ProgramRun r =
      tovra::test::RunProgram({"timeout", "20", Program()}, {.env = {{"TOVRA_RUN", home_.home() + "/run"}}});
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("Tovra: Refused to start: ", 0), 0u) << r.err;
}

// Where systemd does not run, "-Service" says so and writes nothing.
TEST_F(ServiceRunTest, ServiceWordWithoutSystemdChangesNothing) {
  namespace fs = std::filesystem;
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  if (fs::exists("/etc/systemd/system/Tovra.service")) GTEST_SKIP() << "a unit of the machine's is there";
  const tovra::test::ProgramRun r = tovra::test::RunBuilt("TovraSrv", {"-Service"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("Couldn't install the service: systemd does not run on this machine"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists("/etc/systemd/system/Tovra.service"));
  tovra::RegKey key;
  std::string name;
  EXPECT_FALSE(key.Open(tovra::HKEY_CLASSES_ROOT, "AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}") ==
                   tovra::ERROR_SUCCESS &&
               key.QueryString("LocalService", name) == tovra::ERROR_SUCCESS);
}

TEST_F(ServiceRunTest, StopWithNothingRunning) {
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(tovra::test::RunBuilt("TovraSrv", {"-stop"}).exit, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

}  // namespace
}  // namespace e2e
