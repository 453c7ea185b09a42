// Feeds arbitrary files to the in-place decompression. Beyond crashes and
// sanitizer reports it checks that a refused file is left as it was, that
// nothing is left beside it, and that a file taken is what zlib makes of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "codec/compression/compression.h"
#include "fuzz/fuzz_home.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "zlib file fuzz: %s\n", what);
    std::abort();
  }
}

const fs::path& Folder() {
  static const fs::path folder = fuzzhome::FuzzHome("tovra-zlib-fuzz");
  return folder;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Folder() / "f";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(input.data(), static_cast<std::streamsize>(size));
  std::uint64_t out = 0;
  const int r = ZlibAutoDeCompressFile(file.c_str(), &out);
  const std::string after = Read(file);
  if (r != tovra::kCodecOk) {
    Check(r == tovra::kCodecBadInput || r == tovra::kCodecNoRoom || r == tovra::kCodecIoError,
          "a refusal the decompression does not name");
    Check(after == input, "a refused file was changed");
  } else {
    Check(out == after.size(), "the size told is not the file's");
    // The same bytes through zlib in one call, when they are small enough.
    std::vector<unsigned char> expect(after.size() + 1);
    uLongf n = static_cast<uLongf>(expect.size());
    Check(uncompress(expect.data(), &n, data, static_cast<uLong>(size)) == Z_OK && n == after.size() &&
              std::equal(after.begin(), after.end(), expect.begin()),
          "the file is not what zlib makes of it");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Folder())) ++entries;
  Check(entries == 1, "a temporary file was left beside it");
  return 0;
}
