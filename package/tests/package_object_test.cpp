// The package object and its factory: opening parts, extraction modes,
// copying entries, aborting and rolling back a failed entry.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "package/streams.h"
#include "package/tests/test_util.h"

using namespace pkgtest;

namespace {

// Keeps the factory in the same object as the raw pointer it handed out, so p is used only while
// its factory lives. The result of GetQpkInterface is not checked here; a test that got no object
// would fail at its first call through p.
struct Pkg {
  CQpkFactory factory;
  IPackageFile* p = nullptr;
  Pkg() {
    void* out = nullptr;
    factory.GetQpkInterface(&out, nullptr);
    p = static_cast<IPackageFile*>(out);
  }
  IPackageFile* operator->() { return p; }
};

// Steps to the entry of that name.
bool Find(IPackageFile* p, const std::string& name) {
  // Restarts the walk on every call, so a search does not depend on where an earlier one stopped.
  // The comparison is exact, so entries in folders must be asked for with backslashes, as in
  // "sub\\f.txt".
  p->InitIteration(0xFFFF, 0);
  // On a match the object is left standing on that entry, which is what ExtractCurrent and
  // CopyEntryFrom then work on. After a false result there is no such entry, so callers assert the
  // result first.
  while (p->NextEntry(PKG_ENTRY_CONTINUED) == 0)
    if (name == p->GetEntryName()) return true;
  return false;
}

}  // namespace

// A second request before Release reports 0 but does not write its out pointer, so callers cannot
// tell from the result alone that they got an object. After Release the factory hands one out
// again.
TEST(PackageObject, FactoryHandsOutOneObject) {
  CQpkFactory factory;
  void* first = nullptr;
  ASSERT_EQ(factory.GetQpkInterface(&first, nullptr), 0);
  ASSERT_NE(first, nullptr);
  // A marker that is neither null nor the first object, so the check below catches a write of
  // either one.
  void* second = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(factory.GetQpkInterface(&second, nullptr), 0);
  EXPECT_EQ(second, reinterpret_cast<void*>(0x1234));
  factory.Release();
  void* again = nullptr;
  EXPECT_EQ(factory.GetQpkInterface(&again, nullptr), 0);
  EXPECT_NE(again, nullptr);
}

// The name must match in case and version. A refused name also nulls the out pointer, which is why
// the pointer starts at 1: a call that left it alone would fail the second check.
TEST(PackageObject, InnerInterfaceByExactName) {
  Pkg pkg;
  struct Case {
    const char* name;
    int want;
  };
  const Case cases[] = {{"IFileRWex 1.0", 0}, {"ifilerwex 1.0", -20}, {"IFileRWex 1.1", -20}, {"", -20}};
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(pkg->GetInterface(&out, c.name), c.want) << c.name;
    EXPECT_EQ(out != nullptr, c.want == 0) << c.name;
  }
  // Starts at 7 so that the 0 read back proves the call wrote it. Together with the returned 1 it
  // gives the same numbers as the library version "1.0" below.
  int minor = 7;
  EXPECT_EQ(pkg->GetVersion(&minor), 1);
  EXPECT_EQ(minor, 0);
  char version[16];
  GetPkgLibraryVersion(version);
  EXPECT_STREQ(version, "1.0");
}

// Covers the kinds of code ErrorText takes: package codes are negative with fixed texts, -20 has
// an empty text, and a positive code is taken as an errno value.
TEST(PackageObject, ErrorTexts) {
  Pkg pkg;
  EXPECT_STREQ(pkg->ErrorText(-20), "");
  EXPECT_STREQ(pkg->ErrorText(-3), "File is corrupt or not a Tovra Package");
  EXPECT_STREQ(pkg->ErrorText(-33), "External termination");
  EXPECT_STREQ(pkg->ErrorText(ENOENT), "No such file or directory");
  // The text for -5 ends with the message of the current errno, so errno has to be set directly
  // before the call, with nothing between that could change it.
  errno = EACCES;
  EXPECT_STREQ(pkg->ErrorText(-5), "File error: Permission denied");
  // Room for seven characters and the ending zero. The longer message is cut to "Package", still
  // terminated, and the call reports 0 rather than an error.
  char small[8];
  EXPECT_EQ(GetPkgErrorMsg(-16, small, sizeof small), 0);
  EXPECT_STREQ(small, "Package");
}

