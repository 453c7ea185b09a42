// Whole package jobs through the exported functions: create, append, list,
// extract, split, wrap and unwrap.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "package/package_file.h"
#include "package/pkg_functions.h"
#include "package/tests/test_util.h"

using namespace pkgtest;

namespace {

struct Tree {
  TempDir dir;
  std::string text = std::string(300000, 'x') + "tail";
  std::string binary = RandomBytes(200000, 7);
  Tree() {
    WriteText(dir / "src/a.txt", text);
    WriteText(dir / "src/bin/b.dat", binary);
    fs::create_directories(dir / "src/docs");
    WriteText(dir / "src/run.tvr", "script");
  }
};

PkgParams Params(const std::string& pkg, const std::string& base, PkgFileEntry* files) {
  PkgParams p{};
  p.create = 1;
  p.path = pkg.c_str();
  p.files = files;
  p.baseDir = base.c_str();
  p.error = Collect;
  p.message = Collect;
  return p;
}

int64_t MTimeNs(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::vector<std::string> Listing(const std::string& pkg, uint32_t flags = 0) {
  Texts().clear();
  EXPECT_EQ(ListPkg(pkg.c_str(), nullptr, flags, Collect, Collect), 0) << AllTexts();
  return Texts();
}

}  // namespace

TEST(RoundTrip, CreateListExtractKeepsContentTimesAndMarks) {
  Tree t;
  const std::string pkg = t.dir / "out/p.tpk";
  fs::create_directories(t.dir / "out");
  ExtraInfoList extra;
  extra.Add(40000, "v1", 3);
  PkgFileEntry files[] = {
      {"a.txt", "first file", PKG_ENTRY_COMPRESSED, 0, 0, extra.GetHead(), nullptr},
      {"bin/*.dat", nullptr, 0, 0, 0, nullptr, nullptr},
      {"docs", nullptr, 0, 0, 0, nullptr, nullptr},
      {"run.tvr", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
      {nullptr, nullptr, 0, 0, 0, nullptr, nullptr}};
  const std::string base = t.dir / "src";
  PkgParams p = Params(pkg, base, files);
  p.name = "Nightly";
  p.comment = "all of it";
  p.mainFile = "a.txt";
  p.autoScript = "run.tvr";
  char file_name[PKG_MAX_PATH];
  p.fileName = file_name;
  Texts().clear();
  ASSERT_EQ(Add2Pkg(&p), 0) << AllTexts();
  EXPECT_EQ(p.partCount, 1u);
  EXPECT_EQ(std::string(file_name), pkg);
  EXPECT_EQ(p.files->path, nullptr) << "the file-list word moves past every record";

  const auto lines = Listing(pkg);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("Package: Nightly\nLast modified: ", 0), 0u);
  EXPECT_EQ(lines[1], "Comment: all of it");
  // Newest entry first; names as the format stores them.
  EXPECT_NE(lines[2].find("  --ca- run.tvr"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("  d---- docs\\"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("  ----- bin\\b.dat"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("  --c-m a.txt"), std::string::npos) << lines[5];
  EXPECT_NE(lines[5].find(" 300004 first file"), std::string::npos) << lines[5];

  const std::string dest = t.dir / "dest";
  Texts().clear();
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, 0, Collect), 0) << AllTexts();
  EXPECT_EQ(ReadText(dest + "/a.txt"), t.text);
  EXPECT_EQ(ReadText(dest + "/bin/b.dat"), t.binary);
  EXPECT_TRUE(fs::is_directory(dest + "/docs"));
  EXPECT_EQ(FilesBelow(dest), (std::vector<std::string>{"a.txt", "bin", "bin/b.dat", "docs", "run.tvr"}));
  // FILETIME keeps 100 ns steps.
  EXPECT_EQ(MTimeNs(dest + "/a.txt") / 100, MTimeNs(base + "/a.txt") / 100);
  struct stat st;
  stat((dest + "/bin/b.dat").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
}

TEST(RoundTrip, AppendKeepsEarlierEntriesAndExtraInformation) {
  Tree t;
  const std::string pkg = t.dir / "p.tpk";
  const std::string base = t.dir / "src";
  PkgFileEntry first[] = {{"a.txt", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
  PkgParams p = Params(pkg, base, first);
  ASSERT_EQ(Add2Pkg(&p), 0);
  PkgFileEntry second[] = {{"run.tvr", "later", 0, 0, 0, nullptr, nullptr}, {}};
  PkgParams q = Params(pkg, base, second);
  q.create = 0;
  q.name = "Second";
  ASSERT_EQ(Add2Pkg(&q), 0);

  CQpkFactory factory;
  void* out = nullptr;
  ASSERT_EQ(factory.GetQpkInterface(&out, nullptr), 0);
  auto* pf = static_cast<IPackageFile*>(out);
  ASSERT_EQ(pf->Open(pkg.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  EXPECT_STREQ(pf->GetPackageName(), "Second");
  pf->InitIteration(0xFFFF, 0);
  std::vector<std::string> names, sources;
  while (pf->NextEntry(PKG_ENTRY_CONTINUED) == 0) {
    names.push_back(pf->GetEntryName());
    uint32_t len = 0;
    const uint8_t* raw = pf->GetEntryExtraInfo(&len);
    pf->BeginExtraIteration(raw, len);
    uint32_t id, dlen;
    const uint8_t* data = pf->NextExtraRecord(&id, &dlen);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(id, PKG_EXTRA_SOURCE_PATH);
    sources.emplace_back(reinterpret_cast<const char*>(data));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"run.tvr", "a.txt"}));
  EXPECT_EQ(sources, (std::vector<std::string>{base + "/run.tvr", base + "/a.txt"}));
}

TEST(RoundTrip, SplitPackageReadsBackFromAnyPartAndEveryPieceIsSeen) {
  TempDir d;
  const std::string big = RandomBytes(700000, 3);
  WriteText(d / "src/big.bin", big);
  WriteText(d / "src/small.txt", "small");
  const std::string pkg = d / "s.tpk";
  PkgFileEntry files[] = {{"big.bin", nullptr, 0, 0, 0, nullptr, nullptr},
                          {"small.txt", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.splitSize = "200k";
  Texts().clear();
  ASSERT_EQ(Add2Pkg(&p), 0) << AllTexts();
  ASSERT_EQ(p.partCount, 4u);
  EXPECT_NE(AllTexts().find("The package is split in 4 files:\n first file " + d.path() + "/s.tpk\n"),
            std::string::npos);
  for (int n = 1; n < 4; ++n) EXPECT_TRUE(fs::exists(d / ("s." + std::to_string(n) + ".tpk")));

  // Every piece: the first ends part 0, middle pieces fill parts alone.
  CQpkFactory factory;
  void* out = nullptr;
  factory.GetQpkInterface(&out, nullptr);
  auto* pf = static_cast<IPackageFile*>(out);
  ASSERT_EQ(pf->Open((d / "s.2.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  EXPECT_EQ(pf->GetPartCount(), 4u);
  pf->InitIteration(0xFFFF, 0);
  std::vector<std::pair<std::string, int>> pieces;
  std::set<uint32_t> ids;
  while (pf->NextEntry(0) == 0) {
    uint8_t block[48];
    pf->CopyEntryBlock(block, 48);
    PkgPosition at;
    pf->GetIterationState(&at);
    pieces.emplace_back(pf->GetEntryName(), at.part * 10 + block[34]);
    if (std::string(pf->GetEntryName()) == "big.bin") ids.insert(block[36] | block[37] << 8 | block[38] << 16 | block[39] << 24);
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<std::string, int>>{
                        {"small.txt", 30}, {"big.bin", 33}, {"big.bin", 22}, {"big.bin", 11}, {"big.bin", 0}}));
  EXPECT_EQ(ids.size(), 1u) << "all pieces share the entry id";

  const std::string dest = d / "dest";
  Texts().clear();
  ASSERT_EQ(ExtractFromPkg((d / "s.1.tpk").c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, 0, Collect), 0)
      << AllTexts();
  EXPECT_EQ(ReadText(dest + "/big.bin"), big);
  EXPECT_EQ(ReadText(dest + "/small.txt"), "small");
}

TEST(RoundTrip, SplitSizeOfOneChunkKeepsOnePart) {
  TempDir d;
  WriteText(d / "src/big.bin", RandomBytes(500000, 4));
  const std::string pkg = d / "s.tpk";
  PkgFileEntry files[] = {{"big.bin", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.splitSize = "131072";
  ASSERT_EQ(Add2Pkg(&p), 0);
  EXPECT_EQ(p.partCount, 1u);
  EXPECT_FALSE(fs::exists(d / "s.1.tpk"));
}

TEST(RoundTrip, IncompressibleChunkMultipleIsStoredCompressedAndExtractsIdentically) {
  TempDir d;
  const std::string data = RandomBytes(4 * 131072, 9);
  WriteText(d / "src/r.bin", data);
  WriteText(d / "src/empty", "");
  const std::string pkg = d / "c.tpk";
  PkgFileEntry files[] = {{"r.bin", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"empty", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  ASSERT_EQ(Add2Pkg(&p), 0);
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "x").c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr), 0);
  EXPECT_EQ(ReadText(d / "x/r.bin"), data);
  EXPECT_TRUE(fs::exists(d / "x/empty"));
  EXPECT_EQ(fs::file_size(d / "x/empty"), 0u);
}

TEST(RoundTrip, WrappedFilesBecomePartsAndTakeOutRenamesThemBack) {
  TempDir d;
  const std::string one = RandomBytes(300000, 1), two = RandomBytes(250000, 2);
  WriteText(d / "src/one.bin", one);
  WriteText(d / "src/two.bin", two);
  WriteText(d / "src/note.txt", "note");
  const std::string pkg = d / "w.tpk";
  PkgFileEntry files[] = {{"note.txt", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"*.bin", nullptr, 0, 1, 0, nullptr, nullptr},
                          {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  Texts().clear();
  ASSERT_EQ(Add2Pkg(&p), 0) << AllTexts();
  EXPECT_EQ(p.partCount, 3u);
  EXPECT_FALSE(fs::exists(d / "src/one.bin")) << "wrapping moves the file into the package";
  struct stat part1, part2;
  ASSERT_EQ(stat((d / "w.1.tpk").c_str(), &part1), 0);
  ASSERT_EQ(stat((d / "w.2.tpk").c_str(), &part2), 0);

  const std::string dest = d / "dest";
  Texts().clear();
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, PKG_EXTRACT_TAKE_OUT,
                           Collect), 0)
      << AllTexts();
  EXPECT_EQ(ReadText(dest + "/one.bin"), one);
  EXPECT_EQ(ReadText(dest + "/two.bin"), two);
  EXPECT_EQ(ReadText(dest + "/note.txt"), "note");
  struct stat got1, got2;
  stat((dest + "/one.bin").c_str(), &got1);
  stat((dest + "/two.bin").c_str(), &got2);
  EXPECT_EQ(got1.st_ino, part1.st_ino) << "renamed, not copied";
  EXPECT_EQ(got2.st_ino, part2.st_ino);
  EXPECT_EQ(FilesBelow(d.path()), (std::vector<std::string>{"dest", "dest/note.txt", "dest/one.bin", "dest/two.bin", "src", "src/note.txt"}));
}

TEST(RoundTrip, TakeOutRemovesOnlyTheEntriesItExtracted) {
  TempDir d;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteText(d / (std::string("src/") + n), std::string(5000, n[0]));
  const std::string pkg = d / "t.tpk";
  PkgFileEntry files[] = {{"*.txt", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  ASSERT_EQ(Add2Pkg(&p), 0);

  PkgFileEntry only_c[] = {{"c.txt", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), only_c, (d / "one").c_str(), PKG_OVERWRITE_ALWAYS, PKG_EXTRACT_TAKE_OUT,
                           nullptr), 0);
  EXPECT_EQ(FilesBelow(d / "one"), (std::vector<std::string>{"c.txt"}));
  PkgFileEntry only_a[] = {{"a.txt", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), only_a, (d / "two").c_str(), PKG_OVERWRITE_ALWAYS, PKG_EXTRACT_TAKE_OUT,
                           nullptr), 0);
  EXPECT_EQ(FilesBelow(d / "two"), (std::vector<std::string>{"a.txt"}));
  // b was never extracted: it is still in the package.
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "three").c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr), 0);
  EXPECT_EQ(ReadText(d / "three/b.txt"), std::string(5000, 'b'));
}

TEST(RoundTrip, TakeOutOfEveryEntryOrSkippedExistingLeavesNoParts) {
  TempDir d;
  WriteText(d / "src/big.bin", RandomBytes(500000, 5));
  WriteText(d / "src/x.txt", "x");
  WriteText(d / "dest/x.txt", "already here");
  const std::string pkg = d / "t.tpk";
  PkgFileEntry files[] = {{"*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.splitSize = "150k";
  ASSERT_EQ(Add2Pkg(&p), 0);
  ASSERT_GT(p.partCount, 2u);
  Texts().clear();
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "dest").c_str(), PKG_OVERWRITE_NEVER, PKG_EXTRACT_TAKE_OUT,
                           Collect), 0);
  EXPECT_EQ(AllTexts(), "x.txt already exists. Skipped.\n");
  EXPECT_EQ(ReadText(d / "dest/x.txt"), "already here");
  EXPECT_EQ(ReadText(d / "dest/big.bin"), ReadText(d / "src/big.bin"));
  for (const auto& f : FilesBelow(d.path())) EXPECT_EQ(f.find(".tpk"), std::string::npos) << f;
}

TEST(RoundTrip, PackageInsideItsOwnFolderIsNotAddedToItselfAndEmptyPatternsAddNothing) {
  TempDir d;
  WriteText(d / "src/a.txt", "a");
  const std::string pkg = d / "src/self.tpk";
  PkgFileEntry files[] = {{"*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"*.none", nullptr, 0, 0, 0, nullptr, nullptr},
                          {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  ASSERT_EQ(Add2Pkg(&p), 0);
  EXPECT_EQ(EntryNames(pkg), std::vector<std::string>{"a.txt"});
  p = Params(pkg, base, files);
  p.create = 0;
  p.options = PKG_OPT_RECURSE;
  ASSERT_EQ(Add2Pkg(&p), 0);
  EXPECT_EQ(EntryNames(pkg), (std::vector<std::string>{"a.txt", "a.txt"}));
}

// A file list may name its files with either separator at any depth; a
// file it names that is not there is an error that names it, and the
// package is not made without it.
TEST(RoundTrip, ListedFilesAreFoundWithEitherSeparatorAtAnyDepthAndAMissingOneIsAnError) {
  TempDir d;
  for (const char* f : {"a.dat", "t/y.dat", "t/sub/x.dat", "u/v/w/z.dat", "u/v/w/q.dat"}) WriteText(d / (std::string("src/") + f), f);
  const std::string pkg = d / "p.tpk";
  const std::string base = d / "src";
  PkgFileEntry files[] = {{"a.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"t\\y.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"t\\sub\\x.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"u/v\\w/z.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"u\\v\\w\\q*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {}};
  Texts().clear();
  PkgParams p = Params(pkg, base, files);
  ASSERT_EQ(Add2Pkg(&p), 0) << AllTexts();
  EXPECT_EQ(EntryNames(pkg), (std::vector<std::string>{"u\\v\\w\\q.dat", "u\\v\\w\\z.dat", "t\\sub\\x.dat",
                                                       "t\\y.dat", "a.dat"}));

  for (const char* missing : {"t\\sub\\none.dat", "t/none/x.dat", "none.dat"}) {
    SCOPED_TRACE(missing);
    PkgFileEntry with_missing[] = {{"a.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                                   {missing, nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                                   {}};
    Texts().clear();
    p = Params(pkg, base, with_missing);
    EXPECT_NE(Add2Pkg(&p), 0);
    EXPECT_NE(AllTexts().find(missing), std::string::npos) << AllTexts();
  }
}

TEST(RoundTrip, RecursiveAddWithPrefixStripAndOmit) {
  Tree t;
  const std::string pkg = t.dir / "r.tpk";
  PkgFileEntry files[] = {{"*.dat", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"docs", nullptr, 0, 0, 0, nullptr, nullptr},
                          {}};
  const std::string base = t.dir / "src";
  PkgParams p = Params(pkg, base, files);
  p.options = PKG_OPT_RECURSE;
  p.prefix = "top";
  ASSERT_EQ(Add2Pkg(&p), 0);
  EXPECT_EQ(EntryNames(pkg), (std::vector<std::string>{"top\\docs", "top\\bin\\b.dat"}));
  p = Params(pkg, base, files);
  p.options = PKG_OPT_RECURSE | PKG_OPT_STRIP_PATH;
  ASSERT_EQ(Add2Pkg(&p), 0);
  EXPECT_EQ(EntryNames(pkg), std::vector<std::string>{"b.dat"});
}

TEST(RoundTrip, StoredEntryBeginningItsOwnPartIsUnwrappedAcrossParts) {
  TempDir d;
  const std::string big = RandomBytes(650000, 21);
  WriteText(d / "src/big.bin", big);
  WriteText(d / "src/small.txt", "small");
  const std::string pkg = d / "u.tpk";
  PkgFileEntry files[] = {{"small.txt", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {"big.bin", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr},
                          {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.splitSize = "200k";
  p.splitOnEntrySize = "100k";
  ASSERT_EQ(Add2Pkg(&p), 0);
  ASSERT_EQ(p.partCount, 5u) << "small.txt alone in part 0, big.bin from part 1 on";
  struct stat first_piece;
  ASSERT_EQ(stat((d / "u.1.tpk").c_str(), &first_piece), 0);
  Texts().clear();
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "x").c_str(), PKG_OVERWRITE_ALWAYS, PKG_EXTRACT_TAKE_OUT,
                           Collect), 0)
      << AllTexts();
  EXPECT_EQ(ReadText(d / "x/big.bin"), big);
  struct stat got;
  stat((d / "x/big.bin").c_str(), &got);
  EXPECT_EQ(got.st_ino, first_piece.st_ino) << "the part holding the first piece became the file";
  EXPECT_EQ(ReadText(d / "x/small.txt"), "small");
  for (const auto& f : FilesBelow(d.path())) EXPECT_EQ(f.find(".tpk"), std::string::npos) << f;
}

TEST(RoundTrip, ListingGoesOnInTheEarlierPartAfterABrokenPart) {
  TempDir d;
  for (const char* n : {"a", "b", "c", "d"}) WriteText(d / (std::string("src/") + n), RandomBytes(150000, n[0]));
  const std::string pkg = d / "l.tpk";
  PkgFileEntry files[] = {{"*", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  const std::string base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.splitSize = "200k";
  p.splitOnEntrySize = "100k";  // every file begins a part of its own
  ASSERT_EQ(Add2Pkg(&p), 0);
  ASSERT_EQ(p.partCount, 4u);
  // Part 2 claims to belong to another package: the walk from the last part
  // has to step over it and still know its own package's id.
  const std::string part2 = d / "l.2.tpk";
  std::string bytes = ReadText(part2);
  bytes[bytes.size() - 12] ^= 0x55;
  WriteText(part2, bytes);

  Texts().clear();
  std::vector<std::string> out;
  static std::vector<std::string>* lines;
  lines = &out;
  const std::string last = d / "l.3.tpk";
  ASSERT_EQ(ListPkg(last.c_str(), nullptr, PKG_SALVAGE, [](const char* t) { lines->push_back(t); }, Collect), 0);
  EXPECT_EQ(AllTexts(), "Error reading " + d / "l.2.tpk" + ": File is corrupt or not a Tovra Package\n");
  std::string names;
  for (const auto& l : out)
    if (l.size() > 65) names += l.substr(4 + 24, 1);
  EXPECT_EQ(names.substr(names.size() - 3), "dba") << "d in part 3, then b and a in parts 1 and 0";
}

TEST(RoundTrip, SetPackageInfoRenamesAndMovesTheMarks) {
  Tree t;
  const std::string pkg = t.dir / "i.tpk";
  ASSERT_EQ(BuildPackage(pkg, t.dir / "src", {"a.txt", "run.tvr"}), 0);
  PkgParams p{};
  p.path = pkg.c_str();
  p.name = "Renamed";
  p.comment = "new comment";
  p.mainFile = "RUN.TVR";
  p.autoScript = "a.txt";
  p.error = Collect;
  p.message = Collect;
  Texts().clear();
  ASSERT_EQ(SetPackageInfo(&p), 0) << AllTexts();
  EXPECT_TRUE(Texts().empty()) << AllTexts();
  auto lines = Listing(pkg);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("Package: Renamed\n", 0), 0u);
  EXPECT_EQ(lines[1], "Comment: new comment");
  EXPECT_NE(lines[2].find("--c-m run.tvr"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("--ca- a.txt"), std::string::npos) << lines[3];

  p.mainFile = "missing.txt";
  p.autoScript = "gone.tvr";
  Texts().clear();
  ASSERT_EQ(SetPackageInfo(&p), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"missing.txt not found. No mainfile is set.\n",
                                               "gone.tvr not found. No autoscript file is set.\n"}));
  lines = Listing(pkg);
  EXPECT_NE(lines[2].find("--c-- run.tvr"), std::string::npos) << "a mark names one entry or none";

  // Only the filtered entries are listed and extracted, without their folders on request.
  const std::string two = t.dir / "two.tpk";
  ASSERT_EQ(BuildPackage(two, t.dir / "src", {"a.txt", "bin/b.dat"}), 0);
  PkgFileEntry filter[] = {{"*.dat", nullptr, 0, 0, 0, nullptr, nullptr}, {}};
  Texts().clear();
  ASSERT_EQ(ListPkg(two.c_str(), filter, PKG_MATCH_WHOLE_NAME, Collect, Collect), 0);
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_NE(Texts()[1].find("bin\\b.dat"), std::string::npos);
  ASSERT_EQ(ExtractFromPkg(two.c_str(), filter, (t.dir / "x").c_str(), PKG_OVERWRITE_ALWAYS,
                           PKG_EXTRACT_STRIP_PATH | PKG_MATCH_WHOLE_NAME, nullptr), 0);
  EXPECT_EQ(FilesBelow(t.dir / "x"), std::vector<std::string>{"b.dat"});
  EXPECT_EQ(ReadText(t.dir / "x/b.dat"), t.binary);
}

// A recursive add of more files than are read ahead, in nested folders with a
// link among them, stores every file with its own bytes in the order of the
// walk (each folder's items by name, a folder's entry before its files).
TEST(RoundTrip, RecursiveAddOfManyFilesKeepsWalkOrderAndContent) {
  TempDir d;
  std::vector<std::string> walk;
  for (int folder = 0; folder < 3; ++folder) {
    // Appended, not "d" + std::to_string(folder): g++ 12 gives a false -Wrestrict warning for that form.
    std::string dir = "d";
    dir += std::to_string(folder);
    walk.push_back(dir);
    for (int i = 0; i < 40; ++i) {
      std::string name = dir;
      name += "/f";
      name += std::to_string(100 + i);
      WriteText(d / "src" + "/" + name,
                RandomBytes(100 + 37 * static_cast<size_t>(i), static_cast<unsigned>(folder * 100 + i)));
      walk.push_back(name);
    }
  }
  fs::create_symlink(d / "src/d0/f100", d / "src/d2/link");
  walk.push_back("d2/link");
  PkgFileEntry files[] = {{"*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
  const std::string pkg = d / "many.tpk", base = d / "src";
  PkgParams p = Params(pkg, base, files);
  p.options = PKG_OPT_RECURSE;
  ASSERT_EQ(Add2Pkg(&p), 0) << AllTexts();
  // Newest entry first, in the stored form of the names.
  std::vector<std::string> stored;
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    std::string name = *it;
    std::replace(name.begin(), name.end(), '/', '\\');
    stored.push_back(name);
  }
  EXPECT_EQ(EntryNames(pkg), stored);
  const std::string dest = d / "dest";
  ASSERT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, 0, Collect), 0) << AllTexts();
  for (const std::string& name : walk) {
    if (fs::is_directory(base + "/" + name)) continue;
    EXPECT_EQ(ReadText(dest + "/" + name), ReadText(base + "/" + name)) << name;
  }
}
