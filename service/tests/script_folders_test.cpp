// Script folders in a temporary station: files dropped into watched folders
// are moved into Process and their script queued, with the writer, name,
// link, polling and reset cases that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/registry.h"
#include "service/script_folder_text.h"
#include "service/script_folders.h"
#include "service/script_host.h"
#include "service/script_runner.h"
#include "service/tests/script_host_fixture.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Records the runs asked for, "script|init".
class RecordingRunner final : public IScriptRunner {
 public:
  int QueryInterface(const zqID&, void**) override { return REP_E_NOINTERFACE; }
  // The runner is a member of the fixture and lives as long as that does, so references are not
  // counted and Release never deletes it.
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  int RunScriptWithVariables(const char*, ScriptVariable*) override { return 0; }
  int RunScript(const char* path, const char* init) override {
    // The folder threads add runs while the test reads them. init is appended as a string and so
    // must not be null.
    std::lock_guard lock(lock_);
    runs_.push_back(std::string(path) + "|" + init);
    return 1;
  }
  int RunScriptBlocking(const char*, const char*) override { return 0; }
  // Hands out a copy made under the lock, which the caller can compare while further runs come in.
  std::vector<std::string> Runs() {
    std::lock_guard lock(lock_);
    return runs_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> runs_;
};

// Waits for what the folder threads do; a generous limit only ends a test
// that would otherwise hang.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Names in the order readdir gives them, which is the file system's own and not sorted. Entries
// with a leading dot are left out, among them "." and "..". The folder must exist.
std::vector<std::string> DirectoryOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(dir);
  return names;
}

class ScriptFoldersTest : public test::ScriptsHome {
 protected:
  // Only names the folder. Tests that need files in it before the watching starts create it
  // themselves.
  ScriptFoldersTest() : drop_(station_.folder() / "drop") {}
  // Ends the watching while the logger, the runner and the station's folders that the threads use
  // still exist.
  void TearDown() override { folders_.reset(); }

  // The value's name is the folder, its data the script, a bar and the initialization text. Values
  // have to be written before Start, or be followed by a Reset, to take effect.
  void SetFolder(const std::string& folder, const std::string& data) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kScriptFoldersKey), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(folder, data), ERROR_SUCCESS);
  }
  void Start(FolderWatch watch = FolderWatch::Notifications) {
    folders_ = std::make_unique<ScriptFolderList>(logger_, &runner_, watch);
    ASSERT_TRUE(folders_->StartAll());
  }
  // The run for a file moved into the drop folder's Process.
  std::string RunFor(const std::string& name, const std::string& folder = "") const {
    // For x.txt in /d this gives /s/drop.tvr|$Filename = #"/d/Process/x.txt"; $Mode = 1; where the
    // first bar is the one RecordingRunner puts between its two arguments. It fits only folders
    // set up with "$Mode = 1;".
    return "/s/drop.tvr|$Filename = #\"" + (folder.empty() ? drop_ : folder) + "/Process/" + name + "\"; $Mode = 1;";
  }
  // Waits for at least this many runs and would not notice one too many, so tests compare the
  // whole list afterwards.
  bool Ran(std::size_t count) {
    return Eventually([&] { return runner_.Runs().size() >= count; });
  }
  // The levels in use here are 10 for errors, 50 for the reset and 100 for the change to polling.
  std::vector<test::LogEntry> Records(int level) {
    std::vector<test::LogEntry> found;
    for (const test::LogEntry& e : logger_.Entries())
      if (e.level == level) found.push_back(e);
    return found;
  }

  const std::string drop_;
  test::RecordingLogger logger_;
  RecordingRunner runner_;
  std::unique_ptr<ScriptFolderList> folders_;
};

