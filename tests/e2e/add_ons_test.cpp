// The Add-Ons page's removal of a script add-on against TovraSrv in a
// station home of the test's: the service runs the uninstall script and the
// key goes; with the service stopped, or for a caller the service does not
// admit, the key stays and the operator is told the service cannot be
// reached.
#include "tests/e2e/station_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "confpages/model/add_ons.h"
#include "confpages/model/service_scripts.h"
#include "platform/registry.h"
#include "remote/script_client.h"
#include "test_support/run_program.h"
#include "test_support/station_home.h"
#include "test_support/text_files.h"

namespace e2e {
namespace {

using namespace tovra;

class AddOnRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteText(Script(), "AppendTextToFile($Remover + \" removed\\n\", \"" + Marker() + "\");\n");
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), ERROR_SUCCESS);
    key.SetString("LogFile", home_.home() + "/log/TovraSrv.log");
    RegKey add_on;
    ASSERT_EQ(add_on.Create(HKEY_LOCAL_MACHINE, AddOnKey()), ERROR_SUCCESS);
    add_on.SetString("DisplayName", "Feed pack");
    add_on.SetString("UninstallScript", Script());
    add_on.SetString("UninstallScriptInit", "$Remover = \"page\";");
    add_on.SetDword("DeleteAddOnKey", 1);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "station output:\n" << test::ReadText(Output());
  }

  std::string Script() const { return home_.folder() / "uninstall.tvr"; }
  std::string Marker() const { return home_.folder() / "removed.txt"; }
  std::string Output() const { return home_.folder() / "output.log"; }
  static std::string AddOnKey() { return std::string(kAddOnsKey) + "\\FeedPack"; }
  static bool KeyThere() {
    RegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, AddOnKey()) == ERROR_SUCCESS;
  }
  static AddOnInfo TheAddOn() {
    const std::vector<AddOnInfo> all = LoadAddOns();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? AddOnInfo{} : all.front();
  }
  void StartStation() {
    std::string error;
    ASSERT_TRUE(station_.Start({test::BuiltFile("TovraSrv")}, Output(), &error)) << error;
  }
  static bool WaitUntil(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holds()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  test::StationHome home_;
  Station station_;
};

TEST_F(AddOnRemovalTest, TheServiceRunsTheScriptAndTheKeyGoes) {
  StartStation();
  const AddOnInfo add_on = TheAddOn();
  ASSERT_TRUE(add_on.removable);
  const std::unique_ptr<UninstallScriptRunner> scripts = StationUninstallScripts();
  EXPECT_EQ(RemoveAddOn(add_on, *scripts), RemovalResult::Started);
  EXPECT_FALSE(KeyThere());
  EXPECT_TRUE(WaitUntil([&] { return test::ReadText(Marker()) == "page removed\n"; })) << test::ReadText(Marker());
  EXPECT_EQ(station_.Stop(), 0);
}

TEST_F(AddOnRemovalTest, WithTheServiceStoppedTheKeyStays) {
  StartStation();
  EXPECT_EQ(station_.Stop(), 0);
  const std::unique_ptr<UninstallScriptRunner> scripts = StationUninstallScripts();
  const RemovalResult result = RemoveAddOn(TheAddOn(), *scripts);
  EXPECT_EQ(result, RemovalResult::ScriptNotTaken);
  EXPECT_STREQ(RemovalMessage(result), "Cannot reach the service: the uninstall script was not run.");
  EXPECT_TRUE(KeyThere());
  EXPECT_EQ(test::ReadText(Marker()), "");
}

// A removal by a user who is neither root nor an administrator, in a child
// that drops to nobody: the service refuses it, and the page says what it
// says when the service is not there. The record is read before, since a
// forked child cannot use the registry store its parent had open.
TEST_F(AddOnRemovalTest, AnUnprivilegedCallerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  StartStation();
  const AddOnInfo add_on = TheAddOn();
  // The socket is open to all; the folders on the way must be too.
  for (const std::string& folder : {home_.folder().path(), home_.home(), home_.home() + "/run"}) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << folder;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t nobody[] = {65534};
    if (setgroups(1, nobody) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The service itself refuses: the socket was reached.
    if (RunScriptInService(add_on.uninstall_script, add_on.script_init) != RemoteStatus::Refused) _exit(3);
    const std::unique_ptr<UninstallScriptRunner> scripts = StationUninstallScripts();
    const RemovalResult result = RemoveAddOn(add_on, *scripts);
    const bool told = std::string(RemovalMessage(result)) == "Cannot reach the service: the uninstall script was not run.";
    _exit(result == RemovalResult::ScriptNotTaken && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(KeyThere());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::ReadText(Marker()), "");
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
}  // namespace e2e
