/*
 * Calls the script file functions by name through Call, then checks both the answer and what is
 * left on disk. Script paths go in with backslashes or slashes, while the disk is checked through
 * the slash form. Failure is reported by value, such as 0, -1, an empty text or no value at all,
 * so many refusals are followed by a check that the files stayed as they were. The lock and FIFO
 * copy tests run their calls beside a Watchdog, which frees a stuck call after a time limit, and
 * LockHolder supplies the competing lock from a second process.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file_info.h"
#include "platform/files.h"
#include "script/builtins/tests/system_builtin_call.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace tovra {
namespace {

using test::AsInt;
using test::AsString;
using test::AsStrings;
using test::Call;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// Gives the separator form that scripts may pass: "a/b" becomes "a\b". It works on a copy, so the
// caller's slash path stays usable for checks on disk.
std::string Backslashed(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// Looks at the entry itself and does not follow a link. A link whose target is gone still counts
// as existing, so a link that a delete left behind can't pass for a deleted one.
bool Exists(const std::string& p) { return std::filesystem::symlink_status(p).type() != std::filesystem::file_type::not_found; }

// Directory order is unspecified, so listings are compared sorted. Sorting a copy keeps the
// original order for tests that check it.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FileBuiltins : public ::testing::Test {
 protected:
  // The framework builds a new fixture object for every test, so tests share no files through this
  // folder.
  TempDir t_;
};

TEST_F(FileBuiltins, ExistenceSizeAndFolders) {
  WriteText(t_ / "f.txt", std::string(1234, 'x'));
  EXPECT_EQ(AsInt(Call("FileExists", {Backslashed(t_ / "f.txt")})), 1);
  // A folder counts as existing too; IsDirectory is what tells the two apart.
  EXPECT_EQ(AsInt(Call("FileExists", {t_.path()})), 1);
  EXPECT_EQ(AsInt(Call("FileExists", {t_ / "missing"})), 0);
  EXPECT_EQ(AsInt(Call("FileSize", {t_ / "f.txt"})), 1234);
  // A folder has size 0 and a missing path -1, so a script can tell an empty result from an absent
  // one.
  EXPECT_EQ(AsInt(Call("FileSize", {t_.path()})), 0);
  EXPECT_EQ(AsInt(Call("FileSize", {t_ / "missing"})), -1);
  EXPECT_EQ(AsInt(Call("IsDirectory", {Backslashed(t_.path()) + "\\"})), 1);
  EXPECT_EQ(AsInt(Call("IsDirectory", {t_ / "f.txt"})), 0);

  EXPECT_EQ(AsInt(Call("CreateDirectory", {Backslashed(t_ / "x/y/z")})), 1);
  EXPECT_TRUE(std::filesystem::is_directory(t_ / "x/y/z"));
  // Creating a folder that is already there succeeds, but a file of that name in the way is a
  // failure.
  EXPECT_EQ(AsInt(Call("CreateDirectory", {t_ / "x/y/z"})), 1);
  EXPECT_EQ(AsInt(Call("CreateDirectory", {t_ / "f.txt"})), 0);
  EXPECT_GT(AsInt(Call("GetDiskFreeSpace", {t_.path()})), 0);
  EXPECT_EQ(AsInt(Call("GetDiskFreeSpace", {t_ / "missing"})), -1);
}

TEST_F(FileBuiltins, PathSplitting) {
  // The split is at the last separator of either kind, and the folder part comes back with
  // slashes: "a\b\c.txt" gives "a/b". Without a separator the whole text is the file name; after a
  // trailing one the file name is empty.
  const struct {
    const char* path;
    const char* file;
    const char* dir;
  } cases[] = {
      {"a/b/c.txt", "c.txt", "a/b"},
      {"a\\b\\c.txt", "c.txt", "a/b"},
      {"c.txt", "c.txt", ""},
      {"dir/", "", "dir"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsString(Call("FilenameFromPath", {c.path})), c.file) << c.path;
    EXPECT_EQ(AsString(Call("DirectoryFromPath", {c.path})), c.dir) << c.path;
  }
}

TEST_F(FileBuiltins, CopyAndMove) {
  WriteText(t_ / "src", "content");
  EXPECT_EQ(AsInt(Call("CopyFile", {t_ / "src", Backslashed(t_ / "new/dir/copy")})), 1);
  EXPECT_EQ(ReadText(t_ / "new/dir/copy"), "content");
  // The old text has 14 characters and the new one 7, so a copy that did not empty the target
  // first would leave a tail behind.
  WriteText(t_ / "old", "old and longer");
  EXPECT_EQ(AsInt(Call("CopyFile", {t_ / "src", t_ / "old"})), 1);
  EXPECT_EQ(ReadText(t_ / "old"), "content");
  // Onto itself: refused, and the source keeps its content.
  EXPECT_EQ(AsInt(Call("CopyFile", {t_ / "src", t_ / "./src"})), 0);
  EXPECT_EQ(ReadText(t_ / "src"), "content");
  WriteText(t_ / "ro", "locked");
  // Root may write to a file in spite of this mode, so when the tests run as root the refusal has
  // to come from a look at the mode and not from a failed open.
  chmod((t_ / "ro").c_str(), 0444);
  EXPECT_EQ(AsInt(Call("CopyFile", {t_ / "src", t_ / "ro"})), 0);
  EXPECT_EQ(ReadText(t_ / "ro"), "locked");
  EXPECT_EQ(AsInt(Call("CopyFile", {t_ / "missing", t_ / "x"})), 0);

  // Unlike CopyFile, which replaced this same target above, MoveFile refuses an existing one and
  // leaves the source in place.
  EXPECT_EQ(AsInt(Call("MoveFile", {t_ / "src", t_ / "old"})), 0);
  EXPECT_EQ(ReadText(t_ / "src"), "content");
  EXPECT_EQ(AsInt(Call("MoveFile", {t_ / "src", t_ / "moved/here"})), 1);
  EXPECT_FALSE(Exists(t_ / "src"));
  EXPECT_EQ(ReadText(t_ / "moved/here"), "content");
}

TEST_F(FileBuiltins, DeleteLeavesReadOnlyFilesAndWhatLinksPointAt) {
  // Lies outside the tree to be deleted and is reached only through the two links made below. A
  // delete that followed either link would destroy its file.
  TempDir outside;
  WriteText(outside / "precious", "keep");
  std::filesystem::create_directories(t_ / "tree/sub");
  WriteText(t_ / "tree/a", "a");
  WriteText(t_ / "tree/sub/ro", "r");
  chmod((t_ / "tree/sub/ro").c_str(), 0444);
  std::filesystem::create_directory_symlink(outside.path(), t_ / "tree/sub/out");
  std::filesystem::create_symlink(outside / "precious", t_ / "tree/link");

  // One read-only file makes the answer 0 but does not stop the work: the other file and both
  // links go, and only the folders leading to the kept file remain.
  EXPECT_EQ(AsInt(Call("DeleteFile", {Backslashed(t_ / "tree") + "\\"})), 0);
  EXPECT_TRUE(Exists(t_ / "tree/sub/ro"));
  EXPECT_FALSE(Exists(t_ / "tree/a"));
  EXPECT_FALSE(Exists(t_ / "tree/sub/out"));
  EXPECT_FALSE(Exists(t_ / "tree/link"));
  EXPECT_EQ(ReadText(outside / "precious"), "keep");

  // The system asks for write permission on the folder, not on the file, when a name is removed. A
  // plain unlink would therefore succeed here, and the refusal is the function's own rule.
  EXPECT_EQ(AsInt(Call("DeleteFile", {t_ / "tree/sub/ro"})), 0);
  chmod((t_ / "tree/sub/ro").c_str(), 0644);
  // With the write permission back, a second call finishes what the first one left. Deleting the
  // now missing tree then answers 0.
  EXPECT_EQ(AsInt(Call("DeleteFile", {t_ / "tree"})), 1);
  EXPECT_FALSE(Exists(t_ / "tree"));
  EXPECT_EQ(AsInt(Call("DeleteFile", {t_ / "tree"})), 0);
}

TEST_F(FileBuiltins, ListingsAndSubtrees) {
  std::filesystem::create_directories(t_ / "a/sub/deeper");
  WriteText(t_ / "a/one", "");
  WriteText(t_ / "a/sub/two", "");
  // A link to a sibling folder. If the walk followed it, the contents of "sub" would show up a
  // second time under "loop".
  std::filesystem::create_directory_symlink(t_ / "a/sub", t_ / "a/loop");

  // Lists one level with full paths; folders carry no trailing slash here, unlike in
  // EnumerateSubtree.
  EXPECT_EQ(Sorted(AsStrings(Call("FilesInDirectory", {t_ / "a"}))),
            (std::vector<std::string>{t_ / "a/loop", t_ / "a/one", t_ / "a/sub"}));
  EXPECT_TRUE(AsStrings(Call("FilesInDirectory", {t_ / "missing"})).empty());

  // The 1 puts the name of the starting folder in front, giving "a/one" and not "one". Folders end
  // with a slash, and the link to a folder is listed without one. The unsorted result is kept for
  // the order checks below.
  const auto relative = AsStrings(Call("EnumerateSubtree", {Backslashed(t_ / "a"), 1, 0}));
  EXPECT_EQ(Sorted(relative), (std::vector<std::string>{"a/loop", "a/one", "a/sub/", "a/sub/deeper/", "a/sub/two"}));
  // Each folder comes before its contents.
  const auto pos = [&](const std::string& s) { return std::find(relative.begin(), relative.end(), s) - relative.begin(); };
  EXPECT_LT(pos("a/sub/"), pos("a/sub/two"));
  EXPECT_LT(pos("a/sub/"), pos("a/sub/deeper/"));

  EXPECT_EQ(Sorted(AsStrings(Call("EnumerateSubtree", {t_ / "a", 0, 0}))),
            (std::vector<std::string>{"loop", "one", "sub/", "sub/deeper/", "sub/two"}));
  // The last argument 1 asks for full paths; with both arguments 0, as above, they are relative to
  // the starting folder.
  EXPECT_EQ(Sorted(AsStrings(Call("EnumerateSubtree", {t_ / "a/sub", 0, 1}))),
            (std::vector<std::string>{t_ / "a/sub/deeper/", t_ / "a/sub/two"}));
  EXPECT_TRUE(AsStrings(Call("EnumerateSubtree", {t_ / "missing", 0, 0})).empty());
  // An empty path gives no value, whereas a missing folder gives an empty array.
  EXPECT_EQ(Call("EnumerateSubtree", {"", 0, 0}), nullptr);
}

TEST_F(FileBuiltins, TemporaryFiles) {
  // The asterisk is replaced by digits. The missing folder is created on the way, and so is the
  // empty file, which reserves its name.
  const std::string made = AsString(Call("CreateTemporaryFile", {"tmp*.dat", Backslashed(t_ / "tmpdir") + "\\"}));
  EXPECT_TRUE(std::regex_match(made, std::regex(t_ / "tmpdir/tmp[0-9]+\\.dat")));
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(std::filesystem::file_size(made), 0u);
  // The first file is still there, so the same format must lead to another name.
  EXPECT_NE(AsString(Call("CreateTemporaryFile", {"tmp*.dat", t_ / "tmpdir"})), made);

  std::string in_temp;
  {
    // An empty folder argument means the temporary folder, taken from TMPDIR. The inner block
    // limits the change to this one call.
    test::ScopedEnv tmpdir("TMPDIR", t_.path());
    in_temp = AsString(Call("CreateTemporaryFile", {"x*", ""}));
  }
  EXPECT_TRUE(std::regex_match(in_temp, std::regex(t_ / "x[0-9]+"))) << in_temp;
  // Skips the folder, the slash and the "x", which leaves just the digits; the number stays below
  // 10000.
  EXPECT_LT(std::stoi(in_temp.substr(t_.path().size() + 2)), 10000);

  // The format needs exactly one asterisk: none and two are both refused with an empty text.
  for (const char* format : {"tmp.dat", "a*b*c"})
    EXPECT_EQ(AsString(Call("CreateTemporaryFile", {format, t_ / "none"})), "") << format;
  // The iterator throws on a missing folder, so this holds only if the refused calls created the
  // folder but put no file into it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t_ / "none"), {}), 0);
}

TEST_F(FileBuiltins, AppendReadAndTextLines) {
  // Neither the folder nor the file exists yet; the first append creates both.
  const std::string path = Backslashed(t_ / "made/log.txt");
  EXPECT_EQ(AsInt(Call("AppendTextToFile", {"first\r\n", path})), 1);
  // Text is added as given, with no line break of its own. Read back as lines, both "\r\n" and
  // "\n" end a line, the blank line is kept, and the last line counts without an ending.
  EXPECT_EQ(AsInt(Call("AppendTextToFile", {"second\n\nlast", path})), 1);
  EXPECT_EQ(ReadText(t_ / "made/log.txt"), "first\r\nsecond\n\nlast");
  EXPECT_EQ(AsStrings(Call("ParseTextFile", {path})), (std::vector<std::string>{"first", "second", "", "last"}));
  WriteText(t_ / "ended", "only\n");
  // A final line break ends the last line and does not start an empty one.
  EXPECT_EQ(AsStrings(Call("ParseTextFile", {t_ / "ended"})), std::vector<std::string>{"only"});
  EXPECT_TRUE(AsStrings(Call("ParseTextFile", {t_ / "missing"})).empty());

  // The explicit length keeps both zero bytes; built from the literal alone, the string would stop
  // after "a".
  WriteText(t_ / "bin", std::string("a\0b\0", 4));
  EXPECT_EQ(AsString(Call("ReadFile", {t_ / "bin"})), std::string("a\0b\0", 4));
  EXPECT_EQ(AsString(Call("ReadFile", {t_ / "missing"})), "");
  // Neither a FIFO nor a device is read: one would block, the other never end.
  ASSERT_EQ(mkfifo((t_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(AsString(Call("ReadFile", {t_ / "fifo"})), "");
  EXPECT_TRUE(AsStrings(Call("ParseTextFile", {"/dev/zero"})).empty());

  chmod((t_ / "made/log.txt").c_str(), 0444);
  EXPECT_EQ(AsInt(Call("AppendTextToFile", {"more", path})), 0);
  EXPECT_EQ(ReadText(t_ / "made/log.txt"), "first\r\nsecond\n\nlast");
}

// Rescues a call that would wait for ever, after far longer than any call
// takes: the test then fails on what the call answered instead of hanging.
class Watchdog {
 public:
  // The thread waits for Stop or for 30 seconds, whichever comes first. It captures this, so the
  // object must stay where it is, and the rescue must not call Stop, which would wait for the very
  // thread it runs on.
  explicit Watchdog(std::function<void()> rescue)
      : thread_([this, rescue = std::move(rescue)] {
          std::unique_lock<std::mutex> lock(mu_);
          // The condition is also tested before the first wait, so a Stop that comes before this
          // thread gets here is not missed, and a spurious wake-up does not end the wait.
          if (!done_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            fired_ = true;
            rescue();
          }
        }) {}
  // Covers a test that leaves its scope without calling Stop: destroying a thread that is still
  // joinable would end the process.
  ~Watchdog() { Stop(); }
  // Whether the rescue was needed.
  bool Stop() {
    {
      // The rescue runs with this mutex held, so a late Stop waits here until the rescue is over.
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    done_cv_.notify_all();
    // The destructor calls Stop a second time, when there is nothing left to join. Once the thread
    // has ended, fired_ can be read without the lock.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  // Declared last because members are initialised in order: the thread uses the mutex, the
  // condition variable and both flags as soon as it starts.
  std::thread thread_;
};

// Another process that holds the file open with a flock until released.
class LockHolder {
 public:
  // Returns only after the child has reported, through the first pipe, whether it got the lock.
  // The child then blocks on the second pipe until this side closes it or kills the child.
  LockHolder(const std::string& path, int operation) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Needed for the release to work: while the child kept its own copy of the write end, its
      // read would never see the end of the pipe and the destructor would wait for ever.
      close(release[1]);
      // A flock belongs to the open file description, so the child opens the file itself and
      // shares none with the tested process.
      const int fd = open(path.c_str(), O_RDONLY);
      char ok = fd >= 0 && flock(fd, operation) == 0 ? 1 : 0;
      if (write(ready[1], &ok, 1) == 1) ok = read(release[0], &ok, 1);  // until let go
      // Leaves without the exit handlers and stdio buffers inherited from the test process.
      _exit(0);
    }
    // With this end closed, a child that dies before reporting makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    held_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    // Closing the pipe ends the child's read, so it exits and the wait returns. After Kill the
    // wait still collects the dead child.
    close(release_);
    waitpid(pid_, nullptr, 0);
  }
  // False if a pipe, the fork, the open or the lock failed. The lock test asserts it before arming
  // a Watchdog that may call Kill, so pid_ is a real child by then.
  bool held() const { return held_; }
  // Ends the holder at once, and with it its lock.
  void Kill() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// A result as one text: an int in digits, array elements joined by "|", map
// entries as key=value joined by "|".
std::string Shown(const std::unique_ptr<DataValue>& v) {
  // Keeps "no value" apart from an empty text, array or map, which all three show as "".
  if (!v) return "(none)";
  switch (v->GetBasicType()) {
    case bt_int: return std::to_string(AsInt(v));
    case bt_string: return AsString(v);
    case bt_array: {
      std::string out;
      for (const std::string& e : AsStrings(v)) out += (out.empty() ? "" : "|") + e;
      return out;
    }
    case bt_map: {
      std::string out;
      POSITION pos = v->GetStartPosition();
      while (pos) {
        std::string key, text;
        DataValue entry;
        v->GetNextAssoc(pos, key, entry);
        entry.RetrieveValue(text);
        out += (out.empty() ? "" : "|") + key + "=" + text;
      }
      return out;
    }
    default: return "(other)";
  }
}

// Another process's lock never stalls a call: a conflicting one fails it at
// once with the sharing violation, as a conflicting share mode does.
TEST_F(FileBuiltins, LocksOfOtherProcessesFailCallsAtOnce) {
  const std::string path = t_ / "locked.ini";
  const std::string content = "k=v\nline2\n";
  WriteText(path, content);
  const DataValue data = test::Map({{"a", DataValue("b")}});
  // Readers get along with a shared lock but not with an exclusive one; writers fail beside
  // either. In the key-value row "line2" has no equals sign and is skipped, which leaves "k=v".
  const struct {
    const char* function;
    std::vector<DataValue> args;
    std::string held_exclusive;  // while another holds it exclusively
    std::string held_shared;     // while another reads it, denying writes
  } cases[] = {
      {"ReadFile", {DataValue(path)}, "", content},
      {"ParseTextFile", {DataValue(path)}, "", "k=v|line2"},
      {"ParseKeyValueFile", {DataValue(path)}, "", "k=v"},
      {"AppendTextToFile", {DataValue("more"), DataValue(path)}, "0", "0"},
      {"WriteKeyValueFile", {DataValue(path), data}, "0", "0"},
  };
  for (int operation : {LOCK_EX, LOCK_SH}) {
    LockHolder holder(path, operation);
    ASSERT_TRUE(holder.held());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.function) + (operation == LOCK_EX ? " beside an exclusive lock" : " beside a shared one"));
      // Killing the holder drops its lock, so a waiting call goes on and returns.
      Watchdog dog([&] { holder.Kill(); });
      // Cleared first so that an old error can't pass for this call's, and copied right after the
      // call, before stopping the watchdog can change it.
      errno = 0;
      const auto result = Call(c.function, c.args);
      const int error = errno;
      EXPECT_FALSE(dog.Stop()) << "the call waited for the lock";
      const std::string& want = operation == LOCK_EX ? c.held_exclusive : c.held_shared;
      EXPECT_EQ(Shown(result), want);
      // Only failed calls are expected to leave an error code; after a successful read errno means
      // nothing.
      if (want.empty() || want == "0") {
        EXPECT_EQ(error, kSharingViolation) << std::strerror(error);
      }
    }
  }
  // The refused writers must fail before they empty the file or add to it.
  EXPECT_EQ(ReadText(path), content);
}

// A FIFO is refused without waiting for a writer to open its other end.
TEST_F(FileBuiltins, CopyFromAFifoAnswersAtOnce) {
  const std::string fifo = t_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((fifo + "2").c_str(), 0600), 0);
  // Tries a new file and a second FIFO as targets, since opening either end of a FIFO can block.
  for (const std::string& to : {t_ / "copy", fifo + "2"}) {
    Watchdog dog([&] {
      // Opening the write end lets a blocked reader go on, and closing it gives that reader end of
      // file. Without a reader the non-blocking open fails, hence the check.
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    });
    EXPECT_EQ(AsInt(Call("CopyFile", {fifo, to})), 0) << to;
    EXPECT_FALSE(dog.Stop()) << "the copy waited on the FIFO";
  }
  EXPECT_FALSE(Exists(t_ / "copy"));
}

TEST_F(FileBuiltins, KeyValueFiles) {
  // Three of the five lines are entries: the comment and the line without an equals sign are
  // skipped. Spaces and the carriage return around "value" are trimmed.
  WriteText(t_ / "in.ini", "# comment\n  name = value \r\nno equals\nx=1=2\nname2=v\n");
  const auto parsed = Call("ParseKeyValueFile", {t_ / "in.ini"});
  EXPECT_EQ(parsed->GetSize(), 3);
  EXPECT_EQ(test::Field(parsed, "name"), "value");
  EXPECT_EQ(test::Field(parsed, "x"), "1=2");
  EXPECT_EQ(Call("ParseKeyValueFile", {t_ / "missing"})->GetSize(), 0);

  // The number is left out of the file, as the checks below show. The last value holds a line
  // break followed by what looks like another entry; written as is, it would replace "plain" on
  // reading.
  const DataValue data = test::Map({{"plain", DataValue("v")},
                                    {"count", DataValue(7)},
                                    {"evil", DataValue("x\r\nplain=overwritten")}});
  const std::string out = t_ / "new/out.ini";
  EXPECT_EQ(AsInt(Call("WriteKeyValueFile", {Backslashed(out), data})), 1);
  EXPECT_NE(ReadText(out).find("plain=v\r\n"), std::string::npos);
  EXPECT_EQ(ReadText(out).find("count"), std::string::npos);
  const auto back = Call("ParseKeyValueFile", {out});
  EXPECT_EQ(back->GetSize(), 2);
  EXPECT_EQ(test::Field(back, "plain"), "v");
  EXPECT_EQ(test::Field(back, "evil"), "x\r\nplain=overwritten");

  // Rewriting empties the file first; a read-only one is left alone.
  EXPECT_EQ(AsInt(Call("WriteKeyValueFile", {out, test::Map({{"k", DataValue("1")}})})), 1);
  EXPECT_EQ(ReadText(out), "k=1\r\n");
  chmod(out.c_str(), 0444);
  EXPECT_EQ(AsInt(Call("WriteKeyValueFile", {out, data})), 0);
  EXPECT_EQ(ReadText(out), "k=1\r\n");
}

TEST_F(FileBuiltins, StatsTimesAndAttributes) {
  WriteText(t_ / "f.log", "12345");
  // The first is the access time and the second the modification time; they differ so that a swap
  // would show.
  const timespec times[2] = {{1200000000, 0}, {1300000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t_ / "f.log").c_str(), times, 0), 0);
  // The last part of the path may be a pattern. One that matches nothing gives an empty map.
  const auto stats = Call("FileStats", {Backslashed(t_ / "*.log")});
  DataValue v;
  std::int64_t n = 0;
  ASSERT_TRUE(stats->GetValueAt("size", v));
  v.RetrieveValue(n);
  EXPECT_EQ(n, 5);
  ASSERT_TRUE(stats->GetValueAt("mtime", v));
  v.RetrieveValue(n);
  EXPECT_EQ(n, FileTimeFromTimespec(times[1]));  // 2011-03-13 07:06:40 UTC
  ASSERT_TRUE(stats->GetValueAt("atime", v));
  v.RetrieveValue(n);
  EXPECT_EQ(n, FileTimeFromTimespec(times[0]));
  // Only its presence is checked, because utimensat can't set this time to a known value.
  EXPECT_TRUE(stats->GetValueAt("ctime", v));
  EXPECT_EQ(test::Field(stats, "attributes"), "a");
  EXPECT_EQ(test::Field(Call("FileStats", {t_.path()}), "attributes"), "d");
  EXPECT_EQ(Call("FileStats", {t_ / "*.none"})->GetSize(), 0);

  // The second argument adds attributes and the third takes them away. With "r" to add and "R" to
  // take away, the file ends up read-only, and DeleteFile then refuses it.
  EXPECT_EQ(AsInt(Call("SetFileAttributes", {t_ / "f.log", "r", "R"})), 1);
  EXPECT_EQ(test::Field(Call("FileStats", {t_ / "f.log"}), "attributes"), "ar");
  EXPECT_EQ(AsInt(Call("DeleteFile", {t_ / "f.log"})), 0);
  EXPECT_EQ(AsInt(Call("SetFileAttributes", {t_ / "f.log", "", "r"})), 1);
  EXPECT_EQ(AsInt(Call("SetFileAttributes", {t_ / "missing", "r", ""})), 0);
  // The capital letter counts as its small form and the unknown "?" is ignored, so "hs" remains
  // once "a" is taken away.
  if (AsInt(Call("SetFileAttributes", {t_ / "f.log", "hS?", "a"})) == 1) {  // where extended attributes exist
    EXPECT_EQ(test::Field(Call("FileStats", {t_ / "f.log"}), "attributes"), "hs");
  }
}

TEST_F(FileBuiltins, ArgumentsOfTheWrongKindGiveTheFallback) {
  // The kinds of answer to a bad argument; kNone stands for no value at all, which differs from an
  // empty text.
  enum Fallback { kNone, kEmptyText, kZero, kMinusOne, kEmptyArray, kEmptyMap };
  const struct {
    const char* name;
    Fallback fallback;
  } cases[] = {
      {"FileExists", kNone},         {"CopyFile", kNone},          {"MoveFile", kNone},
      {"DeleteFile", kNone},         {"FilesInDirectory", kNone},  {"FilenameFromPath", kEmptyText},
      {"DirectoryFromPath", kEmptyText}, {"EnumerateSubtree", kNone}, {"CreateTemporaryFile", kEmptyText},
      {"AppendTextToFile", kZero},   {"ParseTextFile", kEmptyArray}, {"ParseKeyValueFile", kEmptyMap},
      {"WriteKeyValueFile", kZero},  {"CreateDirectory", kZero},   {"FileSize", kMinusOne},
      {"IsDirectory", kNone},        {"FileStats", kEmptyMap},     {"GetDiskFreeSpace", kMinusOne},
      {"ReadFile", kEmptyText},      {"SetFileAttributes", kZero},
  };
  for (const auto& c : cases) {
    // A map where every function expects a string or an int first.
    const auto r = Call(c.name, {test::Map({}), DataValue("x"), DataValue("y")});
    switch (c.fallback) {
      case kNone: EXPECT_EQ(r, nullptr) << c.name; break;
      case kEmptyText: EXPECT_EQ(AsString(r), "") << c.name; break;
      case kZero: EXPECT_EQ(AsInt(r), 0) << c.name; break;
      case kMinusOne: EXPECT_EQ(AsInt(r), -1) << c.name; break;
      case kEmptyArray: EXPECT_TRUE(AsStrings(r).empty()) << c.name; break;
      case kEmptyMap:
        // Stops here on a missing result, since the next lines dereference it.
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetBasicType(), bt_map) << c.name;
        EXPECT_EQ(r->GetSize(), 0) << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace tovra
