/*
 * Runs the file helpers against real temporary folders: path texts, making and deleting trees,
 * copying, moving, listing, wildcard search and unique names. Many cases plant a symbolic link to
 * a second temporary folder and then check that this outside folder is untouched. Failures are
 * judged by the return value, by errno where the reason matters, and by what is left on disk.
 * Loops over rows often share one folder, so a row can depend on what earlier rows made.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_info.h"
#include "platform/folder_below.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

using tovra::test::ReadText;
using tovra::test::TempDir;
using tovra::test::WriteText;

TEST(Files, PathTexts) {
  EXPECT_EQ(tovra::ToSlashes("C:\\temp\\a/b"), "C:/temp/a/b");
  const struct {
    const char* path;
    // The number of leading characters that name the volume. For "//server/share/dir" it is 15: 14
    // for the server and share and one for the slash after them. A relative path has none.
    size_t volume;
  } cases[] = {{"/usr/lib", 1}, {"rel/dir", 0}, {"", 0},         {"//server", 8},
               {"//server/", 9}, {"//server/share", 14}, {"//server/share/dir", 15}};
  for (const auto& c : cases) EXPECT_EQ(tovra::VolumePartLength(c.path), c.volume) << c.path;
}

TEST(Files, CreateDirectoryTreeMakesEveryLevelAndRefusesFiles) {
  TempDir t;
  // Doubled and trailing slashes are accepted and make no extra level.
  EXPECT_TRUE(tovra::CreateDirectoryTree(t / "a/b//c/"));
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "a/b/c"));
  EXPECT_TRUE(tovra::CreateDirectoryTree(t / "a/b/c"));  // already there
  WriteText(t / "file", "x");
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / "file"));
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / "file/sub"));
  // A single name of 5000 characters is beyond what the file system accepts, so this reaches the
  // path where making the folder itself fails.
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / std::string(5000, 'n')));
}

TEST(Files, DeleteTreeKeepsReadOnlyFilesAndNeverFollowsLinks) {
  TempDir t, outside;
  WriteText(outside / "keep.txt", "outside");
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "tree/sub/deep"));
  WriteText(t / "tree/a.txt", "a");
  WriteText(t / "tree/sub/deep/b.txt", "b");
  WriteText(t / "tree/sub/locked.txt", "r");
  // Removing a name needs write permission on its folder, not on the file, so a plain unlink would
  // succeed here. Keeping the file is a rule of the delete function.
  chmod((t / "tree/sub/locked.txt").c_str(), 0444);
  ASSERT_EQ(symlink(outside.path().c_str(), (t / "tree/link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (t / "tree/sub/link-to-file").c_str()), 0);

  // One kept file makes the result false but does not stop the walk. Everything else that can go
  // is gone, and only the folders leading to the locked file remain.
  EXPECT_FALSE(tovra::DeleteDirectoryTree(t / "tree"));
  EXPECT_TRUE(tovra::PathExists(t / "tree/sub/locked.txt"));
  EXPECT_FALSE(tovra::PathExists(t / "tree/a.txt"));
  EXPECT_FALSE(tovra::PathExists(t / "tree/sub/deep"));
  // Links inside the tree are removed as entries of their own, without entering what they point
  // to.
  EXPECT_FALSE(tovra::PathExists(t / "tree/link-to-dir"));
  EXPECT_FALSE(tovra::PathExists(t / "tree/sub/link-to-file"));
  EXPECT_EQ(ReadText(outside / "keep.txt"), "outside");

  chmod((t / "tree/sub/locked.txt").c_str(), 0644);
  EXPECT_TRUE(tovra::DeleteDirectoryTree(t / "tree"));
  EXPECT_FALSE(tovra::PathExists(t / "tree"));
  EXPECT_FALSE(tovra::DeleteDirectoryTree(""));
  EXPECT_FALSE(tovra::DeleteDirectoryTree(t / "missing"));
}

TEST(Files, DeleteTreeOfALinkToAFolderLeavesTheFolder) {
  TempDir t;
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "real"));
  WriteText(t / "real/f", "f");
  ASSERT_EQ(symlink((t / "real").c_str(), (t / "link").c_str()), 0);
  // A link given as the top of the tree is refused, unlike a link met inside one, and the folder
  // behind it keeps its content.
  EXPECT_FALSE(tovra::DeleteDirectoryTree(t / "link"));
  EXPECT_EQ(ReadText(t / "real/f"), "f");
}

TEST(Files, DeleteFileEntryRefusesReadOnlyFiles) {
  TempDir t;
  WriteText(t / "ro", "x");
  chmod((t / "ro").c_str(), 0444);
  // Cleared first so that an errno left by an earlier call cannot pass for the one expected.
  errno = 0;
  EXPECT_FALSE(tovra::DeleteFileEntry(t / "ro"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(tovra::PathExists(t / "ro"));
  WriteText(t / "rw", "x");
  EXPECT_TRUE(tovra::DeleteFileEntry(t / "rw"));
  EXPECT_FALSE(tovra::PathExists(t / "rw"));
}

TEST(Files, CopyReplacesButNeverOntoItself) {
  TempDir t;
  // The length is given because the text holds a zero byte. A copy that treated content as a C
  // string would stop after three bytes.
  WriteText(t / "src", std::string("bin\0ary", 7));
  chmod((t / "src").c_str(), 0640);
  // Longer than the source, so a copy that failed to truncate the target would leave a tail
  // behind.
  WriteText(t / "dst", "old longer content");
  ASSERT_TRUE(tovra::CopyFileReplacing(t / "src", t / "dst"));
  EXPECT_EQ(ReadText(t / "dst"), std::string("bin\0ary", 7));
  struct stat a, b;
  stat((t / "src").c_str(), &a);
  stat((t / "dst").c_str(), &b);
  EXPECT_EQ(b.st_mode & 0777, 0640u);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);

  // The same file under another name, a hard link, and a read-only target.
  ASSERT_EQ(link((t / "src").c_str(), (t / "hard").c_str()), 0);
  // The three names reach one file, and comparing path texts would miss the last two. Opening the
  // target for truncation before noticing this would empty the source.
  for (const std::string& same : {t / "src", t / "./src", t / "hard"}) {
    errno = 0;
    EXPECT_FALSE(tovra::CopyFileReplacing(t / "src", same)) << same;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ReadText(t / "src"), std::string("bin\0ary", 7));
  }
  WriteText(t / "ro", "keep");
  chmod((t / "ro").c_str(), 0444);
  EXPECT_FALSE(tovra::CopyFileReplacing(t / "src", t / "ro"));
  EXPECT_EQ(ReadText(t / "ro"), "keep");
  // Opening a pipe for writing normally blocks until a reader comes, so the target's type has to
  // be dealt with before such an open.
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(tovra::CopyFileReplacing(t / "src", t / "fifo"));  // returns at once, nobody reads it
  EXPECT_FALSE(tovra::CopyFileReplacing(t / "missing", t / "x"));
  EXPECT_FALSE(tovra::CopyFileReplacing(t.path(), t / "x"));
}

TEST(Files, MoveNeverReplaces) {
  TempDir t;
  WriteText(t / "a", "a");
  WriteText(t / "b", "b");
  errno = 0;
  EXPECT_FALSE(tovra::MoveFileNoReplace(t / "a", t / "b"));
  // A plain rename would silently replace the target; here an existing one is an error and both
  // files stay.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(t / "b"), "b");
  EXPECT_TRUE(tovra::MoveFileNoReplace(t / "a", t / "c"));
  EXPECT_EQ(ReadText(t / "c"), "a");
  EXPECT_FALSE(tovra::PathExists(t / "a"));
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "d1/x"));
  EXPECT_TRUE(tovra::MoveFileNoReplace(t / "d1", t / "d2"));
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "d2/x"));
}

// The folder a walk below t opens, or -1 with errno.
int Below(const TempDir& t, const std::string& below) {
  const int top = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The walk starts from an open descriptor instead of a path. The descriptor it returns belongs
  // to the caller.
  const int fd = tovra::OpenFolderBelow(top, below, 0777);
  // Saved because close may change errno, which the callers compare.
  const int fault = errno;
  close(top);
  errno = fault;
  return fd;
}

TEST(Files, AWalkBelowAFolderMakesItsFoldersAndFollowsNoLink) {
  TempDir t, outside;
  ASSERT_EQ(symlink(outside.path().c_str(), (t / "link").c_str()), 0);
  WriteText(t / "file", "x");
  // The order of the rows matters: the first makes folder a, in which "a/link" then becomes an
  // ordinary folder. The empty path opens the top folder itself. The last row is refused for its
  // "..", with EACCES, before the link it leads to is considered.
  const struct {
    const char* below;
    int fault;  // 0: opens
  } rows[] = {{"a/b//./c", 0}, {"", 0},           {"link", ENOTDIR}, {"link/new", ENOTDIR},
              {"a/link", 0},   {"file", ENOTDIR}, {"a/../link", EACCES}};
  for (const auto& row : rows) {
    errno = 0;
    const int fd = Below(t, row.below);
    EXPECT_EQ(fd >= 0, row.fault == 0) << row.below;
    if (fd >= 0) close(fd);
    if (row.fault != 0) {
      EXPECT_EQ(errno, row.fault) << row.below;
    }
  }
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "a/b/c"));
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "a/link"));  // a folder of that name below a, made
  // Had "link/new" been followed, the new folder would have appeared outside.
  EXPECT_FALSE(tovra::PathExists(outside / "new"));
}

TEST(Files, AMoveIntoAFolderReplacesOnlyAPlainFile) {
  TempDir t, outside;
  WriteText(outside / "theirs", "theirs");
  ASSERT_EQ(symlink((outside / "theirs").c_str(), (t / "link").c_str()), 0);
  // This link points to nothing, so an existence test that follows links would call the name free,
  // and writing through it would create the file outside.
  ASSERT_EQ(symlink((outside / "none").c_str(), (t / "dangling").c_str()), 0);
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "folder"));
  WriteText(t / "old", "old");
  WriteText(t / "ro", "ro");
  ASSERT_EQ(chmod((t / "ro").c_str(), 0444), 0);
  // The target folder is passed as a descriptor, with the name given separately relative to it.
  const int dir = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const struct {
    const char* name;
    bool moved;
    int fault;
  } rows[] = {{"new", true, 0},       {"old", true, 0},          {"link", false, EEXIST},
              {"dangling", false, EEXIST}, {"folder", false, EEXIST}, {"ro", false, EACCES}};
  for (const auto& row : rows) {
    // Written anew for each row because a successful move takes it away. After a refused move it
    // must still be there.
    WriteText(t / "src", "data");
    errno = 0;
    EXPECT_EQ(tovra::MoveFileIntoFolder(t / "src", dir, row.name), row.moved) << row.name;
    if (row.moved) {
      EXPECT_EQ(ReadText(t / row.name), "data") << row.name;
    } else {
      EXPECT_EQ(errno, row.fault) << row.name;
      EXPECT_EQ(ReadText(t / "src"), "data") << row.name;
    }
  }
  close(dir);
  EXPECT_EQ(ReadText(outside / "theirs"), "theirs");
  EXPECT_FALSE(tovra::PathExists(outside / "none"));
}

TEST(Files, AMoveIntoAFolderOnAnotherFileSystemCopiesThroughTheFolder) {
  TempDir t;
  // A rename cannot cross file systems, so a source here forces the move to copy and then delete.
  // The test is skipped when both folders turn out to share a device.
  TempDir other("/dev/shm");
  struct stat a, b;
  ASSERT_EQ(stat(t.path().c_str(), &a), 0);
  ASSERT_EQ(stat(other.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as " << t.path();
  WriteText(other / "src", "across");
  ASSERT_EQ(chmod((other / "src").c_str(), 0640), 0);
  WriteText(t / "old", "old");
  const int dir = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_TRUE(tovra::MoveFileIntoFolder(other / "src", dir, "old"));
  close(dir);
  EXPECT_EQ(ReadText(t / "old"), "across");
  EXPECT_FALSE(tovra::PathExists(other / "src"));
  struct stat st;
  ASSERT_EQ(stat((t / "old").c_str(), &st), 0);
  // The copy must carry the source's mode over; a rename would have kept it without further work.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::vector<tovra::DirEntry> left;
  ASSERT_TRUE(tovra::ListDirectory(t.path(), left));
  // The one entry is "old". This also relies on the listing leaving out "." and "..".
  EXPECT_EQ(left.size(), 1u) << "no hidden copy stays beside it";
}

TEST(Files, ListingTellsLinksFromFolders) {
  TempDir t;
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "dir"));
  WriteText(t / "file", "");
  ASSERT_EQ(symlink((t / "dir").c_str(), (t / "link").c_str()), 0);
  std::vector<tovra::DirEntry> entries;
  ASSERT_TRUE(tovra::ListDirectory(t.path(), entries));
  std::map<std::string, bool> kinds;
  // A map makes the comparison independent of the order in which the folder is read.
  for (const auto& e : entries) kinds[e.name] = e.is_directory;
  // A link to a folder counts as no folder: the flag describes the entry itself, not its target.
  EXPECT_EQ(kinds, (std::map<std::string, bool>{{"dir", true}, {"file", false}, {"link", false}}));
  EXPECT_FALSE(tovra::ListDirectory(t / "missing", entries));
}

TEST(Files, Wildcards) {
  // "*.*" matches a name without a dot, and letter case counts. For "*b*b" on "abxbb" the second
  // star must first try the b at index 3, find a letter left over, and go on to the last one.
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},   {"*.*", "nodot", true},   {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true}, {"a?c", "ac", false},
      {"*b*b", "abxbb", true},   {"A*", "abc", false},     {"", "", true},
      {"x*y*z", "xaaybbz", true}, {"x*y*z", "xaazbby", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tovra::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

  TempDir t;
  WriteText(t / "one.log", "");
  WriteText(t / "two.txt", "");
  // Results carry the folder part of the pattern, not just the name. A path without wildcards
  // answers itself if it exists.
  EXPECT_EQ(tovra::FindMatchingEntries(t / "*.log"), std::vector<std::string>{t / "one.log"});
  EXPECT_EQ(tovra::FindMatchingEntries(t / "two.txt"), std::vector<std::string>{t / "two.txt"});
  EXPECT_TRUE(tovra::FindMatchingEntries(t / "*.none").empty());
  EXPECT_TRUE(tovra::FindMatchingEntries(t / "missing").empty());
}

TEST(Files, UniqueFilesAreCreatedExclusively) {
  TempDir t;
  WriteText(t / "tmp7.dat", "taken");
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "tmp8.dat"));
  // Counting starts at 7. The file takes 7 and the folder takes 8, so 9 is the first free number.
  // The file is really created, so the same call below moves on to 10.
  EXPECT_EQ(tovra::CreateUniqueFile(t / "tmp", 7, ".dat"), t / "tmp9.dat");
  EXPECT_EQ(ReadText(t / "tmp7.dat"), "taken");
  EXPECT_EQ(tovra::CreateUniqueFile(t / "tmp", 7, ".dat"), t / "tmp10.dat");
  // A missing folder gives an empty name; trying further numbers could never succeed.
  EXPECT_EQ(tovra::CreateUniqueFile(t / "missing/tmp", 1, ""), "");
}

TEST(Files, FreeBytes) {
  TempDir t;
  EXPECT_GT(tovra::FreeBytes(t.path()), 0);
  // Minus one marks failure, which keeps it apart from a full disk with zero bytes free.
  EXPECT_EQ(tovra::FreeBytes(t / "missing"), -1);
}

}  // namespace
