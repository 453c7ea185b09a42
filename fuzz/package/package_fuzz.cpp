// Feeds arbitrary bytes as a package file to listing and extraction. Beyond
// crashes and sanitizer reports it checks that extraction never creates
// anything outside its destination folder, also not through the link to a
// folder outside that the destination holds, and that the folders an
// extraction keeps open between entries are all closed when it ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "package/pkg_functions.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every input makes and removes a few files: a memory file system, where
// there is one, keeps that from dominating the run. The folder goes at exit
// with the other statics.
const fs::path& WorkDir() {
  static const tovra::test::TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tovra::test::TempRoot());
  static const fs::path path = dir.path();
  return path;
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "package fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = WorkDir();
  const fs::path pkg = root / "in.tpk";
  const fs::path dest = root / "dest" / "inner";
  const fs::path outside = root / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  std::error_code link_error;
  fs::create_directory_symlink(outside, dest / "link", link_error);
  {
    std::ofstream out(pkg, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const size_t descriptors = OpenDescriptors();
  ListPkg(pkg.c_str(), nullptr, 0, nullptr, nullptr);
  ListPkg(pkg.c_str(), nullptr, PKG_SALVAGE, nullptr, nullptr);
  ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr);
  ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_OLDER, PKG_SALVAGE | PKG_EXTRACT_STRIP_PATH,
                 nullptr);
  ExtractFromPkg(pkg.c_str(), nullptr, dest.c_str(), PKG_OVERWRITE_ALWAYS, PKG_EXTRACT_TAKE_OUT, nullptr);
  // Only the package (while it is not taken out) and the destination may be here.
  for (const auto& e : fs::directory_iterator(root))
    Check(e.path() == pkg || e.path() == root / "dest" || e.path() == outside, "a file outside the destination");
  Check(fs::is_empty(outside), "a file written through a link");
  Check(OpenDescriptors() == descriptors, "a descriptor left open");
  for (const auto& e : fs::directory_iterator(root / "dest")) Check(e.path() == dest, "a file beside the destination");
  std::error_code ec;
  if (!fs::is_empty(dest, ec)) fs::remove_all(dest, ec);
  return 0;
}
