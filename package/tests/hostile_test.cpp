// Packages made to do harm: each is refused with an error, nothing is written
// outside the destination, and nothing runs away.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include "package/tests/test_util.h"

using namespace pkgtest;

namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>(v >> (8 * i));
}

// One entry as the format lays it out: data, texts, block.
struct Entry {
  std::string name;
  std::string data;
  uint32_t flags = 0;
  uint64_t size = ~0ull;    // all-ones: the data's length
  uint64_t stored = ~0ull;  // all-ones: the data's length
  uint16_t piece = 0;
  int record_length = -1;   // -1: the true length
};

std::string Bytes(const Entry& e) {
  std::string texts = e.name + '\0';
  if (!(e.flags & PKG_ENTRY_CONTINUED)) texts += '\0';
  std::string block(6, '\0');
  Put32(block, e.flags);
  Put64(block, e.size == ~0ull ? e.data.size() : e.size);
  Put64(block, e.stored == ~0ull ? e.data.size() : e.stored);
  Put64(block, 0);
  Put16(block, e.piece);
  Put32(block, 0x1234);
  Put16(block, 0x0100);
  Put16(block, static_cast<uint16_t>(e.record_length >= 0 ? e.record_length : texts.size() + 48));
  Put32(block, PKG_ENTRY_MAGIC);
  return e.data + texts + block;
}

std::string Trailer(int record_length = -1) {
  std::string block(14, '\0');
  Put64(block, 0);
  Put32(block, 0);
  Put64(block, 0);
  Put16(block, 0);
  Put32(block, 0x9999);
  Put16(block, 0x0100);
  Put16(block, static_cast<uint16_t>(record_length >= 0 ? record_length : 50));
  Put32(block, PKG_TRAILER_MAGIC);
  return std::string(2, '\0') + block;
}

