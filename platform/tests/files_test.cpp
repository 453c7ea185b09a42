#include "platform/files.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_info.h"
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
    size_t volume;
  } cases[] = {{"/usr/lib", 1}, {"rel/dir", 0}, {"", 0},         {"//server", 8},
               {"//server/", 9}, {"//server/share", 14}, {"//server/share/dir", 15}};
  for (const auto& c : cases) EXPECT_EQ(tovra::VolumePartLength(c.path), c.volume) << c.path;
}

TEST(Files, CreateDirectoryTreeMakesEveryLevelAndRefusesFiles) {
  TempDir t;
  EXPECT_TRUE(tovra::CreateDirectoryTree(t / "a/b//c/"));
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "a/b/c"));
  EXPECT_TRUE(tovra::CreateDirectoryTree(t / "a/b/c"));  // already there
  WriteText(t / "file", "x");
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / "file"));
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / "file/sub"));
  EXPECT_FALSE(tovra::CreateDirectoryTree(t / std::string(5000, 'n')));
}

TEST(Files, DeleteTreeKeepsReadOnlyFilesAndNeverFollowsLinks) {
  TempDir t, outside;
  WriteText(outside / "keep.txt", "outside");
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "tree/sub/deep"));
  WriteText(t / "tree/a.txt", "a");
  WriteText(t / "tree/sub/deep/b.txt", "b");
  WriteText(t / "tree/sub/locked.txt", "r");
  chmod((t / "tree/sub/locked.txt").c_str(), 0444);
  ASSERT_EQ(symlink(outside.path().c_str(), (t / "tree/link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (t / "tree/sub/link-to-file").c_str()), 0);

  EXPECT_FALSE(tovra::DeleteDirectoryTree(t / "tree"));
  EXPECT_TRUE(tovra::PathExists(t / "tree/sub/locked.txt"));
  EXPECT_FALSE(tovra::PathExists(t / "tree/a.txt"));
  EXPECT_FALSE(tovra::PathExists(t / "tree/sub/deep"));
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
  EXPECT_FALSE(tovra::DeleteDirectoryTree(t / "link"));
  EXPECT_EQ(ReadText(t / "real/f"), "f");
}

TEST(Files, DeleteFileEntryRefusesReadOnlyFiles) {
  TempDir t;
  WriteText(t / "ro", "x");
  chmod((t / "ro").c_str(), 0444);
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
  WriteText(t / "src", std::string("bin\0ary", 7));
  chmod((t / "src").c_str(), 0640);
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
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(t / "b"), "b");
  EXPECT_TRUE(tovra::MoveFileNoReplace(t / "a", t / "c"));
  EXPECT_EQ(ReadText(t / "c"), "a");
  EXPECT_FALSE(tovra::PathExists(t / "a"));
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "d1/x"));
  EXPECT_TRUE(tovra::MoveFileNoReplace(t / "d1", t / "d2"));
  EXPECT_TRUE(tovra::IsDirectoryPath(t / "d2/x"));
}

TEST(Files, ListingTellsLinksFromFolders) {
  TempDir t;
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "dir"));
  WriteText(t / "file", "");
  ASSERT_EQ(symlink((t / "dir").c_str(), (t / "link").c_str()), 0);
  std::vector<tovra::DirEntry> entries;
  ASSERT_TRUE(tovra::ListDirectory(t.path(), entries));
  std::map<std::string, bool> kinds;
  for (const auto& e : entries) kinds[e.name] = e.is_directory;
  EXPECT_EQ(kinds, (std::map<std::string, bool>{{"dir", true}, {"file", false}, {"link", false}}));
  EXPECT_FALSE(tovra::ListDirectory(t / "missing", entries));
}

TEST(Files, Wildcards) {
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
  EXPECT_EQ(tovra::FindMatchingEntries(t / "*.log"), std::vector<std::string>{t / "one.log"});
  EXPECT_EQ(tovra::FindMatchingEntries(t / "two.txt"), std::vector<std::string>{t / "two.txt"});
  EXPECT_TRUE(tovra::FindMatchingEntries(t / "*.none").empty());
  EXPECT_TRUE(tovra::FindMatchingEntries(t / "missing").empty());
}

TEST(Files, UniqueFilesAreCreatedExclusively) {
  TempDir t;
  WriteText(t / "tmp7.dat", "taken");
  ASSERT_TRUE(tovra::CreateDirectoryTree(t / "tmp8.dat"));
  EXPECT_EQ(tovra::CreateUniqueFile(t / "tmp", 7, ".dat"), t / "tmp9.dat");
  EXPECT_EQ(ReadText(t / "tmp7.dat"), "taken");
  EXPECT_EQ(tovra::CreateUniqueFile(t / "tmp", 7, ".dat"), t / "tmp10.dat");
  EXPECT_EQ(tovra::CreateUniqueFile(t / "missing/tmp", 1, ""), "");
}

TEST(Files, FreeBytes) {
  TempDir t;
  EXPECT_GT(tovra::FreeBytes(t.path()), 0);
  EXPECT_EQ(tovra::FreeBytes(t / "missing"), -1);
}

}  // namespace
