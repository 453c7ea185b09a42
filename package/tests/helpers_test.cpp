// Path, number and time helpers, and the wildcard and list matching.
#include <gtest/gtest.h>

#include "package/pkg_functions.h"
#include "package/qpk.h"
#include "package/wildcard.h"
#include "test_support/temp_dir.h"

namespace {

// Checks the path, number, time, matching and folder helpers against fixed results, largely
// through tables of inputs. Many of the helpers fill a buffer given by the caller and also return
// the text, so a result can be compared right in the call; Join copies it into a string before its
// local buffer ends. The tests share no data, but the time test sets the time zone of the whole
// process to UTC and leaves it so.
std::string Join(const char* dir, const char* name) {
  char out[PKG_MAX_PATH];
  return QPK_MakeFilePath(out, dir, name);
}

}  // namespace

TEST(Helpers, MakeFilePathJoinsWithOneSeparator) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  // A separator already at the end of the folder is kept and the name's own is dropped; where
  // neither has one, a slash is added. Leading blanks of the name are skipped, and a blank name
  // gives the folder alone. With an empty folder the name keeps its leading separator.
  const Case cases[] = {
      {"C:\\in\\", "\\a.txt", "C:\\in\\a.txt"},
      {"", "\\a.txt", "\\a.txt"},
      {"/in", "   ", "/in"},
      {"/in", "  a.txt", "/in/a.txt"},
      {"/in/", "/a.txt", "/in/a.txt"},
      {nullptr, "a", "a"},
      {"  ", "  b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.dir, c.name), c.want) << c.dir << " + " << c.name;
  char out[PKG_MAX_PATH];
  // The relative form drops the leading separator, so the result cannot start at the root.
  EXPECT_STREQ(QPK_MakeRelativeFilePath(out, "\\root", "a"), "root/a");
  EXPECT_STREQ(QPK_MakeFilePath3(out, "/x", "y", "z"), "/x/y/z");
}

TEST(Helpers, PathParts) {
  EXPECT_STREQ(QPK_FilenameFromPath("C:\\in\\data.2.pkg"), "data.2.pkg");
  EXPECT_STREQ(QPK_FileExtFromPath("/in/data.2.pkg"), ".pkg");
  // The dot belongs to a folder, and only the last component is searched for an extension.
  EXPECT_EQ(QPK_FileExtFromPath("/in.d/data"), nullptr);
  EXPECT_EQ(QPK_IsDots("/a/.."), 1);
  EXPECT_EQ(QPK_IsDots("/a/..b"), 0);
  char dir[PKG_MAX_PATH], name[PKG_MAX_PATH];
  QPK_SplitFilepath("a\\b/c.txt", dir, name);
  EXPECT_STREQ(dir, "a\\b");
  EXPECT_STREQ(name, "c.txt");
  // The length of the root with its closing separator: two backslashes, "server", a backslash,
  // "share" and a backslash make 2 + 6 + 1 + 5 + 1 = 15. A server without a share counts whole, 8.
  EXPECT_EQ(QPK_GetVolumeFromPath("\\\\server\\share\\dir"), 15);
  EXPECT_EQ(QPK_GetVolumeFromPath("\\\\server"), 8);
  EXPECT_EQ(QPK_GetVolumeFromPath("C:\\dir"), 3);
  EXPECT_EQ(QPK_GetVolumeFromPath("/var/lib"), 1);
}

TEST(Helpers, PartNumberFromFileName) {
  // The number has to stand alone between the last two dots of the file name. Other text there, or
  // a dot in a folder name, gives 0, the same result as for an unnumbered first part.
  EXPECT_EQ(QPK_PkgNoFromFilename("C:\\in\\data.12.pkg"), 12u);
  EXPECT_EQ(QPK_PkgNoFromFilename("data.pkg"), 0u);
  EXPECT_EQ(QPK_PkgNoFromFilename("data.b12.pkg"), 0u);
  EXPECT_EQ(QPK_PkgNoFromFilename("/x.1/data"), 0u);
}

TEST(Helpers, NumbersAndSuffixes) {
  char out[PKG_MAX_PATH];
  EXPECT_STREQ(QPK_DWORDLONG2String(out, 1000), "1000");
  EXPECT_STREQ(QPK_DWORDLONG2String(out, 0), "0");
  EXPECT_STREQ(QPK_DWORDLONG2String(out, ~0ull), "18446744073709551615");
  // Without a given suffix, one is used only where the value divides evenly: 3145728 is 3 * 1024 *
  // 1024, but 1536 stays in bytes. Asking for k forces the division and drops the remainder, 1536
  // / 1024 = 1. T is the largest unit, so 2^50 prints as 1024T.
  EXPECT_STREQ(QPK_DWORDLONG2StringWithSuffix(out, 3145728, 0), "3M");
  EXPECT_STREQ(QPK_DWORDLONG2StringWithSuffix(out, 1536, 0), "1536");
  EXPECT_STREQ(QPK_DWORDLONG2StringWithSuffix(out, 1536, 'k'), "1K");
  EXPECT_STREQ(QPK_DWORDLONG2StringWithSuffix(out, 0, 0), "0");
  EXPECT_STREQ(QPK_DWORDLONG2StringWithSuffix(out, 1ull << 50, 0), "1024T");

  struct Case {
    const char* text;
    uint64_t want;
  };
  // All ones stands for bad text and overflow as well as for the largest value itself, so a caller
  // cannot tell them apart. 16777216t is 2^24 * 2^40 = 2^64 and just overflows; one less still
  // fits. Empty text is 0, not an error.
  const Case cases[] = {
      {" 64 k", 65536},
      {"17179869184g", ~0ull},
      {"12x", ~0ull},
      {"", 0},
      {"2M", 2097152},
      {"18446744073709551615", ~0ull},
      // One above the largest value: the last digit overflows.
      {"18446744073709551616", ~0ull},
      {"18446744073709551614", ~0ull - 1},
      {"16777216t", ~0ull},
      {"16777215T", 16777215ull << 40},
  };
  for (const auto& c : cases) EXPECT_EQ(QPK_String2DWORDLONG(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(QPK_String2DWORDLONG(nullptr), 0u);
}

TEST(Helpers, Times) {
  QpkFileTime ft;
  QPK_Time_tToFiletime(&ft, 1);
  // File times count 100-nanosecond steps from 1601, so one second past the Unix epoch is
  // 116444736000000000 + 10000000.
  const uint64_t one_second = 116444736010000000ull;
  EXPECT_EQ((static_cast<uint64_t>(ft.high) << 32) | ft.low, one_second);
  // A zero high half marks the old form, plain Unix seconds in the low half. The comparison
  // converts it first, so 1 equals the full file time of that second.
  QpkFileTime unix1{1, 0}, same{static_cast<uint32_t>(one_second), static_cast<uint32_t>(one_second >> 32)};
  EXPECT_EQ(QPK_CompFileTime(&unix1, &same), 0);
  QpkFileTime later{same.low + 1, same.high};
  EXPECT_EQ(QPK_CompFileTime(&same, &later), -1);
  QpkFileTime conv;
  QPK_PkgTime2Filetime(&conv, 1, 0);
  EXPECT_EQ(conv.low, same.low);
  // Zero means no time and stays zero instead of becoming the start of 1970.
  QPK_PkgTime2Filetime(&conv, 0, 0);
  EXPECT_EQ(conv.low | conv.high, 0u);
  char out[PKG_MAX_PATH];
  QpkFileTime zero{0, 0};
  EXPECT_STREQ(QPK_FileTimeToString(out, &zero), "                ");
  // Times are printed in local time, so the zone is fixed before the text is compared.
  setenv("TZ", "UTC", 1);
  tzset();
  QpkFileTime t{1700000000u, 0};  // 2023-11-14 22:13:20 UTC in the old form
  EXPECT_STREQ(QPK_FileTimeToString(out, &t), "11/14/2023 22:13");
  EXPECT_NE(t.high, 0u) << "the old form is converted in place";
}

TEST(Helpers, WildcardMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    int want;
  };
  // Letter case is ignored and both slashes are equal. An empty set matches no character at all,
  // so "[]x" takes "x", while a set that is never closed fails. The long run of a's against many
  // stars has to fail quickly, which trying every split would not.
  const Case cases[] = {
      {"Report.TXT", "*.t?t", 1},  {"a", "[!a]", 0},        {"b", "[!a]", 1},   {"m", "[a-k]", 0},
      {"C", "[a-k]", 1},           {"", "[]", 1},           {"x", "[]x", 1},    {"a", "[abc", 0},
      {"", "[a]", 0},              {"ab", "a?", 1},         {"a", "a?", 0},     {"dir\\f.c", "DIR/*.C", 1},
      {"abcabd", "*ab?", 1},       {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", 0},
      {"x-y", "x[-]y", 1},         {"", "*", 1},            {"a", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tovra::pkg::WildcardMatch(c.text, c.pattern), c.want == 1) << c.text << " ~ " << c.pattern;
}

TEST(Helpers, IsFileInListComparesFoldersExactlyUnlessWhole) {
  PkgFileEntry list[] = {{"DOCS\\*.txt", nullptr, 0, 0, 0, nullptr, nullptr},
                         {"*.bin", nullptr, 0, 0, 0, nullptr, nullptr},
                         {nullptr, nullptr, 0, 0, 0, nullptr, nullptr}};
  EXPECT_EQ(IsFileInList("docs\\a.txt", list, 0), &list[0]);
  EXPECT_EQ(IsFileInList("docs/a.txt", list, 0), &list[0]);
  EXPECT_EQ(IsFileInList("a.txt", list, 0), nullptr);
  EXPECT_EQ(IsFileInList("sub\\x.bin", list, 0), nullptr);
  // With 1 the whole path is held against the pattern, so the star also runs across the separator;
  // with 0 above, a pattern without a folder matches only names without one.
  EXPECT_EQ(IsFileInList("sub\\x.bin", list, 1), &list[1]);
  PkgFileEntry only_txt[] = {{"*.txt", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  EXPECT_EQ(IsFileInList("docs\\a.txt", only_txt, 0), nullptr);
  EXPECT_EQ(IsFileInList("a.txt", nullptr, 0), nullptr);
}

TEST(Helpers, CreateDirectoryTreeAndUniquePrefix) {
  const tovra::test::TempDir folder;
  const std::string base = folder.path();
  EXPECT_EQ(QPK_CreateDirectoryTree((base + "/a/b/c").c_str()), 1);
  // A tree that already exists counts as success; a plain file in the way, as below, does not.
  EXPECT_EQ(QPK_CreateDirectoryTree((base + "/a/b/c").c_str()), 1);
  FILE* f = fopen((base + "/file").c_str(), "w");
  fclose(f);
  EXPECT_EQ(QPK_CreateDirectoryTree((base + "/file/x").c_str()), 0);
  char prefix[PKG_MAX_PATH];
  snprintf(prefix, sizeof prefix, "%s/p.tmp", base.c_str());
  ASSERT_EQ(QPK_GetUniqueFilePrefix(prefix), 1);
  EXPECT_EQ(std::string(prefix).rfind(base + "/p.tmp", 0), 0u);
  // The prefix is lengthened in place, so its buffer needs room to spare. The 6 is the length of
  // "/p.tmp".
  EXPECT_GT(strlen(prefix), base.size() + 6);
}