TEST(PackageObject, OpeningPartsOfASplitPackage) {
  TempDir d;
  WriteText(d / "src/big.bin", RandomBytes(700000, 11));
  // Stored with flags 0, so the random bytes keep their length: 700000 bytes at 200k per part need
  // four files, data.pkg and data.1.pkg to data.3.pkg. The last one therefore carries part number
  // 3.
  ASSERT_EQ(BuildPackage(d / "data.pkg", d / "src", {"big.bin"}, 0, "200k"), 0);
  ASSERT_TRUE(fs::exists(d / "data.3.pkg"));
  {
    Pkg pkg;
    // Opened through a middle part, the object still reports the base path without the part
    // number, so the names of the other parts can be derived from it.
    ASSERT_EQ(pkg->Open((d / "data.2.pkg").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED), 0);
    EXPECT_STREQ(pkg->GetBasePath(), (d / "data").c_str());
    EXPECT_STREQ(pkg->GetExtension(), ".pkg");
    // Part names are compared without regard to case, and 12 is accepted although no such file
    // exists: only the form of the name counts. A non-numeric middle or another folder is refused.
    EXPECT_EQ(pkg->IsPartFileName((d / "DATA.12.PKG").c_str()), 1);
    EXPECT_EQ(pkg->IsPartFileName((d / "data.x.pkg").c_str()), 0);
    EXPECT_EQ(pkg->IsPartFileName((d / "sub/data.pkg").c_str()), 0);
  }
  {
    Pkg pkg;  // PKG_PARTS_LAST finds the last part from the first
    ASSERT_EQ(pkg->Open((d / "data.pkg").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_LAST), 0);
    uint8_t block[48];
    pkg->CopyTrailerBlock(block, 48);
    // Byte 34 of the 48-byte trailer block is the low byte of the part number, so 3 shows that the
    // trailer came from data.3.pkg and not from the file that was named.
    EXPECT_EQ(block[34], 3);
  }
  // Another package's part in the place of part 1.
  WriteText(d / "other/big.bin", RandomBytes(700000, 12));
  // Same file names and sizes but other random bytes, so its part 1 looks right from outside and
  // can be told apart only by what the part itself holds.
  ASSERT_EQ(BuildPackage(d / "other/data.pkg", d / "other", {"big.bin"}, 0, "200k"), 0);
  // Keeps the real part 1 aside, because the mismatch and missing-part cases destroy it and the
  // last case needs the set whole again.
  fs::copy_file(d / "data.1.pkg", d / "keep.1", fs::copy_options::overwrite_existing);
  fs::copy_file(d / "other/data.1.pkg", d / "data.1.pkg", fs::copy_options::overwrite_existing);
  {
    Pkg pkg;
    EXPECT_EQ(pkg->Open((d / "data.3.pkg").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL),
              PKG_E_CORRUPT_PART);
  }
  fs::remove(d / "data.1.pkg");
  {
    Pkg pkg;
    EXPECT_EQ(pkg->Open((d / "data.3.pkg").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL),
              PKG_E_MISSING_PART);
  }
  fs::rename(d / "keep.1", d / "data.1.pkg");
  // Only the file name changes here. The name now says part 9 while the trailer inside still says
  // 2, and opening just this one part is enough to notice the difference.
  fs::rename(d / "data.2.pkg", d / "data.9.pkg");
  {
    Pkg pkg;  // its trailer says part 2
    EXPECT_EQ(pkg->Open((d / "data.9.pkg").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED),
              PKG_E_CORRUPT);
  }
}

