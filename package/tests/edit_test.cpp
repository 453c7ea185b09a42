// Rebuilding a package, deleting entries from it, and deleting or renaming
// all its parts.
#include <gtest/gtest.h>

#include "package/tests/test_util.h"
#include "test_support/file_size_limit.h"

using namespace pkgtest;

namespace {

// Changes packages on disk and checks what is left afterwards. The fixture writes three sources of
// 3000 equal letters, builds a package from them and unpacks it again on request; the last test
// works on plain files instead. Entries are listed newest first, so the order of the names after a
// call shows whether entries were cut off the end or copied into a new file. Messages gather in
// the list behind Texts(), which is cleared before a call whose messages are checked.
struct AbcPackage {
  TempDir d;
  std::string pkg = d / "e.tpk";
  AbcPackage() {
    for (const char* n : {"A", "B", "C"}) WriteText(d / (std::string("src/") + n), std::string(3000, n[0]));
    EXPECT_EQ(BuildPackage(pkg, d / "src", {"A", "B", "C"}, PKG_ENTRY_COMPRESSED, nullptr, "Name", "Comment"), 0);
  }
  // Unpacks the whole package into a folder emptied first, so a file left by an earlier call
  // cannot pass for the present content.
  std::string Extracted(const std::string& name) {
    fs::remove_all(d / "x");
    EXPECT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "x").c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr), 0);
    return ReadText(d / ("x/" + name));
  }
};

}  // namespace

