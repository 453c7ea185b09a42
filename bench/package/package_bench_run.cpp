// One package job in a process of its own, as a user runs zip or unzip, so
// that the bench times TovraPkg from outside just as it times them.
// usage: package_bench_run create PACKAGE FOLDER   (every file, compressed)
//        package_bench_run extract PACKAGE FOLDER
#include <cstdio>
#include <cstring>

#include "package/pkg_functions.h"

namespace {

void Print(const char* text) { std::fprintf(stderr, "%s\n", text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "create") != 0 && std::strcmp(argv[1], "extract") != 0)) {
    std::fprintf(stderr, "usage: package_bench_run create|extract PACKAGE FOLDER\n");
    return 2;
  }
  int r;
  if (argv[1][0] == 'c') {
    PkgFileEntry all[] = {{"*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
    PkgParams p{};
    p.create = 1;
    p.path = argv[2];
    p.files = all;
    p.options = PKG_OPT_RECURSE;
    p.baseDir = argv[3];
    p.error = Print;
    r = Add2Pkg(&p);
  } else {
    r = ExtractFromPkg(argv[2], nullptr, argv[3], PKG_OVERWRITE_ALWAYS, 0, Print);
  }
  if (r != 0) std::fprintf(stderr, "package_bench_run: %s failed with %d\n", argv[1], r);
  return r == 0 ? 0 : 1;
}
