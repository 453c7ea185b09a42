/*
 * Fills folders with files whose sizes and contents come from a seeded generator, and counts what
 * is there afterwards. One generator passes by reference through every helper, so each draw shifts
 * all later ones: adding, dropping or reordering a draw changes every file written after it. Put
 * is where the generated data reaches the disk and the tallies, which add up the data handed over.
 * MeasureTree instead counts from the file system, so the two can be compared.
 */
#include "bench_tree.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace pkgbench {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Each draw gives eight bytes, lowest first whatever the machine's byte order; a size of 10 takes
// two draws and drops six bytes of the second.
std::string RandomBytes(std::mt19937_64& gen, uint64_t size) {
  std::string s(size, '\0');
  for (uint64_t i = 0; i < size; i += 8) {
    const uint64_t v = gen();
    for (uint64_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Lines of a station log: a vocabulary, times and counters, so that deflate
// finds repeats but no long runs.
std::string LogText(std::mt19937_64& gen, uint64_t size) {
  static const char* const kWords[] = {
      "received", "packet",  "file",     "channel", "station", "transmission", "resume",  "bitmap",
      "complete", "missing", "repaired", "decoder", "package", "extracted",    "queued",  "script",
      "started",  "stopped", "error",    "warning", "retry",   "multicast",    "unicast", "return",
      "link",     "report",  "upgrade",  "folder",  "entry",   "trailer",      "split",   "part"};
  std::string s;
  // The slack holds the last line's overshoot: at most 29 characters of time and number, 8 words
  // of up to 13 with their space, and 25 of counters, 158 in all.
  s.reserve(size + 160);
  char line[160];
  while (s.size() < size) {
    const uint64_t v = gen();
    auto field = [v](unsigned shift, unsigned range) { return static_cast<unsigned>(v >> shift) % range; };
    // Days stop at 28, so that every month has them.
    int n = std::snprintf(line, sizeof line, "2026-%02u-%02u %02u:%02u:%02u.%03u [%u] ", field(0, 12) + 1,
                          field(4, 28) + 1, field(9, 24), field(14, 60), field(20, 60), field(26, 1000),
                          field(36, 64));
    s.append(line, static_cast<size_t>(n));
    for (unsigned w = 0, words = static_cast<unsigned>(v >> 41) % 6 + 3; w < words; ++w) {
      // The 32 must stay the number of entries in kWords.
      s += kWords[gen() % 32];
      s += ' ';
    }
    n = std::snprintf(line, sizeof line, "id=%llu size=%u\n", static_cast<unsigned long long>(gen() % 100000000),
                      static_cast<unsigned>(gen() % 2000000));
    s.append(line, static_cast<size_t>(n));
  }
  // Cuts the last line wherever the asked size falls.
  s.resize(size);
  return s;
}

void Put(const fs::path& file, const std::string& data, TreeSize& into) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  into.bytes += data.size();
  ++into.files;
}

std::string Name(const char* prefix, unsigned n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// `files` files of 256 B to 16 KiB in files / 100 folders of four each. One
// small file in four is binary, as in trees of sources and documents.
void PutSmallFiles(std::mt19937_64& gen, const fs::path& root, unsigned files, TreeSize& into) {
  // At least one group, since fewer than 100 files would otherwise make i % groups divide by zero.
  const unsigned groups = std::max(1u, files / 100);
  for (unsigned i = 0; i < files; ++i) {
    // The + 1 makes 16 KiB itself possible: 256 + 0 to 16,128.
    const uint64_t size = 256 + gen() % (16 * 1024 - 256 + 1);
    const fs::path file = root / Name("g", i % groups) / Name("h", i % 4) / (Name("f", i) + ".dat");
    Put(file, i % 4 == 3 ? RandomBytes(gen, size) : LogText(gen, size), into);
  }
}

}  // namespace

TreeMade MakeTree(const fs::path& root) {
  std::mt19937_64 gen(20261215);
  TreeMade made;
  PutSmallFiles(gen, root / "small", 6000, made.small);
  for (unsigned i = 0; i < 120; ++i) {
    const uint64_t size = 128 * 1024 + gen() % (896 * 1024 + 1);
    const fs::path file = root / "middle" / Name("m", i % 6) / (Name("f", i) + ".dat");
    Put(file, i % 2 ? RandomBytes(gen, size) : LogText(gen, size), made.middle);
  }
  for (unsigned i = 0; i < 2; ++i)
    Put(root / "large" / (Name("random", i) + ".bin"), RandomBytes(gen, 32 * kMiB), made.random);
  for (unsigned i = 0; i < 3; ++i)
    Put(root / "large" / (Name("text", i) + ".log"), LogText(gen, 24 * kMiB), made.text);
  return made;
}

TreeSize MakeSmallTree(const fs::path& root, unsigned files) {
  // Another seed than MakeTree's, so these files do not repeat its small ones.
  std::mt19937_64 gen(20261216);
  TreeSize made;
  PutSmallFiles(gen, root, files, made);
  return made;
}

TreeSize MeasureTree(const fs::path& root) {
  TreeSize size;
  // Throws if root does not exist; folders are walked but not counted.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    size.bytes += e.file_size();
    ++size.files;
  }
  return size;
}

}  // namespace pkgbench