// A rebuild reads the entries newest first and appends them in that order: C, B, A are written
// with A last, so A is listed first afterwards.
TEST(Edit, RebuildReversesTheOrderAndKeepsNameAndComment) {
  AbcPackage a;
  ASSERT_EQ(EntryNames(a.pkg), (std::vector<std::string>{"C", "B", "A"}));
  unsigned parts = 0;
  char name[PKG_MAX_PATH];
  Texts().clear();
  ASSERT_EQ(RebuildPkg(a.pkg.c_str(), nullptr, 0, nullptr, nullptr, &parts, name, Collect), 0) << AllTexts();
  EXPECT_EQ(EntryNames(a.pkg), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(FilesBelow(a.d.path()), (std::vector<std::string>{"e.tpk", "src", "src/A", "src/B", "src/C"}))
      << "no temporary part is left";
  EXPECT_EQ(parts, 1u);
  EXPECT_EQ(std::string(name), a.pkg);
  EXPECT_EQ(a.Extracted("B"), std::string(3000, 'B'));
  Texts().clear();
  ASSERT_EQ(ListPkg(a.pkg.c_str(), nullptr, 0, Collect, Collect), 0);
  EXPECT_EQ(Texts()[0].rfind("Package: Name\n", 0), 0u);
  EXPECT_EQ(Texts()[1], "Comment: Comment");
}

TEST(Edit, RebuildDropsRefreshesAndReplacesEntries) {
  AbcPackage a;
  WriteText(a.d / "src/B", "new B");
  // Refresh goes by file times, so both sources are set well apart from the copies packaged a
  // moment ago: B an hour ahead, C a hundred hours back.
  fs::last_write_time(a.d / "src/B", fs::file_time_type::clock::now() + std::chrono::hours(1));
  WriteText(a.d / "src/C", "new C");
  fs::last_write_time(a.d / "src/C", fs::file_time_type::clock::now() - std::chrono::hours(100));
  PkgFileEntry edits[] = {{"A", nullptr, 0, 0, PKG_EDIT_DROP, nullptr, nullptr},
                          {"B", nullptr, PKG_ENTRY_COMPRESSED, 0, PKG_EDIT_REFRESH, nullptr, nullptr},
                          {"C", nullptr, 0, 0, PKG_EDIT_REFRESH, nullptr, nullptr},
                          {}};
  unsigned parts = 0;
  ASSERT_EQ(RebuildPkg(a.pkg.c_str(), edits, 1, "300k", nullptr, &parts, nullptr, nullptr), 0);
  // With A dropped, C is copied first and B after it, which puts B at the head of the newest-first
  // listing.
  EXPECT_EQ(EntryNames(a.pkg), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(a.Extracted("B"), "new B") << "the newer source replaces the packaged copy";
  EXPECT_EQ(a.Extracted("C"), std::string(3000, 'C')) << "an older source is not taken";

  PkgFileEntry replace[] = {{"C", "replaced", 0, 0, PKG_EDIT_REPLACE, nullptr, nullptr}, {}};
  // Replace ignores the age: it takes the same old src/C that the refresh above passed over.
  ASSERT_EQ(RebuildPkg(a.pkg.c_str(), replace, 1, nullptr, nullptr, &parts, nullptr, nullptr), 0);
  EXPECT_EQ(a.Extracted("C"), "new C");
}

TEST(Edit, RebuildWhoseTrailerCannotBeWrittenKeepsTheOriginal) {
  AbcPackage a;
  const std::string before = ReadText(a.pkg);
  // The rebuilt entries take as many bytes as the original's; the trailer
  // behind them is what no longer fits under the file size limit.
  uint32_t trailer_length;
  {
    CQpkFactory f;
    void* out;
    f.GetQpkInterface(&out, nullptr);
    auto* p = static_cast<IPackageFile*>(out);
    ASSERT_EQ(p->Open(a.pkg.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED), 0);
    uint8_t block[48];
    p->CopyTrailerBlock(block, 48);
    // The record length sits at offset 42 of the 48-byte block, low byte first, and counts the
    // texts in front of the block too. Bytes 50 and 0 give 50, a block with two empty texts.
    trailer_length = block[42] | block[43] << 8;
  }
  Texts().clear();
  int r = 0;
  {
    // Ten bytes more than the entries need let the trailer begin but not end, as its block alone
    // takes 48.
    const tovra::test::FileSizeLimit limit(before.size() - trailer_length + 10);
    // Without the limit in force the rebuild would succeed and the checks below would test
    // nothing.
    ASSERT_TRUE(limit.Applied());
    r = RebuildPkg(a.pkg.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, Collect);
  }
  EXPECT_EQ(r, EFBIG);
  EXPECT_NE(AllTexts().find("Error setting the package trailer: File error: File too large"), std::string::npos)
      << AllTexts();
  EXPECT_EQ(ReadText(a.pkg), before);
  EXPECT_EQ(FilesBelow(a.d.path()), (std::vector<std::string>{"e.tpk", "src", "src/A", "src/B", "src/C"}));
}

TEST(Edit, DeleteFromThePackage) {
  struct Case {
    const char* what;
    std::vector<const char*> names;
    std::vector<std::string> left;
  };
  // The order left tells the two ways of deleting apart. Cutting C and B off the end leaves A
  // where it was, while taking out B copies C and then A, so the listing turns to A, C. When no
  // name matches, the order stays C, B, A and the call still succeeds.
  const Case cases[] = {
      {"the newest entries are cut off", {"C", "B"}, {"A"}},
      {"an entry in the middle needs a rebuild", {"B"}, {"A", "C"}},
      {"every entry", {"*"}, {}},
      {"no entry", {"Z"}, {"C", "B", "A"}},
  };
  for (const auto& c : cases) {
    AbcPackage a;
    std::vector<PkgFileEntry> list;
    for (const char* n : c.names) list.push_back({n, nullptr, 0, 0, 0, nullptr, nullptr});
    list.push_back({});
    // Starts at a wrong count, so the 1 expected below has to come from the call.
    unsigned parts = 9;
    Texts().clear();
    ASSERT_EQ(DeleteFromPkg(a.pkg.c_str(), list.data(), 1, &parts, nullptr, Collect), 0) << c.what << AllTexts();
    EXPECT_EQ(EntryNames(a.pkg), c.left) << c.what;
    EXPECT_EQ(parts, 1u) << c.what;
    CQpkFactory f;
    void* out;
    f.GetQpkInterface(&out, nullptr);
    auto* p = static_cast<IPackageFile*>(out);
    ASSERT_EQ(p->Open(a.pkg.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED), 0) << c.what;
    EXPECT_STREQ(p->GetPackageName(), "Name") << c.what;
    EXPECT_STREQ(p->GetPackageComment(), "Comment") << c.what;
  }
}

TEST(Edit, DeleteAndRenameEveryPart) {
  TempDir d;
  for (const char* n : {"d.x", "d.1.x", "d.2.x"}) WriteText(d / n, n);
  // The first part carries no number, so a count of 3 covers d.x, d.1.x and d.2.x. Each file holds
  // its old name, which shows below that the numbers were kept.
  ASSERT_EQ(RenamePkg((d / "d").c_str(), ".x", (d / "e").c_str(), ".y", 3, nullptr), 1);
  EXPECT_EQ(FilesBelow(d.path()), (std::vector<std::string>{"e.1.y", "e.2.y", "e.y"}));
  EXPECT_EQ(ReadText(d / "e.2.y"), "d.2.x");
  Texts().clear();
  // The count is one too high on purpose: the missing e.3.y is reported and makes the result 0,
  // yet the three real parts are still deleted.
  EXPECT_EQ(DeletePkg((d / "e").c_str(), ".y", 4, Collect), 0);
  EXPECT_EQ(AllTexts(), "Error deleting " + (d / "e.3.y") + "\n\n");
  EXPECT_TRUE(FilesBelow(d.path()).empty());
}
