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
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

struct Case {
  const char* what;
  int want;
  std::vector<Entry> entries;
  std::string tail;      // bytes after the entries; default a trailer
  int cut = 0;           // bytes taken off the end of the file
  bool empty_dest = false;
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
      {"climbing name, empty destination", -3, {{"..\\..\\sentinel\\evil.txt", "x"}}, "", 0, true},
      {"absolute name, empty destination", -3, {{sentinel + "/abs.txt", "x"}}, "", 0, true},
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
    std::string bytes;
    for (const auto& e : c.entries) bytes += Bytes(e);
    bytes += c.tail.empty() ? Trailer() : c.tail;
    bytes.resize(bytes.size() - c.cut);
    const std::string pkg = d / "hostile.tpk";
    WriteText(pkg, bytes);
    const std::string cwd = fs::current_path();
    if (c.empty_dest) fs::current_path(dest);
    Texts().clear();
    const int r =
        ExtractFromPkg(pkg.c_str(), nullptr, c.empty_dest ? "" : dest.c_str(), PKG_OVERWRITE_ALWAYS, 0, Collect);
    fs::current_path(cwd);
    EXPECT_EQ(r, c.want) << c.what << '\n' << AllTexts();
    EXPECT_FALSE(Texts().empty()) << c.what;
    EXPECT_TRUE(FilesBelow(sentinel).empty()) << c.what;
    EXPECT_EQ(ReadText(dest + "/bomb.txt"), "original") << c.what << ": a failed extraction keeps the file";
    for (const auto& f : FilesBelow(d / "dest")) EXPECT_EQ(f.find(".tmp"), std::string::npos) << c.what << f;
    // Listing the same bytes ends too, without reading outside the file.
    ListPkg(pkg.c_str(), nullptr, PKG_SALVAGE, nullptr, nullptr);
    ListPkg(pkg.c_str(), nullptr, 0, nullptr, nullptr);
  }
}
