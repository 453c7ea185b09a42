/*
 * Gives ServiceModule command lines and checks what they leave behind: the unit file and request
 * log of a FolderServiceManager, and the registration values under the classes root. Main takes
 * the line and answers with the exit code. The manager works in a folder of the test's station, so
 * installing, starting and stopping show up as files there. Where a test needs a known start, it
 * first calls UnregisterServer and sets up the state it wants by hand.
 */
#include "service/service_module.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/registry.h"
#include "service/tests/service_home.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

// The service as its unit file shows it: no file, installed without autostart, or installed with
// it.
enum class Unit { None, Demand, Auto };

class ServiceModuleTest : public test::ServiceHome {
 protected:
  // station_ belongs to the base class, so it exists by the time its folder is used here.
  ServiceModuleTest() : manager_(station_.folder() / "services") {}

  std::string ServicesFile(const std::string& name) { return station_.folder() / ("services/" + name); }
  // One string for each finished line of the log, in the order of the requests. Text after the
  // last newline is dropped, and a missing log gives an empty list.
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::string text = test::ReadText(ServicesFile("requests.log"));
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  Unit Installed() {
    const std::string text = test::ReadText(ServicesFile("Tovra.service"));
    if (text.empty()) return Unit::None;
    // The newline is part of the search, so a longer value that merely begins with auto does not
    // match.
    return text.find("start=auto\n") != std::string::npos ? Unit::Auto : Unit::Demand;
  }
  // True only when the key opens, the value exists and it names this service. It tells a
  // registration as a service from one as a plain program: -Service leaves it set, -RegServer does
  // not.
  static bool LocalService() {
    RegKey key;
    std::string name;
    return key.Open(HKEY_CLASSES_ROOT, "AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}") == ERROR_SUCCESS &&
           key.QueryString("LocalService", name) == ERROR_SUCCESS && name == "Tovra";
  }
  // A missing key and a missing value both give "(none)", which stays distinct from a value that
  // is empty. An empty name asks for the default value of the key.
  static std::string ClassesValue(const std::string& path, const std::string& name) {
    RegKey key;
    std::string value;
    if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS || key.QueryString(name, value) != ERROR_SUCCESS)
      return "(none)";
    return value;
  }

  FolderServiceManager manager_;
  // Shared by the tests of this class, while each test gets a manager of its own.
  static ServiceComponents components_;
};

ServiceComponents ServiceModuleTest::components_;

// A starting state, the command line, then the exit code, the exact requests in order and the
// state expected afterwards.
struct WordCase {
  const char* name;
  Unit before;
  bool registered_before;  // LocalService set
  const char* line;
  int exit;
  std::vector<std::string> requests;
  Unit after;
  bool registered_after;
};

// Words work after a dash or a slash and in any case. Installing over an existing service first
// stops and uninstalls it, so that row expects three requests. -stop answers 1 whether or not
// there is a service, and -autostart asks for nothing when none is installed.
const WordCase kWordCases[] = {
    {"service with autostart", Unit::None, false, "-service -autostart", 0, {"install Tovra auto"}, Unit::Auto, true},
    {"service after a slash", Unit::None, false, "/Service", 0, {"install Tovra demand"}, Unit::Demand, true},
    {"service again replaces it", Unit::Demand, true, "-Service -AUTOSTART", 0,
     {"stop Tovra", "uninstall Tovra", "install Tovra auto"}, Unit::Auto, true},
    {"regserver removes the service", Unit::Demand, true, "-RegServer", 0, {"stop Tovra", "uninstall Tovra"},
     Unit::None, false},
    {"autostart alone changes the start type", Unit::Demand, true, "-autostart", 0, {"autostart Tovra"}, Unit::Auto,
     true},
    {"autostart with no service", Unit::None, false, "-autostart", 0, {}, Unit::None, false},
    {"stop after another word", Unit::Demand, true, "-other -stop", 1, {"stop Tovra"}, Unit::Demand, true},
    {"stop with nothing running", Unit::None, false, "-stop", 1, {}, Unit::None, false},
    {"start a registered service", Unit::Demand, true, "/START", 0, {"start Tovra"}, Unit::Demand, true},
    {"unregserver", Unit::Auto, true, "-UnregServer", 0, {"stop Tovra", "uninstall Tovra"}, Unit::None, false},
};

TEST_F(ServiceModuleTest, CommandWordsReachTheServiceManager) {
  for (const WordCase& c : kWordCases) {
    ServiceModule module(manager_, components_);
    // The manager's folder and the registry carry over from row to row, so the unit and the
    // registration of the previous row are removed first.
    module.UnregisterServer();
    // Installed through the manager directly, so the starting state does not depend on the
    // -Service word under test.
    if (c.before != Unit::None) manager_.Install({"Tovra", "", "/bin/true", {}, {}}, c.before == Unit::Auto);
    if (c.registered_before) {
      RegKey key;
      ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}"), ERROR_SUCCESS);
      key.SetString("LocalService", "Tovra");
    }
    // The setup above goes through the same manager and may have logged requests. Removing the log
    // here leaves only those made by Main, such as the single "autostart Tovra" of the fifth row.
    std::remove(ServicesFile("requests.log").c_str());
    EXPECT_EQ(module.Main(c.line), c.exit) << c.name;
    EXPECT_EQ(Requests(), c.requests) << c.name;
    EXPECT_EQ(Installed(), c.after) << c.name;
    EXPECT_EQ(LocalService(), c.registered_after) << c.name;
  }
}

