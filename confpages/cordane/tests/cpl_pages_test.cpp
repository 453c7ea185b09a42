/*
 * Drives the built control panel program through a script, compares the page dumps it writes with
 * stored ones, then checks what the run did to the add-on keys in the registry. Three add-ons are
 * set up first: one with an uninstall command, one with a name alone and one with an uninstall
 * script. The setup key and the support text are also in place before the program starts. The
 * uninstall command runs as a process of its own, so its result is polled for last.
 */
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "confpages/framework/tests/page_home.h"
#include "confpages/model/add_ons.h"
#include "confpages/model/tech_support.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace {

using namespace tovra;

// Runs tovra-cpl offscreen over Cordane.so with the script of
// tests/scripts/cpl_pages, in a home where no station runs. The dumps must match exactly; they and the grabs
// stay in the build folder's cordane-cpl-out for a look.
class CordaneInThePanel : public test::PageHome {};

TEST_F(CordaneInThePanel, DumpsMatch) {
  const std::string marker = dir_ / "uninstalled";
  {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\ArchiveTools"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("DisplayName", "Archive tools"), ERROR_SUCCESS);
    // The quotes keep paths with blanks whole. The finished command is the quoted probe, lines,
    // the quoted marker and --all, and the marker is expected to hold --all and a line break
    // afterwards.
    std::string command(1, '"');
    command += test::BuiltFile("tovra-platform-probe");
    command += "\" lines \"" + marker + "\" --all";
    ASSERT_EQ(key.SetString("UninstallString", command), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("DeleteAddOnKey", 1), ERROR_SUCCESS);
    RegKey viewer;
    ASSERT_EQ(viewer.Create(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\BundledViewer"), ERROR_SUCCESS);
    ASSERT_EQ(viewer.SetString("DisplayName", "Bundled viewer"), ERROR_SUCCESS);
    RegKey pack;
    ASSERT_EQ(pack.Create(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\ChannelPack"), ERROR_SUCCESS);
    ASSERT_EQ(pack.SetString("DisplayName", "Channel pack"), ERROR_SUCCESS);
    ASSERT_EQ(pack.SetString("UninstallScript", dir_ / "remove-pack.tvr"), ERROR_SUCCESS);
    ASSERT_EQ(pack.SetDword("DeleteAddOnKey", 1), ERROR_SUCCESS);
    RegKey setup;
    ASSERT_EQ(setup.Create(HKEY_LOCAL_MACHINE, kSetupKey), ERROR_SUCCESS);
    ASSERT_EQ(setup.SetString(kInstallBaseValue, dir_ / "install"), ERROR_SUCCESS);
  }
  std::filesystem::create_directories(dir_ / "install/dat");
  test::WriteText(dir_ / "install/dat/TechSupport.txt", "Tovra station support\r\nCall the desk.\n");

  const std::string cases = std::string(std::getenv("TOVRA_SOURCE_DIR")) + "/confpages/cordane/tests/scripts/cpl_pages/";
  const std::filesystem::path out = std::filesystem::absolute("cordane-cpl-out");
  // Dumps of an earlier run must go, or a dump the program failed to write would be compared from
  // the old run.
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const test::ProgramRun run = test::RunBuilt(
      "tovra-cpl", {"--module", test::BuiltFile("Cordane.so"), "--script", cases + "script.txt"}, {.cwd = out.string()});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  // EXPECT rather than ASSERT, so that one run reports each dump that differs.
  for (const char* dump : {"start.json", "selected.json", "unremovable.json", "removed.json", "reloaded.json",
                           "refused.json", "support.json"}) {
    EXPECT_EQ(test::ReadText((out / dump).string()), test::ReadText(cases + dump))
        << dump << " differs; the new one is in " << out.string();
  }

  RegKey gone;
  EXPECT_NE(gone.Open(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\ArchiveTools"), ERROR_SUCCESS);
  RegKey kept;
  // ChannelPack has DeleteAddOnKey set just as ArchiveTools has, yet its key must outlast the run.
  EXPECT_EQ(kept.Open(HKEY_LOCAL_MACHINE, std::string(kAddOnsKey) + "\\ChannelPack"), ERROR_SUCCESS);
  // The uninstaller was not waited for: it may still be writing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (test::ReadText(marker) != "--all\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(test::ReadText(marker), "--all\n");
}

}  // namespace
