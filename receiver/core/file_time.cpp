/*
 * Converts a FILETIME to 32-bit seconds since 1970 by a round trip through local calendar time.
 */
#include "receiver/core/file_time.h"

#include <ctime>

namespace tovra {

std::uint32_t LocalSeconds(std::uint64_t filetime) {
  const std::uint64_t seconds = filetime / kFileTimeUnitsPerSecond;
  if (seconds < kFileTimeSecondsTo1970) return 0;
  const std::time_t t = static_cast<std::time_t>(seconds - kFileTimeSecondsTo1970);
  std::tm local{};
  if (!localtime_r(&t, &local) || local.tm_year < 0) return 0;
  // Makes mktime work out daylight saving itself.
  local.tm_isdst = -1;
  const std::time_t back = std::mktime(&local);
  if (back <= 0 || back > 0xFFFFFFFF) return 0;
  return static_cast<std::uint32_t>(back);
}

}  // namespace tovra