std::string Deflated(const std::string& data) {
  z_stream zs{};
  deflateInit(&zs, 9);
  std::string out(compressBound(data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_SYNC_FLUSH);
  out.erase(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

// The destination handed to the extraction: the test's folder, or none or a
// blank one, both of which mean the working folder (the test's folder then).
enum class Dest { folder, empty, blank };

struct Case {
  const char* what;
  int want;
  std::vector<Entry> entries;
  std::string tail;      // bytes after the entries; default a trailer
  int cut = 0;           // bytes taken off the end of the file
  Dest dest = Dest::folder;
  uint32_t flags = 0;    // PKG_EXTRACT_TAKE_OUT unwraps
  bool link = false;     // the destination holds "link", a link to the sentinel folder outside
  // With take-out: the entries the package keeps, newest first.
  std::vector<std::string> kept = {};
};

}  // namespace

TEST(Hostile, RefusedWithNothingWrittenOutside) {
  TempDir d;
  const std::string sentinel = d / "sentinel";
  const std::string bomb = Deflated(std::string(8 << 20, '\0'));
  std::string abs_back = sentinel + "/abs.txt";
  for (char& c : abs_back) c = c == '/' ? '\\' : c;
  const Case cases[] = {
      {"climbing name", -3, {{"..\\..\\sentinel\\evil.txt", "x"}}, ""},
      {"climbing inside the name", -3, {{"ok\\..\\..\\..\\sentinel\\evil.txt", "x"}}, ""},
      {"climbing with slashes", -3, {{"../../sentinel/evil.txt", "x"}}, ""},
      {"climbing directory entry", -3, {{"..\\..\\sentinel\\dir", "", PKG_ENTRY_DIRECTORY}}, ""},
      {"absolute name", -3, {{sentinel + "/abs.txt", "x"}}, ""},
      {"absolute name with backslashes", -3, {{abs_back, "x"}}, ""},
      {"drive", -3, {{"C:\\evil.txt", "x"}}, ""},
      {"climbing name, empty destination", -3, {{"..\\..\\sentinel\\evil.txt", "x"}}, "", 0, Dest::empty},
      {"absolute name, empty destination", -3, {{sentinel + "/abs.txt", "x"}}, "", 0, Dest::empty},
      // The join skips leading blanks, so the check must too.
      {"blank-led climb", -3, {{" ..\\esc.txt", "x"}}, ""},
      {"tab-led climb", -3, {{"\t../esc.txt", "x"}}, ""},
      {"blank-led climbing directory entry", -3, {{" ..\\dir", "", PKG_ENTRY_DIRECTORY}}, ""},
      {"blank-led climb, unwrapped", -3, {{" ..\\esc.txt", "x"}}, "", 0, Dest::folder,
       PKG_EXTRACT_TAKE_OUT, false, {" ..\\esc.txt"}},
      {"tab-led climb, unwrapped", -3, {{"\t../esc.txt", "x"}}, "", 0, Dest::folder,
       PKG_EXTRACT_TAKE_OUT, false, {"\t../esc.txt"}},
      {"blank-led absolute name, blank destination", -3, {{" " + sentinel + "/abs.txt", "x"}}, "", 0, Dest::blank},
      {"blank-led absolute name, empty destination", -3, {{" " + sentinel + "/abs.txt", "x"}}, "", 0, Dest::empty},
      {"blank-led absolute name, blank destination, unwrapped", -3, {{" " + sentinel + "/abs.txt", "x"}}, "", 0,
       Dest::blank, PKG_EXTRACT_TAKE_OUT, false, {" " + sentinel + "/abs.txt"}},
      // A link inside the destination is never followed.
      {"file through a link", ENOTDIR, {{"link\\x.txt", "x"}}, "", 0, Dest::folder, 0, true},
      {"new folder through a link", ENOTDIR, {{"link\\sub\\x.txt", "x"}}, "", 0, Dest::folder, 0, true},
      {"directory entry through a link", ENOTDIR, {{"link\\newdir", "", PKG_ENTRY_DIRECTORY}}, "", 0,
       Dest::folder, 0, true},
      {"compressed file through a link", ENOTDIR, {{"link\\z.txt", Deflated("z"), PKG_ENTRY_COMPRESSED, 1}}, "", 0,
       Dest::folder, 0, true},
      {"file through a link, unwrapped", ENOTDIR, {{"link\\x.txt", "x"}}, "", 0, Dest::folder,
       PKG_EXTRACT_TAKE_OUT, true, {"link\\x.txt"}},
      // The entries taken out before the refused one are gone from the package.
      {"refused name after taken-out entries", -3,
       {{"first.txt", "1"}, {" ..\\esc.txt", "x"}, {"last.txt", Deflated("3"),
         PKG_ENTRY_COMPRESSED, 1}},
       "", 0, Dest::folder, PKG_EXTRACT_TAKE_OUT, false, {" ..\\esc.txt", "first.txt"}},
      {"link after taken-out entries", ENOTDIR,
       {{"first.txt", "1"}, {"link\\x.txt", "x"}, {"last.txt", Deflated("3"), PKG_ENTRY_COMPRESSED, 1}},
       "", 0, Dest::folder, PKG_EXTRACT_TAKE_OUT, true, {"link\\x.txt", "first.txt"}},
      {"stored size past the file start", -3, {{"a.txt", "x", 0, ~0ull, 5000}}, ""},
      {"record length past the file start", -3, {{"a.txt", "x", 0, ~0ull, ~0ull, 0, 9000}}, ""},
      {"record length of zero", -3, {{"a.txt", "x", 0, ~0ull, ~0ull, 0, 0}}, ""},
      {"record length shorter than its texts", -3, {{"a.txt", "x", 0, ~0ull, ~0ull, 0, 50}}, ""},
      {"trailer longer than the file", -3, {{"a.txt", "x"}}, Trailer(60000)},
      {"truncated package", -3, {{"a.txt", std::string(100, 'y')}}, "", 30},
      {"piece from a part that does not exist", -3, {{"a.txt", "x", 0, ~0ull, ~0ull, 7}}, ""},
      {"continued piece without its end", -3, {{"a.txt", "x", PKG_ENTRY_CONTINUED}, {"b.txt", "y", 0, ~0ull, ~0ull, 1}}, ""},
      {"decompression bomb", -30, {{"bomb.txt", bomb, PKG_ENTRY_COMPRESSED, 1000}}, ""},
      {"stream that stops short", -30, {{"short.txt", Deflated("abc"), PKG_ENTRY_COMPRESSED, 1000}}, ""},
      {"garbage for compressed data", -30, {{"junk.txt", std::string(300, '\x7f'), PKG_ENTRY_COMPRESSED, 300}}, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(d / "dest");
    fs::remove_all(sentinel);
    fs::create_directories(sentinel);
    const std::string dest = d / "dest/inner/deep";
    fs::create_directories(dest);
    WriteText(dest + "/bomb.txt", "original");
    if (c.link) fs::create_directory_symlink(sentinel, dest + "/link");
    std::string bytes;
    for (const auto& e : c.entries) bytes += Bytes(e);
    bytes += c.tail.empty() ? Trailer() : c.tail;
    bytes.resize(bytes.size() - c.cut);
    const std::string pkg = d / "hostile.tpk";
    WriteText(pkg, bytes);
    const std::string cwd = fs::current_path();
    if (c.dest != Dest::folder) fs::current_path(dest);
    Texts().clear();
    const char* to = c.dest == Dest::empty ? "" : c.dest == Dest::blank ? " \t" : dest.c_str();
    const int r = ExtractFromPkg(pkg.c_str(), nullptr, to, PKG_OVERWRITE_ALWAYS, c.flags, Collect);
    fs::current_path(cwd);
    EXPECT_EQ(r, c.want) << c.what << '\n' << AllTexts();
    EXPECT_FALSE(Texts().empty()) << c.what;
    EXPECT_TRUE(FilesBelow(sentinel).empty()) << c.what;
    // Nothing at all is written outside the destination either.
    std::vector<std::string> outside;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) {
      const std::string f = e.path().lexically_relative(d.path()).string();
      if (f.rfind("dest/inner/deep/", 0) != 0) outside.push_back(f);
    }
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"dest", "dest/inner", "dest/inner/deep", "hostile.tpk", "sentinel"}))
        << c.what;
    if (c.flags & PKG_EXTRACT_TAKE_OUT) {
      EXPECT_EQ(EntryNames(pkg), c.kept) << c.what;
    }
    EXPECT_EQ(ReadText(dest + "/bomb.txt"), "original") << c.what << ": a failed extraction keeps the file";
    for (const auto& f : FilesBelow(d / "dest")) EXPECT_EQ(f.find(".tmp"), std::string::npos) << c.what << f;
    // Listing the same bytes ends too, without reading outside the file.
    ListPkg(pkg.c_str(), nullptr, PKG_SALVAGE, nullptr, nullptr);
    ListPkg(pkg.c_str(), nullptr, 0, nullptr, nullptr);
  }
}