TEST(PackageObject, ExtractionModesAgainstAnExistingFile) {
  TempDir d;
  WriteText(d / "src/f.txt", "packaged");
  // Puts the entry two days back, between the two target times used below: one hour ahead of now
  // counts as newer, 100 hours back as older.
  fs::last_write_time(d / "src/f.txt", fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", {"f.txt"}), 0);
  struct Case {
    int mode;
    bool target_newer;
    int want;
    const char* after;
  };
  // The two rows with PKG_OVERWRITE_OLDER differ only in the target's time, so the time alone
  // decides there. Mode 7 is not one of the modes and must be refused before the target is
  // touched.
  const Case cases[] = {
      {PKG_OVERWRITE_NEVER, false, PKG_E_FILE_EXISTS, "existing"},
      {PKG_OVERWRITE_ALWAYS, true, 0, "packaged"},
      {PKG_OVERWRITE_OLDER, true, PKG_E_FILE_NEWER, "existing"},
      {PKG_OVERWRITE_OLDER, false, 0, "packaged"},
      {7, false, PKG_E_INVALID_PARAMETER, "existing"},
  };
  for (const auto& c : cases) {
    const std::string target = d / "dest/f.txt";
    WriteText(target, "existing");
    const auto when = fs::file_time_type::clock::now() + std::chrono::hours(c.target_newer ? 1 : -100);
    fs::last_write_time(target, when);
    Pkg pkg;
    ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
    ASSERT_TRUE(Find(pkg.p, "f.txt"));
    // Filled beforehand so that the empty string expected after a refusal proves the call cleared
    // it. On success it holds the full path of the written file.
    char out[PKG_MAX_PATH] = "x";
    EXPECT_EQ(pkg->ExtractCurrent((d / "dest").c_str(), out, c.mode, 0), c.want) << "mode " << c.mode;
    EXPECT_EQ(ReadText(target), c.after) << "mode " << c.mode;
    EXPECT_STREQ(out, c.want == 0 ? target.c_str() : "");
    // Equal content alone would not reveal a file that was rewritten or had its time set, so a
    // refused extraction must leave the modification time as well.
    if (c.want != 0) {
      EXPECT_EQ(fs::last_write_time(target), when) << "untouched";
    }
  }
  // Checked once after the loop, so it covers what the refused and the successful runs together
  // have left in the folder.
  EXPECT_EQ(FilesBelow(d / "dest"), std::vector<std::string>{"f.txt"}) << "no temporary file is left";
}

// The process killed while an entry is written: what stands under the
// entry's name is never half of it (least of all a half that looks newer
// than the package), and the next extraction into that folder takes the
// entry in whole and removes what the killed one left.
TEST(PackageObject, AnExtractionKilledHalfwayLeavesNoHalfFileAndTheNextTakesItsLeftoversAway) {
  TempDir d;
  // Large enough that the watching thread below can see a growing file, past 1 MiB of 48 MiB, well
  // before the extraction is finished.
  const std::string data = RandomBytes(48u << 20, 5);
  WriteText(d / "src/big.bin", data);
  // A file left by the kill carries a recent time. With the entry two days old, a half file under
  // its name would count as newer, and PKG_OVERWRITE_OLDER would refuse to replace it.
  fs::last_write_time(d / "src/big.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", {"big.bin"}, 0), 0) << AllTexts();
  fs::create_directories(d / "dest");
  const std::string dest = d / "dest";
  // The extraction needs a process of its own, because the kill ends the whole process and the
  // parent must live on to inspect the folder.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies as soon as the entry's data is on its way into the folder.
    std::thread([dest] {
      // Polls without a pause to catch the file while it grows, whatever name it has. SIGKILL
      // cannot be handled, so no destructor or cleanup code of the extraction gets to run.
      for (;;) {
        for (const auto& e : fs::directory_iterator(dest)) {
          std::error_code ec;
          if (e.is_regular_file(ec) && e.file_size(ec) > (1u << 20)) raise(SIGKILL);
        }
      }
    }).detach();
    Pkg pkg;
    if (pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL) != 0 ||
        !Find(pkg.p, "big.bin")) {
      // _exit skips destructors and exit handlers, so the child does not run the destructor of the
      // TempDir it shares with the parent. Codes 2 and 3 tell a failed setup from an extraction
      // that ended before the kill.
      _exit(2);
    }
    char out[PKG_MAX_PATH];
    pkg->ExtractCurrent(dest.c_str(), out, PKG_OVERWRITE_OLDER, 0);
    _exit(3);  // finished before the kill
  }
  int status = 0;
  // Must come before the folder is looked at: only once the child is gone is its state final. The
  // next check rejects a child that exited by itself, since then nothing was interrupted.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_FALSE(fs::exists(d / "dest/big.bin")) << "a half-written file stands under the entry's name";
  ASSERT_EQ(FilesBelow(d / "dest").size(), 1u) << "the killed extraction's file beside it";

  Pkg pkg;
  ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  ASSERT_TRUE(Find(pkg.p, "big.bin"));
  char out[PKG_MAX_PATH];
  ASSERT_EQ(pkg->ExtractCurrent(dest.c_str(), out, PKG_OVERWRITE_OLDER, 0), 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 48 MiB.
  EXPECT_TRUE(ReadText(d / "dest/big.bin") == data);
  EXPECT_EQ(FilesBelow(d / "dest"), std::vector<std::string>{"big.bin"}) << "the leftover stays";
}

