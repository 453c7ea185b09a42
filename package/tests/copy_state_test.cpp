// One deflate and one inflate state serve every entry of a package operation:
// each entry must still come out as the stream a fresh state makes, and a
// stream that failed or was stopped must leave nothing behind for the next.
#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

#include "package/file_rw.h"
#include "package/streams.h"
#include "package/tests/test_util.h"

using namespace pkgtest;
using tovra::pkg::CopyState;

namespace {

// The compressed form of an entry from a fresh state: level 2, a sync flush
// after every 131072 bytes of input, each call given a whole chunk of room,
// and no end.
std::string FreshStream(const std::string& data) {
  // The loop has the shape of the one in CompressCopy: the level, the chunk size and the room per
  // call all affect the bytes, so a change there must be made here too.
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 2), Z_OK);
  std::string out, room(PKG_CHUNK, '\0');
  for (size_t at = 0; at < data.size(); at += PKG_CHUNK) {
    const size_t n = std::min<size_t>(PKG_CHUNK, data.size() - at);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    zs.avail_in = static_cast<uInt>(n);
    bool first = true;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(room.data());
      zs.avail_out = PKG_CHUNK;
      const int z = deflate(&zs, Z_SYNC_FLUSH);
      if (z == Z_BUF_ERROR && !first && zs.avail_in == 0) break;
      EXPECT_EQ(z, Z_OK);
      first = false;
      out.append(room.data(), PKG_CHUNK - zs.avail_out);
    } while (zs.avail_in > 0 || zs.avail_out == 0);
  }
  // No Z_FINISH comes before this, so the result has no final block and no checksum. Empty data
  // skips the loop and gives an empty string.
  deflateEnd(&zs);
  return out;
}

// Hands out its bytes a chunk at a time; raises the flag as it hands out
// chunk number `raise_at` (counting from 1), when given one.
struct Source : tovra::pkg::IPkgStream {
  std::string data;
  int* flag = nullptr;
  int raise_at = 0;
  size_t at = 0;
  int reads = 0;
  Source(std::string bytes, int* f = nullptr, int raise = 0) : data(std::move(bytes)), flag(f), raise_at(raise) {}
  int Read(void* buffer, uint32_t size, uint32_t* read) override {
    // Reads are counted from 1, and only when a flag is given, so a raise_at of 0 matches none.
    // With 2, the flag goes up while the second chunk is still handed out as usual.
    if (flag && ++reads == raise_at) *flag = 1;
    const size_t n = std::min<size_t>(size, data.size() - at);
    std::memcpy(buffer, data.data() + at, n);
    at += n;
    *read = static_cast<uint32_t>(n);
    return 0;
  }
  int Write(const void*, uint32_t) override { return PKG_E_STREAM_FILE; }
  void AddProgress(uint64_t) override {}
};

struct Sink : tovra::pkg::IPkgStream {
  std::string bytes;
  // One assignment both reports zero bytes and returns 0 for success.
  int Read(void*, uint32_t, uint32_t* read) override { return *read = 0; }
  int Write(const void* buffer, uint32_t size) override {
    bytes.append(static_cast<const char*>(buffer), size);
    return 0;
  }
  void AddProgress(uint64_t) override {}
};

// The same seed gives the same text, as the standard fixes the sequence of mt19937, so a case can
// repeat an earlier one. The last line is cut to reach n exactly.
std::string Text(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += "line " + std::to_string(gen() % 5000) + " of the station log\n";
  s.resize(n);
  return s;
}

}  // namespace

TEST(CopyState, EveryCompressedStreamIsTheOneAFreshStateMakes) {
  struct Case {
    const char* what;
    std::string data;
    int abort_at;  // 0: runs to its end
  };
  // The order matters, since all cases share one state. The stopped case raises the flag in its
  // second read; CompressCopy still deflates from that chunk, writes the output and then returns,
  // leaving its stream unfinished. The small text after it comes out right only if the deflate
  // state was reset.
  const Case cases[] = {
      {"text over three chunks and a piece", Text(3 * PKG_CHUNK + 5000, 1), 0},
      {"empty", "", 0},
      {"random bytes of exactly one chunk", RandomBytes(PKG_CHUNK, 2), 0},
      {"stopped in its second chunk", Text(4 * PKG_CHUNK, 3), 2},
      {"small text after the stopped one", Text(900, 4), 0},
      {"the first text again", Text(3 * PKG_CHUNK + 5000, 1), 0},
  };
  CopyState state;
  for (const auto& c : cases) {
    int flag = 0;
    Source in(c.data, &flag, c.abort_at);
    Sink out;
    const int r = tovra::pkg::CompressCopy(in, out, 2, &flag, state);
    if (c.abort_at) {
      EXPECT_EQ(r, PKG_E_STREAM_TERMINATED) << c.what;
      // A stopped copy leaves partial output in the sink, so only its code is checked.
      continue;
    }
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_EQ(out.bytes, FreshStream(c.data)) << c.what;
  }
}

