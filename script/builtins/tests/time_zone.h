// Runs a test in a fixed time zone and puts the machine's back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Two zones without daylight saving, one on each side of UTC and one with a
// half hour, so that no result depends on the date the tests run.
struct FixedZone {
  const char* tz;
  long offset_seconds;  // east of UTC positive
};
inline constexpr FixedZone kWestZone{"EST5", -5 * 3600};
inline constexpr FixedZone kEastZone{"IST-5:30", 5 * 3600 + 1800};