// What a power cut after an entry's rename may leave: the entry's own time
// on less than its data. It is no newer file and is replaced; a file with
// the entry's time and size is the entry and stays.
TEST(PackageObject, AFileWithTheEntrysTimeButNotItsSizeIsReplaced) {
  TempDir d;
  WriteText(d / "src/f.txt", "packaged data");
  // One time value is used for the source file and for the file already there, so the two are
  // equal and only the size can decide.
  const auto sent = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(d / "src/f.txt", sent);
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", {"f.txt"}), 0);
  // "packaged" is 8 bytes against the entry's 13, so it is replaced even though its time is not
  // older. The third text has all 13 bytes and counts as the entry itself.
  for (const std::string there : {"", "packaged", "packaged data"}) {
    SCOPED_TRACE(there);
    WriteText(d / "dest/f.txt", there);
    fs::last_write_time(d / "dest/f.txt", sent);
    Pkg pkg;
    ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
    ASSERT_TRUE(Find(pkg.p, "f.txt"));
    char out[PKG_MAX_PATH];
    // The file that is already complete gives PKG_E_FILE_NEWER, the code for a file that is kept.
    // Callers thus see the same result for an equal file as for a newer one.
    EXPECT_EQ(pkg->ExtractCurrent((d / "dest").c_str(), out, PKG_OVERWRITE_OLDER, 0),
              there.size() == 13 ? PKG_E_FILE_NEWER : 0);
    EXPECT_EQ(ReadText(d / "dest/f.txt"), "packaged data");
  }
}