TEST(ScriptFolderTextTest, DataAndRunTexts) {
  // The first bar divides the data, and later ones belong to the initialization, as in x = "|";.
  // Blanks are trimmed around the script only: the text after the bar keeps its leading space.
  struct Split {
    const char* data;
    const char* script;
    const char* init;
  } splits[] = {
      {"/s/drop.tvr | $Mode = 1;", "/s/drop.tvr", " $Mode = 1;"},
      {"  /s/drop.tvr\t", "/s/drop.tvr", ""},
      {"/s/a.tvr|x = \"|\";", "/s/a.tvr", "x = \"|\";"},
      {"|only init", "", "only init"},
      {"", "", ""},
  };
  for (const Split& c : splits) {
    SCOPED_TRACE(c.data);
    const ScriptFolderData d = SplitScriptFolderData(c.data);
    EXPECT_EQ(d.script, c.script);
    EXPECT_EQ(d.initialization, c.init);
  }
  // The path goes into a #"..." literal, where backslashes, # and single quotes stand for
  // themselves. A double quote would end the literal and let the rest of the name run as script,
  // so such a name is refused, and so are line breaks.
  struct Init {
    const char* target;
    const char* init;  // null: refused
  } inits[] = {
      {"/d/Process/x.txt", "$Filename = #\"/d/Process/x.txt\"; $Mode = 1;"},
      {"/d/Process/a\\b #c 'd'.txt", "$Filename = #\"/d/Process/a\\b #c 'd'.txt\"; $Mode = 1;"},
      {"/d/Process/a\"; System(\"rm -rf /\"); x = \"", nullptr},
      {"/d/Process/line\nbreak", nullptr},
      {"/d/Process/cr\rname", nullptr},
  };
  for (const Init& c : inits) {
    SCOPED_TRACE(c.target);
    // The leading space is what the split leaves after the bar, and it supplies the one space
    // behind the semicolon in the expected text.
    const auto text = DroppedFileInit(c.target, " $Mode = 1;");
    if (c.init) {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.init);
    } else {
      EXPECT_FALSE(text.has_value());
    }
  }
  // Line breaks and control characters become visible escapes, while the double quote stays as it
  // is.
  EXPECT_EQ(ShownName("a\r\nb\x01\"c"), "a\\r\\nb\\x01\"c");
}

TEST_F(ScriptFoldersTest, OneFileIsMovedOverAnOlderReadOnlyOneAndItsScriptQueued) {
  fs::create_directories(drop_ + "/Process");
  test::WriteText(drop_ + "/Process/x.txt", "older");
  // The file in the way is write-protected, and the newer one must replace it all the same.
  chmod((drop_ + "/Process/x.txt").c_str(), 0444);
  fs::create_directories(drop_ + "/sub");
  SetFolder(drop_ + "/", "/s/drop.tvr | $Mode = 1;");  // a trailing separator is dropped
  SetFolder(station_.folder() / "blocked", "/s/blocked.tvr");
  // A plain file stands where the folder should be, so this one cannot start. StartAll must still
  // succeed and watch the other, hence one running folder and one error record.
  test::WriteText(station_.folder() / "blocked", "a file where the folder should be");
  Start();
  test::WriteText(drop_ + "/x.txt", "new");
  ASSERT_TRUE(Ran(1));
  // The path has a single slash before Process, although the folder was registered with one at its
  // end.
  EXPECT_EQ(runner_.Runs(), std::vector<std::string>{RunFor("x.txt")});
  EXPECT_EQ(test::ReadText(drop_ + "/Process/x.txt"), "new");
  EXPECT_FALSE(fs::exists(drop_ + "/x.txt"));
  EXPECT_TRUE(fs::is_directory(drop_ + "/sub")) << "subfolders are never taken";
  EXPECT_EQ(folders_->RunningCount(), 1u);
  const auto errors = Records(10);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(errors[0].event_id, EVMSG_ERROR);
  EXPECT_EQ(errors[0].text, "Failed to start ScriptFolder: " + (station_.folder() / "blocked"));
}

TEST_F(ScriptFoldersTest, ManyFilesInOnePassInDirectoryOrder) {
  fs::create_directories(drop_);
  // X.LNK is here because the name must not matter: a regular file is taken whatever its
  // extension, and so is one with a space.
  for (const char* name : {"b.dat", "a.dat", "X.LNK", "c d.dat", "e.dat"}) test::WriteText(drop_ + "/" + name, name);
  // Read before Start, since the first pass empties the folder.
  const std::vector<std::string> order = DirectoryOrder(drop_);
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start();
  ASSERT_TRUE(Ran(order.size()));
  std::vector<std::string> expected;
  for (const std::string& name : order) expected.push_back(RunFor(name));
  EXPECT_EQ(runner_.Runs(), expected);
}

