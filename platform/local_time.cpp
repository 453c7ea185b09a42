#include "platform/local_time.h"

namespace tovra {
namespace {

constexpr std::time_t kHour = 3600;

// The fields read as if they were UTC.
std::time_t FieldsAsUtc(const std::tm& t) {
  const std::int64_t days = DaysFromCivil(std::int64_t{t.tm_year} + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                          static_cast<unsigned>(t.tm_mday));
  return static_cast<std::time_t>(days * 86400 + t.tm_hour * kHour + t.tm_min * 60 + t.tm_sec);
}

bool OffsetAt(std::time_t t, long& offset) {
  std::tm back{};
  if (!localtime_r(&t, &back)) return false;
  offset = back.tm_gmtoff;
  return true;
}

}  // namespace

// Howard Hinnant's days_from_civil: years counted in eras of 400 years,
// each year starting in March so that the leap day comes last.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::time_t LocalTimeReader::ToTime(const std::tm& local) {
  const bool normal = local.tm_mon >= 0 && local.tm_mon <= 11 && local.tm_mday >= 1 && local.tm_mday <= 31 &&
                      local.tm_hour >= 0 && local.tm_hour <= 23 && local.tm_min >= 0 && local.tm_min <= 59 &&
                      local.tm_sec >= 0 && local.tm_sec <= 59;
  const std::time_t as_utc = normal ? FieldsAsUtc(local) : 0;
  if (known_ && normal) {
    // In a steady hour the offset maps the guess back to these very fields.
    const std::time_t guess = as_utc - offset_;
    if (guess >= start_ && guess - start_ < kHour) return guess;
  }
  std::tm fields = local;
  fields.tm_isdst = -1;
  const std::time_t t = std::mktime(&fields);
  if (t != static_cast<std::time_t>(-1)) Remember(t);
  return t;
}

void LocalTimeReader::Remember(std::time_t t) {
  const std::time_t start = t - ((t % kHour) + kHour) % kHour;
  long first = 0, last = 0;
  known_ = OffsetAt(start, first) && OffsetAt(start + kHour - 1, last) && first == last;
  start_ = start;
  offset_ = first;
}

}  // namespace tovra