// Given the folder open, the extraction writes into that folder whatever
// stands under its path meanwhile (here a link to elsewhere).
TEST(PackageObject, AnExtractionIntoAnOpenFolderNeverWalksItsPathAgain) {
  TempDir d;
  WriteText(d / "src/sub/f.txt", "packaged");
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", {"sub/f.txt"}), 0) << AllTexts();
  fs::create_directories(d / "dest");
  fs::create_directories(d / "elsewhere");
  // The descriptor refers to the directory itself and not to its name, so it still leads there
  // after the rename below, when the old path has become a link to another folder.
  const int folder = ::open((d / "dest").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::rename(d / "dest", d / "moved");
  fs::create_directory_symlink(d / "elsewhere", d / "dest");
  Pkg pkg;
  ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  ASSERT_TRUE(Find(pkg.p, "sub\\f.txt"));
  void* at = nullptr;
  // The same object offers the extraction by descriptor under a second interface name. It shares
  // the current entry, so the Find above also selects what ExtractCurrentAt writes.
  ASSERT_EQ(pkg->GetInterface(&at, "IPackageExtractAt 1.0"), 0);
  char out[PKG_MAX_PATH];
  // By now this path leads to "elsewhere". It serves only to build the reported name: out gives
  // path plus "/sub/f.txt", while the file really lands in "moved".
  const std::string path = d / "dest";
  EXPECT_EQ(static_cast<IPackageExtractAt*>(at)->ExtractCurrentAt(folder, path.c_str(), out, PKG_OVERWRITE_OLDER, 0), 0);
  ::close(folder);
  EXPECT_EQ(std::string(out), path + "/sub/f.txt");
  EXPECT_EQ(ReadText(d / "moved/sub/f.txt"), "packaged");
  EXPECT_EQ(FilesBelow(d / "elsewhere"), std::vector<std::string>{});
}

// One package object keeps the folders of the last entry open: each entry
// must still land in its own folder, whatever the order, the depth or the
// destination of the entries before it.
TEST(PackageObject, EntriesLandInTheirOwnFoldersInAnyOrder) {
  TempDir d;
  std::string deep;  // deeper than the folders an extraction keeps open
  for (int i = 1; i <= 20; ++i) deep.append("d").append(std::to_string(i)).append("/");
  // Cuts the path before "d18/", which leaves the 17 levels d1 to d17: a folder on the way to the
  // deepest one, entered after that one has been used.
  const std::string mid = deep.substr(0, deep.find("d18/"));
  // The order matters: "a/b" and "a/bc" share leading text but not a folder, "a/b/c" goes deeper
  // and back, and the destination changes between neighbouring entries. A kept folder matched too
  // loosely would put a file in the wrong place.
  const struct {
    std::string name;
    const char* dest;
  } order[] = {
      {"a/b/one.txt", "one"},   {"a/bc/two.txt", "one"},      {"a/b/c/three.txt", "one"},
      {"a/b/four.txt", "one"},  {"top.txt", "one"},           {deep + "deep.txt", "one"},
      {mid + "mid.txt", "one"}, {deep + "deep2.txt", "one"},  {"a/b/five.txt", "two"},
      {"a/b/six.txt", "one"},   {deep + "deep3.txt", "two"},  {"a/b/c/seven.txt", "one"},
  };
  std::vector<std::string> names;
  for (const auto& e : order) {
    names.push_back(e.name);
    WriteText(d / ("src/" + e.name), "content of " + e.name);
  }
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", names), 0) << AllTexts();
  Pkg pkg;
  ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  std::map<std::string, std::vector<std::string>> want;
  for (const auto& e : order) {
    std::string stored = e.name;
    // Entries are stored with backslashes and Find compares exactly, while the paths reported by
    // the extraction use slashes.
    std::replace(stored.begin(), stored.end(), '/', '\\');
    ASSERT_TRUE(Find(pkg.p, stored)) << e.name;
    const std::string dest = d / e.dest;
    char out[PKG_MAX_PATH] = "";
    // Each name occurs once per destination, so with PKG_OVERWRITE_NEVER two entries landing on
    // the same path would fail here instead of replacing one another.
    ASSERT_EQ(pkg->ExtractCurrent(dest.c_str(), out, PKG_OVERWRITE_NEVER, 0), 0) << e.name;
    EXPECT_EQ(std::string(out), dest + "/" + e.name);
    EXPECT_EQ(ReadText(dest + "/" + e.name), "content of " + e.name);
    want[e.dest].push_back(e.name);
  }
  // The check in the loop sees only the expected paths. This one lists the whole destination and
  // so also finds a file that landed in addition to, or instead of, the right one. The wanted
  // names are in extraction order and are sorted first.
  for (auto& [dest, files] : want) {
    std::vector<std::string> got;
    for (const auto& f : FilesBelow(d / dest))
      if (fs::is_regular_file(d / (dest + "/" + f))) got.push_back(f);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(got, files) << dest;
  }
}

// A package opened again, or closed in between, looks at its destination
// anew: one removed since is made again.
TEST(PackageObject, ADestinationRemovedBetweenOpensIsMadeAgain) {
  TempDir d;
  WriteText(d / "src/sub/f.txt", "f");
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", {"sub/f.txt"}), 0);
  // One object is used for both rounds. With true it is closed before Open, in the first round
  // even though nothing is open yet; with false, Open is called on a package still open.
  for (const bool close_first : {true, false}) {
    Pkg pkg;
    const std::string dest = d / "dest";
    for (int round = 0; round < 2; ++round) {
      if (close_first) pkg->Close();
      ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
      ASSERT_TRUE(Find(pkg.p, "sub\\f.txt"));
      // A null out path is accepted when the caller does not need the name. In the second round
      // the folder from the first is gone, so a folder kept open across Open would lead to a
      // removed directory.
      EXPECT_EQ(pkg->ExtractCurrent(dest.c_str(), nullptr, PKG_OVERWRITE_NEVER, 0), 0) << close_first << round;
      EXPECT_EQ(ReadText(dest + "/sub/f.txt"), "f") << close_first << round;
      fs::remove_all(dest);
    }
  }
}

TEST(PackageObject, CopyingACompressedEntryUncompressedStoresTheInflatedBytes) {
  TempDir d;
  // 400000 equal characters compress to very little, so the size of the copy later shows clearly
  // which form was stored.
  const std::string text(400000, 'q');
  WriteText(d / "src/q.txt", text);
  ASSERT_EQ(BuildPackage(d / "a.tpk", d / "src", {"q.txt"}), 0);
  Pkg src, dst;
  ASSERT_EQ(src->Open((d / "a.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  ASSERT_TRUE(Find(src.p, "q.txt"));
  // PKG_E_NO_PACKAGE_INFO is the expected result for a new package, not a failure: the object is
  // open and accepts entries.
  ASSERT_EQ(dst->Open((d / "b.tpk").c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_CREATE_NEW, PKG_PARTS_ALL),
            PKG_E_NO_PACKAGE_INFO);
  const uint32_t plain = 0;
  // Copies the entry the source object stands on, under a new name. The flags are passed by
  // pointer, and the 0 behind it asks for uncompressed storage.
  ASSERT_EQ(dst->CopyEntryFrom(src.p, "renamed.txt", "c", nullptr, &plain), 0);
  ASSERT_EQ(dst->WritePackageInfo("B", nullptr, 0, nullptr), 0);
  dst->Close();
  EXPECT_GT(fs::file_size(d / "b.tpk"), text.size()) << "stored as it is";
  ASSERT_EQ(ExtractFromPkg((d / "b.tpk").c_str(), nullptr, (d / "x").c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr), 0);
  EXPECT_EQ(ReadText(d / "x/renamed.txt"), text);
}

TEST(PackageObject, AbortFlag) {
  // A stream that raises the flag as it hands out its second chunk.
  struct Source : tovra::pkg::IPkgStream {
    int* flag;
    int reads = 0;
    int Read(void* b, uint32_t size, uint32_t* read) override {
      // The flag goes up inside the read, so the second chunk is still delivered and written. The
      // stream ends after five reads in any case, so a copy that ignored the flag would finish
      // with a wrong result rather than run forever.
      if (++reads == 2) *flag = 1;
      std::memset(b, 'a', size);
      *read = reads > 5 ? 0 : size;
      return 0;
    }
    int Write(const void*, uint32_t) override { return 0; }
    void AddProgress(uint64_t) override {}
  };
  struct Sink : tovra::pkg::IPkgStream {
    uint64_t bytes = 0;
    // Sets the count to zero and returns that same zero as success.
    int Read(void*, uint32_t, uint32_t* read) override { return *read = 0; }
    int Write(const void*, uint32_t size) override {
      bytes += size;
      return 0;
    }
    void AddProgress(uint64_t) override {}
  };
  int flag = 0;
  Source src;
  src.flag = &flag;
  Sink sink;
  tovra::pkg::CopyState state;
  EXPECT_EQ(tovra::pkg::PlainCopy(src, sink, &flag, state), PKG_E_STREAM_TERMINATED);
  EXPECT_EQ(sink.bytes, 2u * PKG_CHUNK) << "ends after the chunk in hand";
  flag = 0;
  // A new source is needed because the first has already counted its second read and would not
  // raise the flag again. The flag itself was cleared just before.
  Source again;
  again.flag = &flag;
  EXPECT_EQ(tovra::pkg::CompressCopy(again, sink, 2, &flag, state), PKG_E_STREAM_TERMINATED);

  Pkg pkg;
  // A flag that is already up when the call begins gives PKG_E_TERMINATED, even with no package
  // open. PKG_E_STREAM_TERMINATED is the result when it goes up during a copy.
  int set = 1;
  pkg->SetAbortFlag(&set);
  EXPECT_EQ(pkg->Reserved19(), PKG_E_TERMINATED);
  EXPECT_EQ(pkg->AddFile("/dev/null", "n", nullptr, nullptr, 0, 0), PKG_E_TERMINATED);
}

TEST(PackageObject, FailedEntryIsRolledBackWithThePartsItCreated) {
  TempDir d;
  WriteText(d / "src/first.txt", "first");
  ASSERT_EQ(BuildPackage(d / "r.tpk", d / "src", {"first.txt"}, PKG_ENTRY_COMPRESSED, "150k", "Kept", "note"), 0);
  // A pipe lets the test decide when the data comes, so the flag can be raised in the middle of
  // the entry at a known amount.
  const std::string fifo = d / "src/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  Pkg pkg;
  ASSERT_EQ(pkg->Open((d / "r.tpk").c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  pkg->SetSplitSize(150 * 1024);
  int abort_flag = 0;
  // The object keeps the pointer and looks at the value later, so abort_flag must outlive the
  // calls made with it.
  pkg->SetAbortFlag(&abort_flag);
  // The reader goes away before the writer is done.
  std::signal(SIGPIPE, SIG_IGN);
  // The writer raises the flag once most of 600 KB has been taken in, then
  // keeps writing so that the copy cannot end before it sees the flag.
  bool had_parts = false;
  // Opening a pipe for writing waits for a reader, which only AddFile provides, so the writer
  // needs its own thread.
  std::thread writer([&] {
    FILE* f = fopen(fifo.c_str(), "w");
    const std::string chunk = RandomBytes(100000, 1);
    for (int i = 0; i < 6; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fflush(f);
    // A pipe holds far less than 600 KB, so by now most of it has been read, more than one 150 KiB
    // part can take. The look must come before the flag, since the rollback removes the new part.
    had_parts = fs::exists(d / "r.1.tpk");
    abort_flag = 1;
    // Once AddFile has closed its end, these writes fail with an error and the loop runs out,
    // because SIGPIPE is ignored.
    for (int i = 0; i < 20; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
  });
  EXPECT_EQ(pkg->AddFile(fifo.c_str(), "second", nullptr, nullptr, 0, 0), PKG_E_STREAM_TERMINATED);
  // Joined before had_parts is read, since the writer thread sets it.
  writer.join();
  EXPECT_TRUE(had_parts) << "the entry had begun new parts";
  pkg->Close();
  EXPECT_EQ(EntryNames(d / "r.tpk"), std::vector<std::string>{"first.txt"});
  EXPECT_FALSE(fs::exists(d / "r.1.tpk"));
  Pkg check;
  ASSERT_EQ(check->Open((d / "r.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  // Adding an entry gives up the old trailer, so the name and comment found here show that the
  // rollback restored it and did not merely drop the entry.
  EXPECT_STREQ(check->GetPackageName(), "Kept");
  EXPECT_STREQ(check->GetPackageComment(), "note");
}

TEST(PackageObject, AnEntryAddedAfterTheTrailerLeavesNothingOfItBehind) {
  TempDir d;
  WriteText(d / "a.txt", "a");
  WriteText(d / "b.txt", "b");
  const std::string path = d / "t.tpk";
  Pkg pkg;
  ASSERT_EQ(pkg->Open(path.c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_CREATE_NEW, PKG_PARTS_ALL),
            PKG_E_NO_PACKAGE_INFO);
  ASSERT_EQ(pkg->AddFile((d / "a.txt").c_str(), "a.txt", nullptr, nullptr, 0, 0), 0);
  // A trailer much longer than the next entry, which is written over it.
  const std::string comment(3000, 'c');
  ASSERT_EQ(pkg->WritePackageInfo("P", comment.c_str(), 0, nullptr), 0);
  // The new entry takes well under 100 bytes where the old trailer had over 3000. Without cutting
  // the file, it would still end in the old trailer's block.
  ASSERT_EQ(pkg->AddFile((d / "b.txt").c_str(), "b.txt", nullptr, nullptr, 0, 0), 0);
  // Cut off here, the package ends at its last entry, with no trailer.
  Pkg cut;
  // A second object reads the file while the first still has it open, which shows the state on
  // disk between the two calls. Remains of the old trailer would give another result than this
  // one.
  EXPECT_EQ(cut->Open(path.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), PKG_E_NO_PACKAGE_INFO);
  cut->Close();
  ASSERT_EQ(pkg->WritePackageInfo("P", nullptr, 0, nullptr), 0);
  pkg->Close();
  EXPECT_EQ(EntryNames(path), (std::vector<std::string>{"b.txt", "a.txt"}));
}

TEST(PackageObject, PackageInfoAndSplitWithExtraInfo) {
  TempDir d;
  WriteText(d / "src/a", "a");
  WriteText(d / "src/b", "b");
  Pkg pkg;
  ASSERT_EQ(pkg->Open((d / "x.tpk").c_str(), PKG_ACCESS_READ | PKG_ACCESS_WRITE, PKG_CREATE_ALWAYS, PKG_PARTS_ALL),
            PKG_E_NO_PACKAGE_INFO);
  ASSERT_EQ(pkg->AddFile((d / "src/a").c_str(), "a", nullptr, nullptr, 0, 0), 0);
  ExtraInfoList part_info, package_info;
  part_info.Add(33000, "part", 4);
  package_info.Add(33001, "pkg", 3);
  // Ends the current part with its own extra information, so "a" is in the first part and "b" goes
  // into the next. That makes the count of 2 further down.
  ASSERT_EQ(pkg->SplitWithExtraInfo(part_info.GetHead()), 0);
  ASSERT_EQ(pkg->AddFile((d / "src/b").c_str(), "b", nullptr, nullptr, PKG_ENTRY_COMPRESSED, 0), 0);
  ASSERT_EQ(pkg->WritePackageInfo("X", "comment", 0, package_info.GetHead()), 0);
  EXPECT_EQ(pkg->GetPartCount(), 2u);
  pkg->Close();

  Pkg first;
  // Opens only the part named, so the extra information read next is that of the first part and
  // not the package's own from the last.
  ASSERT_EQ(first->Open((d / "x.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_NAMED), 0);
  uint32_t len = 0;
  const uint8_t* raw = first->GetPackageExtraInfo(&len);
  uint32_t dlen = 0;
  // The 0 in the third place finds the record although its id is 33000. With a length of 0 the
  // same call returns null.
  const uint8_t* data = first->GetExtraRecordData(raw, len, 0, &dlen);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), dlen), "part");
  EXPECT_STREQ(first->GetPackageName(), "") << "a part with more parts after it has no name";
  EXPECT_EQ(first->GetExtraRecordData(raw, 0, 0, &dlen), nullptr);
  // The walk runs from the last entry to the first and crosses the part boundary, so "b" from the
  // second part comes before "a".
  EXPECT_EQ(EntryNames(d / "x.tpk"), (std::vector<std::string>{"b", "a"}));
}