TEST_F(ScriptFoldersTest, AFileStillOpenForWritingWaitsUntilItIsClosed) {
  fs::create_directories(drop_);
  // The descriptor stays open for writing across the next two waits, which is what must hold the
  // file back.
  const int writer = open((drop_ + "/big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "first half ", 11), 11);
  // Lies in the folder from the start beside the open file, to show that one waiting file does not
  // hold up the others.
  test::WriteText(drop_ + "/small.dat", "s");
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start();
  ASSERT_TRUE(Ran(1));
  // A later file is taken by a later pass, so the pass that saw the open
  // file has ended by then.
  test::WriteText(drop_ + "/later.dat", "l");
  ASSERT_TRUE(Ran(2));
  EXPECT_EQ(runner_.Runs(), (std::vector<std::string>{RunFor("small.dat"), RunFor("later.dat")}));
  EXPECT_TRUE(fs::exists(drop_ + "/big.dat"));

  ASSERT_EQ(write(writer, "second half", 11), 11);
  // Nothing new is dropped after this, so closing the file has to be enough for it to be taken.
  close(writer);
  ASSERT_TRUE(Ran(3));
  EXPECT_EQ(runner_.Runs().back(), RunFor("big.dat"));
  // Both halves are there, so the file was not moved or copied while only the first had been
  // written.
  EXPECT_EQ(test::ReadText(drop_ + "/Process/big.dat"), "first half second half");
}

TEST_F(ScriptFoldersTest, ANameThatWouldBreakOutOfTheTextIsMovedButNotRun) {
  fs::create_directories(drop_);
  // The first name would close the string literal and add a call of its own; the other two would
  // break the line. None holds a slash, which a file name cannot contain.
  const std::vector<std::string> hostile = {"a\"; System(\"touch pwned\"); x = \"", "line\nbreak", "cr\rname"};
  for (const std::string& name : hostile) test::WriteText(drop_ + "/" + name, "h");
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start();
  // These files cause no run to wait for, so their error records show that they have been handled.
  ASSERT_TRUE(Eventually([&] { return Records(10).size() >= hostile.size(); }));
  for (const std::string& name : hostile) {
    SCOPED_TRACE(ShownName(name));
    EXPECT_TRUE(fs::exists(drop_ + "/Process/" + name));
    const auto errors = Records(10);
    // The record names the file in its escaped form between quotes, which keeps a line break in a
    // name from splitting the log entry.
    std::string quoted = ShownName(name);
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    // Exactly one record for each name: once moved, the file is not met again by a later pass.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const test::LogEntry& e) {
                              return e.type == EVENTLOG_ERROR_TYPE && e.event_id == EVMSG_ERROR &&
                                     e.text.find(quoted) != std::string::npos &&
                                     e.text.find_first_of("\r\n") == std::string::npos;
                            }),
              1);
  }
  test::WriteText(drop_ + "/fine.txt", "f");
  ASSERT_TRUE(Ran(1));
  // The list holds this run alone, which also proves that none of the three names before it was
  // ever run.
  EXPECT_EQ(runner_.Runs(), std::vector<std::string>{RunFor("fine.txt")});
}

TEST_F(ScriptFoldersTest, SymbolicLinksAreTakenAsTheLinkItself) {
  fs::create_directories(drop_);
  test::WriteText(station_.folder() / "target.txt", "t");
  fs::create_directories(station_.folder() / "target-dir");
  fs::create_symlink(station_.folder() / "target.txt", drop_ + "/file.lnk");
  // A link to a folder is taken like a file, although real subfolders are left where they are.
  fs::create_symlink(station_.folder() / "target-dir", drop_ + "/folder.lnk");
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start();
  ASSERT_TRUE(Ran(2));
  std::vector<std::string> runs = runner_.Runs();
  // The two links come in directory order, which is not known beforehand, so the runs are sorted
  // before the comparison.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{RunFor("file.lnk"), RunFor("folder.lnk")}));
  for (const char* name : {"file.lnk", "folder.lnk"}) {
    SCOPED_TRACE(name);
    // Still links after the move, so neither was followed; the targets below must be unchanged as
    // well.
    EXPECT_TRUE(fs::is_symlink(drop_ + "/Process/" + name));
  }
  EXPECT_EQ(test::ReadText(station_.folder() / "target.txt"), "t");
  EXPECT_TRUE(fs::is_directory(station_.folder() / "target-dir"));
}

TEST_F(ScriptFoldersTest, PollingModeWhenForced) {
  RegKey service = ServiceKey();
  ASSERT_EQ(service.SetDword("ScriptFolderPollingInterval", 100), ERROR_SUCCESS);  // taken as 500
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start(FolderWatch::Polling);
  // Dropped once the thread is in its polling loop.
  ASSERT_TRUE(Eventually([&] { return !Records(100).empty(); }));
  test::WriteText(drop_ + "/polled.txt", "p");
  ASSERT_TRUE(Ran(1));
  EXPECT_EQ(runner_.Runs(), std::vector<std::string>{RunFor("polled.txt")});
  const auto info = Records(100);
  // The record is written when polling begins and not repeated at each interval.
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(info[0].event_id, EVMSG_INFORMATION);
  EXPECT_EQ(info[0].text, "Failed to create notification event for ScriptFolder <" + drop_ + ">. Using polling mode.");
}

