// Creates and extracts one tree of files with TovraPkg and with zip -2 /
// unzip, side by side, and prints the throughput of each and their ratio.
// usage: package_bench [megabytes of input, default 64]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "package/pkg_functions.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Numbered(const char* prefix, uint64_t n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Log-like text (compresses well) and random bytes (does not), in files of
// many sizes, a few folders deep.
uint64_t MakeTree(const fs::path& root, uint64_t total) {
  std::mt19937_64 gen(42);
  uint64_t written = 0;
  for (int i = 0; written < total; ++i) {
    const fs::path dir = root / Numbered("d", i % 7) / Numbered("s", i % 3);
    fs::create_directories(dir);
    const uint64_t size = 1024ull << (gen() % 11);  // 1 KB to 1 MB
    std::string data;
    data.reserve(size);
    if (i % 3 == 2) {
      while (data.size() < size) data += static_cast<char>(gen());
    } else {
      while (data.size() < size)
        data += Numbered("2026-12-15 18:00:", gen() % 60) + Numbered(" station ", gen() % 1000) +
                Numbered(" received packet ", gen()) + " ok\n";
    }
    data.resize(size);
    std::ofstream(dir / (Numbered("f", i) + ".dat"), std::ios::binary) << data;
    written += size;
  }
  return written;
}

int Run(const std::vector<std::string>& args, const fs::path& cwd) {
  return tovra::test::RunProgram(args, {.cwd = cwd.string()}).exit;
}

// The best of three runs, in seconds; `prepare` runs untimed before each.
double Best(const std::function<void()>& prepare, const std::function<bool()>& job) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    if (!job()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const tovra::test::TempDir folder;
  const fs::path work = folder.path();
  const fs::path tree = work / "tree";
  const uint64_t bytes = MakeTree(tree, mb << 20);
  const std::string pkg = (work / "tree.tpk").string();
  const std::string zip = (work / "tree.zip").string();
  const fs::path out_pkg = work / "out-pkg", out_zip = work / "out-zip";

  PkgFileEntry all[] = {{"*", nullptr, PKG_ENTRY_COMPRESSED, 0, 0, nullptr, nullptr}, {}};
  const std::string base = tree.string();
  const double pkg_create = Best([&] { fs::remove(pkg); }, [&] {
    PkgParams p{};
    p.create = 1;
    p.path = pkg.c_str();
    p.files = all;
    p.options = PKG_OPT_RECURSE;
    p.baseDir = base.c_str();
    return Add2Pkg(&p) == 0;
  });
  const double zip_create = Best([&] { fs::remove(zip); },
                                 [&] { return Run({"zip", "-2", "-r", "-q", zip, "."}, tree) == 0; });
  const double pkg_extract = Best([&] { fs::remove_all(out_pkg); }, [&] {
    return ExtractFromPkg(pkg.c_str(), nullptr, out_pkg.c_str(), PKG_OVERWRITE_ALWAYS, 0, nullptr) == 0;
  });
  const double zip_extract = Best([&] { fs::remove_all(out_zip); },
                                  [&] { return Run({"unzip", "-q", zip, "-d", out_zip.string()}, work) == 0; });

  const double in_mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("input: %.1f MB in a tree of files (TovraPkg %.1f MB, zip %.1f MB)\n", in_mb,
              static_cast<double>(fs::file_size(pkg)) / (1 << 20), static_cast<double>(fs::file_size(zip)) / (1 << 20));
  std::printf("%-8s %14s %14s %8s\n", "", "TovraPkg MB/s", "zip -2 MB/s", "ratio");
  std::printf("%-8s %14.1f %14.1f %8.2f\n", "create", in_mb / pkg_create, in_mb / zip_create, zip_create / pkg_create);
  std::printf("%-8s %14.1f %14.1f %8.2f\n", "extract", in_mb / pkg_extract, in_mb / zip_extract,
              zip_extract / pkg_extract);
  std::printf("(ratio = TovraPkg throughput / zip throughput; above 1 is faster than zip)\n");
  return 0;
}
