// Drives a libFuzzer entry point without libFuzzer: every file of the corpus
// folder given as argument, then a bounded run of random and mutated inputs.
// CI uses it as a short smoke run; the real fuzzing builds with TOVRA_FUZZ.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  if (argc > 1 && std::filesystem::is_directory(argv[1])) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  const char* env = std::getenv("TOVRA_FUZZ_RUNS");
  const long runs = env ? std::atol(env) : 20000;
  std::mt19937_64 rng(12345);
  std::vector<uint8_t> buf;
  for (long i = 0; i < runs; ++i) {
    if (!seeds.empty() && (i % 2 == 0)) {
      buf = seeds[rng() % seeds.size()];
      const size_t flips = 1 + rng() % 8;
      for (size_t f = 0; f < flips && !buf.empty(); ++f) {
        switch (rng() % 3) {
          case 0: buf[rng() % buf.size()] = static_cast<uint8_t>(rng()); break;
          case 1: buf.erase(buf.begin() + static_cast<long>(rng() % buf.size())); break;
          default: buf.insert(buf.begin() + static_cast<long>(rng() % (buf.size() + 1)),
                              static_cast<uint8_t>(rng())); break;
        }
      }
    } else {
      buf.resize(rng() % 512);
      for (auto& b : buf) b = static_cast<uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("%zu seeds and %ld generated inputs ran without a fault\n", seeds.size(), runs);
  return 0;
}