// Other writers finish their zlib streams; such an entry extracts when the
// stream holds exactly the bytes its record states.
TEST(Hostile, AFinishedStreamExtractsOnlyWithTheStatedSize) {
  TempDir d;
  const std::string data = "finished stream, " + RandomBytes(1000, 7);
  std::string finished(compressBound(data.size()), '\0');
  uLongf length = finished.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(finished.data()), &length,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 2),
            Z_OK);
  finished.resize(length);
  const struct {
    uint64_t stated;
    int want;
  } cases[] = {{data.size(), PKG_OK}, {data.size() + 1, PKG_E_COMPRESSION}, {data.size() - 1, PKG_E_COMPRESSION}};
  for (const auto& c : cases) {
    fs::remove_all(d / "out");
    const std::string pkg = d / "finished.tpk";
    WriteText(pkg, Bytes({"f.bin", finished, PKG_ENTRY_COMPRESSED, c.stated}) + Trailer());
    EXPECT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "out").c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr), c.want)
        << c.stated;
    if (c.want == PKG_OK) {
      EXPECT_EQ(ReadText(d / "out/f.bin"), data);
    }
  }
}

// The destination itself may be a link; a link as an entry's last component
// is replaced by the entry, and what it pointed at is left alone.
TEST(Hostile, ADestinationLinkIsFollowedALastComponentLinkIsReplaced) {
  for (const uint32_t flags : {0u, static_cast<uint32_t>(PKG_EXTRACT_TAKE_OUT)}) {
    TempDir d;
    fs::create_directories(d / "real");
    fs::create_directory_symlink(d / "real", d / "via");
    WriteText(d / "outside/target.txt", "outside");
    fs::create_symlink(d / "outside/target.txt", d / "real/leaf.txt");
    const std::string pkg = d / "p.tpk";
    WriteText(pkg, Bytes({"leaf.txt", "new"}) + Bytes({"sub\\y.txt", Deflated("y"), PKG_ENTRY_COMPRESSED, 1}) +
                       Trailer());
    EXPECT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "via").c_str(), PKG_OVERWRITE_ALWAYS, flags, nullptr), 0)
        << flags;
    EXPECT_FALSE(fs::is_symlink(d / "real/leaf.txt")) << flags;
    EXPECT_EQ(ReadText(d / "real/leaf.txt"), "new") << flags;
    EXPECT_EQ(ReadText(d / "real/sub/y.txt"), "y") << flags;
    EXPECT_EQ(ReadText(d / "outside/target.txt"), "outside") << flags;
    EXPECT_EQ(fs::exists(pkg), flags == 0) << flags;
  }
}

