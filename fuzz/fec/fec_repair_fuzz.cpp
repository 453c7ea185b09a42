// Feeds arbitrary received files, codes, packet sizes and bitmaps to the
// error-correction repair, in memory: the received file and the output are
// memory files, given to the descriptor entry that the in-place one runs
// through its temporary file (the unit tests hold that part). Input: uint16
// code, uint8 packet size in 16-byte units (0: 1024), uint8 bitmap length,
// the bitmap, then the file. Beyond crashes and sanitizer reports it checks
// that the received file is only read, that a refusal is one the repair
// names and a refused file is not written out, and that a repaired file
// never grows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/pavick/pavick.h"
#include "test_support/text_files.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fec repair fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Memory files of this run, emptied for each input.
  static const int in = tovra::test::MemoryFileOf(""), out = tovra::test::MemoryFileOf("");
  if (size < 4) return 0;
  const int code = data[0] | data[1] << 8;
  const std::uint32_t packet = data[2] ? data[2] * 16u : 1024u;
  const std::size_t bitmap_length = std::min<std::size_t>(data[3], size - 4);
  const uint8_t* bitmap = data + 4;
  const std::string file(reinterpret_cast<const char*>(data + 4 + bitmap_length), size - 4 - bitmap_length);
  Check(in >= 0 && out >= 0 && tovra::test::Refill(in, file) && tovra::test::Refill(out, ""),
        "no memory file for the input");
  const int r = TovraFPavickFd(in, out, code, packet, bitmap, static_cast<int>(bitmap_length));
  Check(tovra::test::ContentsOf(in) == file, "the received file was changed");
  const std::string repaired = tovra::test::ContentsOf(out);
  if (r < 0) {
    Check(r == tovra::kCodecBadInput || r == tovra::kCodecIoError, "a refusal the repair does not name");
    Check(r != tovra::kCodecBadInput || repaired.empty(), "a refused file was written out");
  } else {
    Check(r == tovra::kCodecOk || r == tovra::kCodecRebuilt, "a result that is neither repaired nor whole");
    Check(repaired.size() <= file.size(), "the repaired file grew");
  }
  return 0;
}
