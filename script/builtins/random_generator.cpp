#include "script/builtins/random_generator.h"

#include <atomic>
#include <ctime>

namespace tovra {
namespace {

// A thread's first draw seeds from the time in seconds; the counter keeps two
// threads that start in the same second apart.
std::uint32_t FirstSeed() {
  static std::atomic<std::uint32_t> threads{0};
  return static_cast<std::uint32_t>(std::time(nullptr)) + 7919u * threads.fetch_add(1);
}

thread_local bool seeded = false;
thread_local std::uint32_t state = 0;

}  // namespace

void SeedRandom(std::uint32_t seed) {
  state = seed;
  seeded = true;
}

int NextRandom() {
  if (!seeded) SeedRandom(FirstSeed());
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace tovra