TEST(CopyState, AStreamThatFailedLeavesTheNextOneWhole) {
  const std::string text = Text(2 * PKG_CHUNK + 77, 5);
  const std::string good = FreshStream(text);
  struct Case {
    const char* what;
    std::string stream;
    uint64_t expected;
    int want;
  };
  // The failures take different paths. Garbage fails at the header: 0x7F7F is 32639, not a
  // multiple of 31 as zlib demands. The cut stream runs out of input below its 262221 bytes. The
  // size of 1000 is passed by the first output, before any write. The last two cases show that the
  // state still works after these, and that no input with 0 bytes expected is a success.
  const Case cases[] = {
      {"a whole stream", good, text.size(), 0},
      {"garbage", std::string(300, '\x7f'), 300, PKG_E_COMPRESSION},
      {"a stream cut in its middle", good.substr(0, good.size() / 2), text.size(), PKG_E_COMPRESSION},
      {"a stream that expands past its size", good, 1000, PKG_E_COMPRESSION},
      {"the whole stream again", good, text.size(), 0},
      {"an empty stream", FreshStream(""), 0, 0},
  };
  CopyState state;
  for (const auto& c : cases) {
    int flag = 0;
    Source in(c.stream);
    Sink out;
    EXPECT_EQ(tovra::pkg::DecompressCopy(in, out, c.expected, &flag, state), c.want) << c.what;
    if (c.want == 0) {
      // A size of 262221 takes the whole text, and 0 takes none of it, which suits the empty
      // stream.
      EXPECT_EQ(out.bytes, text.substr(0, c.expected)) << c.what;
    }
  }
}

// Compares the stored bytes themselves, without inflating them, for files of very different sizes
// in one package, so anything carried over from one file to the next would show.
TEST(CopyState, EachEntryOfOnePackageIsStoredAsAFreshStream) {
  TempDir d;
  struct File {
    std::string name, data;
  };
  const std::vector<File> files = {
      {"big.txt", Text(3 * PKG_CHUNK + 1234, 6)}, {"empty.txt", ""},          {"tiny.txt", "tiny"},
      {"chunk.bin", RandomBytes(PKG_CHUNK, 7)},    {"small.txt", Text(5000, 8)}, {"big2.txt", Text(PKG_CHUNK + 1, 9)},
  };
  std::vector<std::string> names;
  for (const auto& f : files) {
    WriteText(d / ("src/" + f.name), f.data);
    names.push_back(f.name);
  }
  ASSERT_EQ(BuildPackage(d / "p.tpk", d / "src", names), 0) << AllTexts();

  CQpkFactory factory;
  void* out = nullptr;
  ASSERT_EQ(factory.GetQpkInterface(&out, nullptr), 0);
  auto* pkg = static_cast<IPackageFile*>(out);
  ASSERT_EQ(pkg->Open((d / "p.tpk").c_str(), PKG_ACCESS_READ, PKG_OPEN_EXISTING, PKG_PARTS_ALL), 0);
  void* rw = nullptr;
  ASSERT_EQ(pkg->GetInterface(&rw, "IFileRWex 1.0"), 0);
  auto* file = static_cast<IFileRWex*>(rw);
  pkg->InitIteration(0xFFFF, 0);
  // The walk goes from the last entry added to the first.
  for (auto f = files.rbegin(); f != files.rend(); ++f) {
    ASSERT_EQ(pkg->NextEntry(PKG_ENTRY_CONTINUED), 0) << f->name;
    ASSERT_EQ(std::string(pkg->GetEntryName()), f->name);
    // The one interface fetched above serves the entries in turn, so reading is begun anew after
    // each NextEntry.
    ASSERT_EQ(file->BeginRead(), 0) << f->name;
    std::string stored, chunk(PKG_CHUNK, '\0');
    uint32_t got = 0;
    // A zero count marks the end of the entry; a stored form longer than PKG_CHUNK takes several
    // reads.
    do {
      ASSERT_EQ(file->Read(chunk.data(), PKG_CHUNK, &got), 0) << f->name;
      stored.append(chunk.data(), got);
    } while (got > 0);
    EXPECT_EQ(stored, FreshStream(f->data)) << f->name;
  }
  // Six files must give six entries, so a seventh step finds nothing.
  EXPECT_EQ(pkg->NextEntry(PKG_ENTRY_CONTINUED), PKG_E_NO_MORE_ENTRIES);
}
