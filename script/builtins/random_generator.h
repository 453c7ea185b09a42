// The pseudo-random generator of the built-in functions: the classic linear
// congruential step, one state per thread, so that scripts on different
// threads neither share nor disturb each other's sequence.
#pragma once

#include <cstdint>

namespace tovra {

// The next number of the calling thread, 0 to 32767.
int NextRandom();
// Restarts the calling thread's sequence from the seed.
void SeedRandom(std::uint32_t seed);

}  // namespace tovra