TEST_F(ServiceModuleTest, InstalledServiceRunsThisProgramInThisStation) {
  ServiceModule module(manager_, components_);
  ASSERT_EQ(module.Main("-Service"), 0);
  const std::string unit = test::ReadText(ServicesFile("Tovra.service"));
  // The newline closes the comparison, so a longer path that begins with this program's path would
  // fail.
  EXPECT_NE(unit.find("program=" + OwnProgramPath() + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("env=TOVRA_HOME=" + home() + "\n"), std::string::npos) << unit;
  // The registration also keeps the word that the program is to be started with as a service.
  EXPECT_EQ(ClassesValue("AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}", "ServiceParameters"), "-Service");
}

TEST_F(ServiceModuleTest, RegistrationValuesWrittenAndRemoved) {
  struct Value {
    const char* key;
    const char* name;
    std::string text;
  };
  // Both classes must name the running test program as their server.
  const std::string self = OwnProgramPath();
  // The rows follow the links both ways: from a program name to its class identifier, and from the
  // class back to its program name, server path and AppID.
  const Value values[] = {
      {"AppID\\{1B342C02-D725-11D2-AAA7-7A3D90E4C218}", "", "Tovra"},
      {"AppID\\TovraSrv.EXE", "AppID", "{1B342C02-D725-11D2-AAA7-7A3D90E4C218}"},
      {"TovraScript.TovraScript\\CurVer", "", "TovraScript.TovraScript.1"},
      {"TovraScript.TovraScript.1\\CLSID", "", "{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}"},
      {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\LocalServer32", "", self},
      {"CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}", "AppID", "{1B342C02-D725-11D2-AAA7-7A3D90E4C218}"},
      {"TovraScriptService.TovraScript2\\CLSID", "", "{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}"},
      {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}\\ProgID", "", "TovraScriptService.TovraScript2.1"},
      {"CLSID\\{65C67AD2-848C-11D3-B4BA-2C58E9F7A164}\\LocalServer32", "", self},
  };
  ServiceModule module(manager_, components_);
  // What an older registration left under a class key goes.
  RegKey stale;
  // Planted under one of the class keys that -RegServer writes, so finding it gone shows that old
  // subkeys are cleared and not just written over.
  ASSERT_EQ(stale.Create(HKEY_CLASSES_ROOT, "CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\InprocServer32"),
            ERROR_SUCCESS);
  ASSERT_EQ(module.Main("-RegServer"), 0);
  for (const Value& v : values) EXPECT_EQ(ClassesValue(v.key, v.name), v.text) << v.key;
  RegKey key;
  EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\InprocServer32"),
            ERROR_FILE_NOT_FOUND);
  // No value of this key is checked; that it opens is the whole test.
  EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "CLSID\\{1B342C0F-D725-11D2-AAA7-7A3D90E4C218}\\Programmable"),
            ERROR_SUCCESS);
  EXPECT_FALSE(LocalService());

  ASSERT_EQ(module.Main("-UnregServer"), 0);
  // The same table serves again: each value that was just found must now be missing.
  for (const Value& v : values) EXPECT_EQ(ClassesValue(v.key, v.name), "(none)") << v.key;
  // The parent key holds entries of other programs as well, so only the entries below it may go.
  EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "AppID"), ERROR_SUCCESS);  // kept
}

// The registration words say on stdout what they did, the running service
// they stopped first included.
TEST_F(ServiceModuleTest, RegistrationWordsSayWhatTheyDid) {
  ServiceModule module(manager_, components_);
  module.UnregisterServer();
  // Returns what one command line printed and ignores its exit code.
  const auto said = [&](const char* line) {
    ::testing::internal::CaptureStdout();
    module.Main(line);
    return ::testing::internal::GetCapturedStdout();
  };
  std::string out = said("-Service -autostart");
  EXPECT_NE(out.find("Tovra: Installed the service \"Tovra\" for the station home " + home() + "; it starts at boot."),
            std::string::npos)
      << out;
  // Nothing was installed before, so there was no running service to report as stopped.
  EXPECT_EQ(out.find("Stopped"), std::string::npos) << out;
  // Installing does not start the service. It is started here so that the next word has something
  // to stop.
  ASSERT_TRUE(manager_.Start("Tovra"));  // it runs now
  out = said("-RegServer");
  EXPECT_NE(out.find("Tovra: Stopped the running service first.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tovra: Removed the installed service \"Tovra\".\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tovra: Registered the script classes of " + OwnProgramPath() + ".\n"), std::string::npos) << out;
  out = said("-UnregServer");
  // Compared whole: -RegServer has already removed the service, so this word may speak of the
  // classes only.
  EXPECT_EQ(out, "Tovra: Removed the registration of the script classes.\n");
}

TEST_F(ServiceModuleTest, StartWhileAnInstanceRunsDoesNothing) {
  ServiceModule module(manager_, components_);
  ASSERT_EQ(module.Main("-Service"), 0);
  // Drops the install request, so that an empty log below means that -start asked for nothing.
  std::remove(ServicesFile("requests.log").c_str());
  {
    // Stands in for a running instance until the end of the block. The module is refused although
    // the holder is in the same process, so the mutex belongs to its holder object and not to the
    // process.
    const std::unique_ptr<NamedMutex> held = NamedMutex::CreateOwned("Global\\TovraSrvSingleInstanceMutex");
    ASSERT_TRUE(held);
    EXPECT_FALSE(module.AcquireInstanceMutex());
    // An instance that already runs is no error: the exit code is 0 and no start request is made.
    EXPECT_EQ(module.Main("-start"), 0);
    EXPECT_TRUE(Requests().empty());
  }
  // The holder went away with the block, so the name can be taken now.
  EXPECT_TRUE(module.AcquireInstanceMutex());
  module.ReleaseInstanceMutex();
}

}  // namespace
}  // namespace tovra
