// Time conversions of the post-processing steps. A FILETIME counts
// 100-nanosecond units since 1601-01-01 UTC.
#pragma once

#include <cstdint>

namespace tovra {

inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
inline constexpr std::uint64_t kFileTimeSecondsTo1970 = 11644473600ull;

// A FILETIME as seconds since 1970 through the local calendar (daylight
// saving as the system decides); 0 for a time before 1900 or one that does
// not convert.
std::uint32_t LocalSeconds(std::uint64_t filetime);

// Seconds since 1970 as a FILETIME.
inline std::uint64_t FileTimeOfSeconds(std::uint64_t seconds) {
  return (seconds + kFileTimeSecondsTo1970) * kFileTimeUnitsPerSecond;
}

}  // namespace tovra
