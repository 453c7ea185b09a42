// The control panel's Script Folders page against the running station: a
// folder added and applied is watched at once, with the script and the
// initialization text the dialog took; once the page has deleted it and
// applied, a file dropped there stays where it is.
#include "tests/e2e/e2e_station.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "test_support/run_program.h"
#include "test_support/text_files.h"

namespace {

using namespace e2e;

// Drives the control panel as a separate program, once to add a folder and once to delete it,
// while one station keeps running. Each step is checked in order: the registry value the panel
// wrote or removed, the reset in the station's log, then what becomes of a file dropped into the
// folder. The wait for the reset has to come before the drop, or the station might still be
// working with the earlier folder list.
class ScriptFoldersPanel : public StationTest {
 protected:
  std::string LogPath() const { return Folder() + "/TovraSrv.log"; }
  // Counts the resets instead of looking for one, because the first stays in the log: after the
  // second Apply a plain search would succeed at once, while the count must go from 1 to 2.
  std::size_t Resets() const {
    const std::string log = tovra::test::ReadText(LogPath());
    std::size_t n = 0;
    // Stepping one past the start of a match keeps find from returning the same place forever.
    for (std::size_t at = 0; (at = log.find("Resetting ScriptFolders", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // Runs the control panel over Cordane.so with these script lines.
  void Panel(const std::string& name, const std::string& lines) {
    const std::string script = Folder() + "/" + name + ".txt";
    tovra::test::WriteText(script, lines);
    // Qt's offscreen platform lets the panel run on a machine without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const tovra::test::ProgramRun run = tovra::test::RunBuilt(
        "tovra-cpl", {"--module", tovra::test::BuiltFile("Cordane.so"), "--script", script}, {.cwd = Folder()});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
  }
};

TEST_F(ScriptFoldersPanel, AnAppliedFolderRunsItsScriptUntilItIsDeleted) {
  const std::string drop = Folder() + "/drop";
  const std::string script = Folder() + "/mark.tvr";
  const std::string marker = Folder() + "/marked.txt";
  std::filesystem::create_directories(drop);
  tovra::test::WriteText(script, "AppendTextToFile($Filename + \"|\" + $Tag + \"\\n\", \"" + marker + "\");\n");
  {
    tovra::RegKey key;
    ASSERT_EQ(key.Create(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\TovraSrv"), tovra::ERROR_SUCCESS);
    // Written before the start, so that the station logs from the beginning to the file Resets
    // reads.
    key.SetString("LogFile", LogPath());
    key.SetDword("LoggingLevel", 100);
  }
  StartStation();

  Panel("add", "tab 1\n"
               "click Add\n"
               "focus folder\n"
               "type \"" + drop + "\"\n"
               "focus script\n"
               "type \"" + script + "\"\n"
               "focus initialization\n"
               "type \"  $Tag = \\\"paged\\\";\"\n"
               "click ok\n"
               "click Apply\n");
  {
    tovra::RegKey key;
    std::string stored;
    ASSERT_EQ(key.Open(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ScriptFolders"), tovra::ERROR_SUCCESS);
    ASSERT_EQ(key.QueryString(drop, stored), tovra::ERROR_SUCCESS);
    // The value is named by the folder and holds the script, " | " and the initialization text.
    // The two spaces typed before $Tag are gone.
    EXPECT_EQ(stored, script + " | $Tag = \"paged\";");
  }
  ASSERT_TRUE(WaitUntil([&] { return Resets() == 1; })) << tovra::test::ReadText(LogPath());
  tovra::test::WriteText(drop + "/first.txt", "one");
  // The script sees the file under the folder's Process subfolder, not where it was dropped, and
  // "paged" shows that the initialization text ran with it.
  EXPECT_TRUE(WaitUntil([&] {
    return tovra::test::ReadText(marker).find(drop + "/Process/first.txt|paged\n") != std::string::npos;
  })) << tovra::test::ReadText(LogPath());

  // Space selects the list's current row, its only one.
  Panel("delete", "tab 1\n"
                  "focus list\n"
                  "key Space\n"
                  "key Delete\n"
                  "click Apply\n");
  ASSERT_TRUE(WaitUntil([&] { return Resets() == 2; })) << tovra::test::ReadText(LogPath());
  tovra::RegKey key;
  std::string gone;
  ASSERT_EQ(key.Open(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\ScriptFolders"), tovra::ERROR_SUCCESS);
  // Deleting removes the value itself; an empty one left behind would fail here.
  EXPECT_EQ(key.QueryString(drop, gone), tovra::ERROR_FILE_NOT_FOUND);
  tovra::test::WriteText(drop + "/second.txt", "two");
  // That nothing happens can't be waited for as an event, so the station gets two seconds in which
  // it could have taken the file. Then both signs are checked: the file hasn't moved, and the
  // script left no mark of it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(std::filesystem::exists(drop + "/second.txt")) << "the folder is no longer watched";
  EXPECT_EQ(tovra::test::ReadText(marker).find("second.txt"), std::string::npos);
  EXPECT_EQ(station_.Stop(), 0);
}

}  // namespace
