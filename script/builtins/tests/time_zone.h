// Runs a test in a fixed time zone and puts the machine's back afterwards.
#pragma once

#include <ctime>
#include <optional>

#include "test_support/scoped_env.h"

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : tz_(std::in_place, "TZ", zone) { tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();  // TZ as it was first, then the C library told
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<tovra::test::ScopedEnv> tz_;
};

// Two zones without daylight saving, one on each side of UTC and one with a
// half hour, so that no result depends on the date the tests run.
struct FixedZone {
  const char* tz;
  long offset_seconds;  // east of UTC positive
};
inline constexpr FixedZone kWestZone{"EST5", -5 * 3600};
inline constexpr FixedZone kEastZone{"IST-5:30", 5 * 3600 + 1800};
