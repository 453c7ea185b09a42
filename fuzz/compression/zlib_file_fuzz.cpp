// Feeds arbitrary files to the decompression, in memory: the received file
// and the output are memory files, given to the descriptor entry that the
// in-place one runs through its temporary file (the unit tests hold that
// part). Beyond crashes and sanitizer reports it checks that the received
// file is only read, that a refusal is one the decompression names, and that
// a file taken is what zlib makes of it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "codec/compression/compression.h"
#include "test_support/text_files.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "zlib file fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Memory files of this run, emptied for each input.
  static const int in = tovra::test::MemoryFileOf(""), out = tovra::test::MemoryFileOf("");
  const std::string input(reinterpret_cast<const char*>(data), size);
  Check(in >= 0 && out >= 0 && tovra::test::Refill(in, input) && tovra::test::Refill(out, ""),
        "no memory file for the input");
  std::uint64_t told = 0;
  const int r = ZlibAutoDeCompressFd(in, out, &told);
  Check(tovra::test::ContentsOf(in) == input, "the received file was changed");
  if (r != tovra::kCodecOk) {
    Check(r == tovra::kCodecBadInput || r == tovra::kCodecNoRoom || r == tovra::kCodecIoError,
          "a refusal the decompression does not name");
    return 0;
  }
  const std::string after = tovra::test::ContentsOf(out);
  Check(told == after.size(), "the size told is not the output's");
  // The same bytes through zlib in one call.
  std::vector<unsigned char> expect(after.size() + 1);
  uLongf n = static_cast<uLongf>(expect.size());
  Check(uncompress(expect.data(), &n, data, static_cast<uLong>(size)) == Z_OK && n == after.size() &&
            std::equal(after.begin(), after.end(), expect.begin()),
        "the output is not what zlib makes of it");
  return 0;
}
