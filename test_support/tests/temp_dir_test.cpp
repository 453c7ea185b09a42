/*
 * Checks where a TempDir is made, what its removal takes and what it leaves alone. For the
 * removal, one helper builds a tree with closed folders and outward links and drops it, and the
 * test then looks at what is left. Because root passes over permission bits, a second helper runs
 * the first in a forked child as an ordinary user when the tests run as root, and gets the path
 * back through a pipe. An empty path means that the setup failed, and the test stops there.
 */
#include "test_support/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "test_support/scoped_env.h"
#include "test_support/text_files.h"

namespace tovra::test {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link whose target is gone still counts as there.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The permission bits of the path itself, not of a link's target; 0 also when it cannot be read.
mode_t Mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempDir, AFreshFolderOfOursBelowTmpdirOrTmp) {
  TempDir outer;
  const struct {
    std::optional<std::string> tmpdir;
    std::string parent;
  } cases[] = {
      {outer.path(), outer.path()},
      {outer.path() + "/", outer.path()},
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
  };
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR");
    if (c.tmpdir) tmpdir.Set(*c.tmpdir);
    else tmpdir.Unset();
    TempDir a, b;
    const std::string shown = c.tmpdir ? "TMPDIR=" + *c.tmpdir : "no TMPDIR";
    EXPECT_EQ(fs::path(a.path()).parent_path(), c.parent) << shown;
    EXPECT_NE(a.path(), b.path()) << shown;
    EXPECT_TRUE(fs::is_directory(a.path())) << shown;
    EXPECT_EQ(Mode(a.path()), 0700u) << shown;
    EXPECT_EQ(a / "x/y", a.path() + "/x/y");
  }
}

// Makes a folder holding what tests leave behind (read-only files, folders
// that keep their owner out, links to what lies outside) and lets it go.
// Answers its path, or "" when the tree could not be made.
std::string MakeAndDrop(const std::string& outside) {
  std::string path;
  bool made = true;
  {
    TempDir t;
    path = t.path();
    WriteText(t / "tree/deep/er/file", "x");
    WriteText(t / "tree/read-only", "r");
    WriteText(t / "read-only-folder/f", "f");
    WriteText(t / "closed/f", "f");
    WriteText(t / "closed-above/closed/f", "f");
    // The links come before the chmods, since a folder without write permission takes no new
    // entry.
    made = ::symlink((outside + "/folder").c_str(), (t / "tree/to-folder").c_str()) == 0 &&
           ::symlink((outside + "/folder/kept").c_str(), (t / "read-only-folder/to-file").c_str()) == 0 &&
           ::symlink((outside + "/locked").c_str(), (t / "closed/to-locked").c_str()) == 0 &&
           ::symlink((outside + "/locked").c_str(), (t / "to-locked").c_str()) == 0 &&
           ::chmod((t / "tree/read-only").c_str(), 0444) == 0 &&
           ::chmod((t / "read-only-folder").c_str(), 0555) == 0 && ::chmod((t / "closed").c_str(), 0) == 0 &&
           ::chmod((t / "closed-above/closed").c_str(), 0) == 0 && ::chmod((t / "closed-above").c_str(), 0500) == 0 &&
           ::chmod(t.path().c_str(), 0500) == 0;
  }
  return made ? path : "";
}

// Root may remove anything and would hide a folder that keeps its owner out,
// so as root the tree is made and dropped by a child that runs as nobody.
std::string MakeAndDropAsOrdinaryUser(const std::string& outside, const std::string& tmpdir) {
  if (::geteuid() != 0) return MakeAndDrop(outside);
  constexpr uid_t kNobody = 65534;
  // Given to nobody so that a removal or chmod through a link would succeed and be seen; root's
  // ownership would hide it. lchown changes a link itself, not its target.
  for (const auto& e : fs::recursive_directory_iterator(outside)) ::lchown(e.path().c_str(), kNobody, kNobody);
  if (::chown(outside.c_str(), kNobody, kNobody) != 0 || ::chown(tmpdir.c_str(), kNobody, kNobody) != 0) return "";
  int fds[2];
  if (::pipe(fds) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The groups go first: after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string path = MakeAndDrop(outside);
    ::_exit(::write(fds[1], path.data(), path.size()) == static_cast<ssize_t>(path.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string path;
  char buf[512];
  // Ends at end of file, which comes only once the parent has closed its own write end above and
  // the child has exited.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? path : "";
}

TEST(TempDir, GoesWithEverythingInItButNothingALinkPointsAt) {
  TempDir outside, tmpdir;
  WriteText(outside / "folder/kept", "keep");
  fs::create_directory(outside / "locked");
  ::chmod((outside / "locked").c_str(), 0500);
  const mode_t folder_mode = Mode(outside / "folder");

  const std::string path = MakeAndDropAsOrdinaryUser(outside.path(), tmpdir.path());
  ASSERT_NE(path, "") << "the tree could not be made";
  EXPECT_FALSE(Exists(path)) << path;
  EXPECT_EQ(ReadText(outside / "folder/kept"), "keep");
  EXPECT_EQ(Mode(outside / "folder"), folder_mode);
  EXPECT_EQ(Mode(outside / "locked"), 0500u) << "opened up through a link";
}

TEST(TempDir, GoesAlsoWhenAnAssertionEndsTheTest) {
  // Static because EXPECT_FATAL_FAILURE runs its statement in a function that cannot see the
  // test's ordinary local variables.
  static std::string made;
  EXPECT_FATAL_FAILURE(
      {
        TempDir t;
        made = t.path();
        WriteText(t / "f", "x");
        ASSERT_TRUE(false) << "ended early";
      },
      "ended early");
  // lstat fails on an empty path, so without this the next check would pass with no folder made.
  ASSERT_NE(made, "");
  EXPECT_FALSE(Exists(made));
}

}  // namespace
}  // namespace tovra::test
