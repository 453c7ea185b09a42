/*
 * Checks how file attributes, times and sizes are read from and written to real files in a
 * temporary folder. Read-only maps to the mode's write bits, while archive, hidden and system need
 * extended attributes, so their test is skipped where the file system has none. AttributeLetters
 * turns a whole attribute set into one string, which lets a single comparison catch both missing
 * and surplus flags.
 */
#include "platform/file_info.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/files.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

using tovra::test::TempDir;
using tovra::test::WriteText;

// Finds out by setting a small attribute on the file itself, which stays there afterwards. The
// file must exist and be writable.
bool HasExtendedAttributes(const std::string& path) {
  return setxattr(path.c_str(), "user.tovra.probe", "1", 1, 0) == 0;
}

TEST(FileInfo, ReadOnlyIsTheWriteBitsAndDirectoryTheType) {
  TempDir t;
  WriteText(t / "f", "abc");
  tovra::FileAttributes a;
  ASSERT_TRUE(tovra::ReadFileAttributes(t / "f", a));
  // A file with nothing stored for it reads as having the archive flag.
  EXPECT_EQ(tovra::AttributeLetters(a), "a");
  a.read_only = true;
  ASSERT_TRUE(tovra::WriteFileAttributes(t / "f", a));
  struct stat st;
  stat((t / "f").c_str(), &st);
  // Read-only clears the write bits of owner, group and others alike, while clearing it is only
  // required to give the owner's back.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  a.read_only = false;
  ASSERT_TRUE(tovra::WriteFileAttributes(t / "f", a));
  stat((t / "f").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  ASSERT_TRUE(tovra::ReadFileAttributes(t.path(), a));
  EXPECT_EQ(tovra::AttributeLetters(a), "d");
  EXPECT_FALSE(tovra::ReadFileAttributes(t / "missing", a));
}

TEST(FileInfo, ArchiveHiddenAndSystemAreKeptAndCopied) {
  TempDir t;
  WriteText(t / "f", "abc");
  if (!HasExtendedAttributes(t / "f")) GTEST_SKIP() << "no extended attributes here";
  tovra::FileAttributes a;
  ASSERT_TRUE(tovra::ReadFileAttributes(t / "f", a));
  a.archive = false;
  a.hidden = true;
  a.system = true;
  a.read_only = true;
  ASSERT_TRUE(tovra::WriteFileAttributes(t / "f", a));
  tovra::FileAttributes back;
  ASSERT_TRUE(tovra::ReadFileAttributes(t / "f", back));
  EXPECT_EQ(tovra::AttributeLetters(back), "hrs");

  // The flags must travel with the content, read-only included, although the copy has to be
  // written before it can be locked.
  ASSERT_TRUE(tovra::CopyFileReplacing(t / "f", t / "copy"));
  ASSERT_TRUE(tovra::ReadFileAttributes(t / "copy", back));
  EXPECT_EQ(tovra::AttributeLetters(back), "hrs");

  // Clearing read-only and hidden together works although the file was read-only.
  a.read_only = false;
  a.hidden = false;
  // Changing a user extended attribute needs write permission on the file, so the write bit has to
  // come back before hidden can be cleared.
  ASSERT_TRUE(tovra::WriteFileAttributes(t / "f", a));
  ASSERT_TRUE(tovra::ReadFileAttributes(t / "f", back));
  EXPECT_EQ(tovra::AttributeLetters(back), "s");
}

TEST(FileInfo, TimesAndSizes) {
  EXPECT_EQ(tovra::FileTimeFromTimespec({0, 0}), 116444736000000000);
  // The unit is 100 nanoseconds: one second adds 10000000, and 999 nanoseconds add 9, rounded
  // down.
  EXPECT_EQ(tovra::FileTimeFromTimespec({1, 999}), 116444736000000000 + 10000000 + 9);

  TempDir t;
  WriteText(t / "f", std::string(1234, 'x'));
  // utimensat takes the access time first and the modification time second. They differ so that a
  // swap would show.
  const timespec times[2] = {{1000000000, 0}, {1500000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "f").c_str(), times, 0), 0);
  tovra::FileStatus s;
  ASSERT_TRUE(tovra::ReadFileStatus(t / "f", s));
  EXPECT_EQ(s.size, 1234);
  EXPECT_EQ(s.mtime, tovra::FileTimeFromTimespec(times[1]));
  EXPECT_EQ(s.atime, tovra::FileTimeFromTimespec(times[0]));
  // The change time is set by the system and cannot be chosen here, so only its presence is
  // checked.
  EXPECT_GT(s.ctime, 0);
  ASSERT_TRUE(tovra::ReadFileStatus(t.path(), s));
  EXPECT_EQ(s.size, 0);
  EXPECT_TRUE(s.attributes.directory);
  EXPECT_FALSE(tovra::ReadFileStatus(t / "missing", s));
}

}  // namespace
