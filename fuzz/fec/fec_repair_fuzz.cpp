// Feeds arbitrary received files, codes, packet sizes and bitmaps to the
// error-correction repair. Input: uint16 code, uint8 packet size in 16-byte
// units (0: 1024), uint8 bitmap length, the bitmap, then the file. Beyond
// crashes and sanitizer reports it checks that a refused file is left as it
// was and that a repaired one never grows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/pavick/pavick.h"
#include "fuzz/fuzz_home.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fec repair fuzz: %s\n", what);
    std::abort();
  }
}

const std::string& FilePath() {
  static const std::string path = fuzzhome::FuzzHome("tovra-fec-fuzz") + "/f.ZDT";
  return path;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int code = data[0] | data[1] << 8;
  const std::uint32_t packet = data[2] ? data[2] * 16u : 1024u;
  const std::size_t bitmap_length = std::min<std::size_t>(data[3], size - 4);
  const uint8_t* bitmap = data + 4;
  const std::string file(reinterpret_cast<const char*>(data + 4 + bitmap_length), size - 4 - bitmap_length);
  std::ofstream(FilePath(), std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));
  const int r = TovraFPavickFile(FilePath().c_str(), code, packet, bitmap, static_cast<int>(bitmap_length));
  const std::string after = Read(FilePath());
  if (r < 0) {
    Check(r == tovra::kCodecBadInput || r == tovra::kCodecIoError, "a refusal the repair does not name");
    Check(after == file, "a refused file was changed");
  } else {
    Check(r == tovra::kCodecOk || r == tovra::kCodecRebuilt, "a result that is neither repaired nor whole");
    Check(after.size() <= file.size(), "the repaired file grew");
  }
  return 0;
}