TEST_F(ScriptFoldersTest, ResetPicksUpAChangedValue) {
  const std::string second = station_.folder() / "second";
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  Start();
  {
    RegKey key;
    // The folder's path is the name of the value, so deleting the value takes the folder off the
    // list. The running list does not act on this until Reset.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kScriptFoldersKey), ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteValue(drop_), ERROR_SUCCESS);
  }
  SetFolder(second, "/s/drop.tvr | $Mode = 1;");
  folders_->Reset();
  const auto reset = Records(50);
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].text, "Resetting ScriptFolders");
  EXPECT_EQ(reset[0].type, EVENTLOG_INFORMATION_TYPE);
  // Dropped before new.txt, so a watcher left over from before the reset would have had the
  // earlier chance to take it.
  test::WriteText(drop_ + "/old.txt", "o");  // nobody watches this folder any more
  test::WriteText(second + "/new.txt", "n");
  ASSERT_TRUE(Ran(1));
  EXPECT_EQ(runner_.Runs(), std::vector<std::string>{RunFor("new.txt", second)});
  EXPECT_TRUE(fs::exists(drop_ + "/old.txt"));
}

// The run's text works in the engine: the script sees the moved file and the
// folder's own initialization.
TEST_F(ScriptFoldersTest, TheScriptRunsWithFilename) {
  // Only a logger is given, which is all this script needs.
  ScriptHost host({&logger_, nullptr, nullptr});
  ASSERT_EQ(host.CreateEngine(), 1);
  ScriptRunner runner(host);
  const std::string seen = scripts_ + "/seen.txt";
  const std::string script = scripts_ + "/drop.tvr";
  test::WriteText(script, "AppendTextToFile($Filename + \"|\" + $Mode, \"" + seen + "\");");
  SetFolder(drop_, script + " | $Mode = \"one\";");
  // A list of its own, because the fixture's is tied to the recording runner and would never run
  // the script.
  ScriptFolderList folders(logger_, &runner);
  ASSERT_TRUE(folders.StartAll());
  test::WriteText(drop_ + "/x y.txt", "x");
  ASSERT_TRUE(Eventually([&] { return fs::exists(seen); }));
  // The folders stop first, so that none of them hands a run to an engine that is already gone.
  folders.StopAll();
  host.ReleaseEngine();
  EXPECT_EQ(test::ReadText(seen), drop_ + "/Process/x y.txt|one");
}

// A name no path can have is skipped with an error record, and the folders
// listed after it are watched all the same; a long name that is a path is a
// folder like any other.
TEST_F(ScriptFoldersTest, ANameTooLongForAPathIsSkippedAndTheFoldersAfterItAreWatched) {
  const std::string home = station_.folder().path();
  // Each step adds 61 characters, so the path ends between 301 and 361. Every single name in it
  // has 60, well within what file systems allow, so the path as a whole is long but usable.
  std::string deep = home;
  while (deep.size() <= 300) deep += "/" + std::string(60, 'd');
  // The part after the slash alone has PATH_MAX characters, so with the home folder in front it
  // cannot be a path.
  const std::string too_long = home + "/" + std::string(PATH_MAX, 'x');
  const std::string after = station_.folder() / "after";
  SetFolder(drop_, "/s/drop.tvr | $Mode = 1;");
  SetFolder(deep, "/s/drop.tvr | $Mode = 1;");
  SetFolder(too_long, "/s/drop.tvr | $Mode = 1;");
  SetFolder(after, "/s/drop.tvr | $Mode = 1;");
  Start();
  // Four values were set. The one that is too long is not even kept as a folder that failed to
  // start.
  EXPECT_EQ(folders_->Size(), 3u);
  EXPECT_EQ(folders_->RunningCount(), 3u);
  const auto errors = Records(10);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(errors[0].event_id, EVMSG_ERROR);
  // Only the beginning is compared, since the rest of the name is cut off; the limit on the length
  // below checks that it is.
  EXPECT_EQ(errors[0].text.rfind("Skipped ScriptFolder with a name longer than a path may be: " + home + "/xxx", 0),
            0u)
      << errors[0].text;
  EXPECT_LT(errors[0].text.size(), home.size() + 200) << "the record shows the name's head only";

  test::WriteText(after + "/a.txt", "a");
  test::WriteText(deep + "/d.txt", "d");
  ASSERT_TRUE(Ran(2));
  std::vector<std::string> runs = runner_.Runs();
  // The files lie in different folders, whose runs may come in either order, so both lists are
  // sorted.
  std::sort(runs.begin(), runs.end());
  std::vector<std::string> want = {RunFor("a.txt", after), RunFor("d.txt", deep)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(runs, want);
}

}  // namespace
}  // namespace tovra