// A new target that cannot be written whole is removed again, with take-out
// as without.
TEST(Hostile, ANewTargetThatFailsLeavesNothingBehind) {
  const std::string bomb = Deflated(std::string(8 << 20, '\0'));
  const Entry cases[] = {
      {"bomb.txt", bomb, PKG_ENTRY_COMPRESSED, 1000},
      {"short.txt", Deflated("abc"), PKG_ENTRY_COMPRESSED, 1000},
      {"junk.txt", std::string(300, '\x7f'), PKG_ENTRY_COMPRESSED, 300},
      {"sub\\junk.txt", std::string(300, '\x7f'), PKG_ENTRY_COMPRESSED, 300},
  };
  for (const uint32_t flags : {0u, static_cast<uint32_t>(PKG_EXTRACT_TAKE_OUT)}) {
    for (const auto& c : cases) {
      TempDir d;
      const std::string pkg = d / "p.tpk";
      WriteText(pkg, Bytes(c) + Trailer());
      EXPECT_EQ(ExtractFromPkg(pkg.c_str(), nullptr, (d / "dest").c_str(), PKG_OVERWRITE_NEVER, flags, nullptr),
                PKG_E_COMPRESSION)
          << c.name << ' ' << flags;
      for (const auto& f : FilesBelow(d / "dest"))
        EXPECT_TRUE(fs::is_directory(d / ("dest/" + f))) << c.name << ' ' << flags << ": " << f << " was left";
    }
  }
}

// Folders stay open from one entry to the next. One that is swapped for a
// link in between is not followed: the entry goes on into the folder it was
// opened on while that folder is kept open, and is refused where the folder
// is deeper than those kept and the walk meets the link.
TEST(Hostile, AFolderSwappedForALinkBetweenEntriesIsNotFollowed) {
  std::string deep;
  for (int i = 1; i <= 20; ++i) deep.append("d").append(std::to_string(i)).append("\\");
  const struct {
    const char* what;
    std::string folder;   // the entries' folder, in the stored form
    std::string swapped;  // the folder below the destination that becomes a link
    int want;
  } cases[] = {
      {"kept folder", "a\\b\\", "a/b", PKG_OK},
      {"kept folder above a deep one", deep, "d1/d2", PKG_OK},
      {"folder deeper than those kept", deep, "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/d17/d18",
       PKG_E_FILE},
  };
  for (const auto& c : cases) {
    TempDir d;
    fs::create_directories(d / "sentinel");
    const std::string pkg = d / "p.tpk";
    WriteText(pkg, Bytes({c.folder + "second.txt", "2"}) + Bytes({c.folder + "first.txt", "1"}) + Trailer());
    CQpkFactory factory;
    void* out = nullptr;
    factory.GetQpkInterface(&out, nullptr);
    auto* p = static_cast<IPackageFile*>(out);
    ASSERT_EQ(p->Open(pkg.c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0) << c.what;
    p->InitIteration(0xFFFF, 0);
    const std::string dest = d / "dest";
    ASSERT_EQ(p->NextEntry(PKG_ENTRY_CONTINUED), 0) << c.what;
    ASSERT_EQ(p->ExtractCurrent(dest.c_str(), nullptr, PKG_OVERWRITE_NEVER, 0), 0) << c.what;
    fs::rename(dest + "/" + c.swapped, d / "moved");
    fs::create_directory_symlink(d / "sentinel", dest + "/" + c.swapped);
    ASSERT_EQ(p->NextEntry(PKG_ENTRY_CONTINUED), 0) << c.what;
    errno = 0;
    EXPECT_EQ(p->ExtractCurrent(dest.c_str(), nullptr, PKG_OVERWRITE_NEVER, 0), c.want) << c.what;
    if (c.want == PKG_E_FILE) {
      EXPECT_EQ(errno, ENOTDIR) << c.what;
    }
    EXPECT_TRUE(FilesBelow(d / "sentinel").empty()) << c.what;
    if (c.want == PKG_OK) {
      std::string below = c.folder.substr(c.swapped.size() + 1);
      std::replace(below.begin(), below.end(), '\\', '/');
      EXPECT_EQ(ReadText(d / ("moved/" + below + "second.txt")), "2") << c.what;
    }
  }
}
