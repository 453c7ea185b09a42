/*
 * Turns script values, calendar parts and texts into 64-bit tick counts and back.
 * ScriptValueToTime picks a route by the value's type: texts go through ParseTimeText, arrays and
 * maps straight to PartsToFileTime, which checks the parts and shifts local time to UTC.
 * FileTimeToParts goes the other way and feeds FormatFileTime. Both directions take their shift
 * from CurrentUtcOffsetSeconds, so they undo each other while that offset stays the same. A failed
 * conversion to a time gives 0, which is also the count of the epoch itself. Spans take their own
 * path and need no zone.
 */
#include "script/builtins/script_time.h"

#include <ctime>

#include "platform/oledatetime.h"
#include "values/data_value.h"

namespace tovra {
namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;
constexpr std::int64_t kFirstYear = 1601;
// The last year that fits whole: 2^63 ticks are about 29,227 years and run out during 30828.
// Within these bounds the multiplication in PartsToFileTime cannot overflow.
constexpr std::int64_t kLastYear = 30827;

bool InRange(std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; }

// The value of a present key or element that holds an int.
bool IntAt(const DataValue& container, const char* key, std::int64_t& out) {
  DataValue element;
  // A missing key ends the test before out is touched, so the caller's default stays in place.
  return container.GetValueAt(key, element) && element.RetrieveValue(out);
}
bool IntAt(const DataValue& container, int index, std::int64_t& out) {
  DataValue element;
  return container.GetValueAt(index, element) && element.RetrieveValue(out);
}

// Adds without leaving the 64-bit range; false when it would.
bool AddTicks(std::int64_t& time, std::int64_t ticks) {
  return !__builtin_add_overflow(time, ticks, &time);
}

}  // namespace

std::int64_t CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // One tick is 100 ns, so the division drops what is finer. At the Unix epoch the result is
  // 116444736000000000.
  return (now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond + now.tv_nsec / 100;
}

std::int64_t CurrentUtcOffsetSeconds() {
  // Read the zone again each time so that a changed TZ or zone file counts from
  // the next conversion on; localtime_r alone may keep the zone it saw first.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // Includes daylight saving when it is in force: 3600 for UTC+1, 7200 for the same zone in its
  // summer.
  return local.tm_gmtoff;
}

std::int64_t PartsToFileTime(const TimeParts& p, bool local) {
  // Checked while still 64 bits wide, so that the casts to int below lose nothing. Day 31 passes
  // for each month here; timegm sorts out the short ones.
  if (!InRange(p.year, kFirstYear, kLastYear) || !InRange(p.month, 1, 12) ||
      !InRange(p.day, 1, 31) || !InRange(p.hour, 0, 23) || !InRange(p.minute, 0, 59) ||
      !InRange(p.second, 0, 59))
    return 0;
  std::tm tm{};
  // tm counts years from 1900, so 1601 becomes -299, and months from 0.
  tm.tm_year = static_cast<int>(p.year - 1900);
  tm.tm_mon = static_cast<int>(p.month - 1);
  tm.tm_mday = static_cast<int>(p.day);
  tm.tm_hour = static_cast<int>(p.hour);
  tm.tm_min = static_cast<int>(p.minute);
  tm.tm_sec = static_cast<int>(p.second);
  const int day = tm.tm_mday;
  // timegm carries a day past the month's end into the next month; such a
  // date does not exist.
  const std::time_t seconds = timegm(&tm);
  // Comparing the day is enough: a day of at most 31 overruns a month by no more than three, so 30
  // February 2023 comes back as 2 March. The returned seconds cannot serve as the test, since -1
  // is also a valid moment, one second before 1970.
  if (tm.tm_mday != day) return 0;
  std::int64_t time = (seconds + kUnixEpochSeconds) * kTicksPerSecond;
  // Local time is UTC plus the offset, so the offset is taken away: 12:00 at +3600 is 11:00 UTC.
  if (local && !AddTicks(time, -CurrentUtcOffsetSeconds() * kTicksPerSecond)) return 0;
  // East of UTC, the first hours of 1601 fall before the epoch once shifted.
  return time < 0 ? 0 : time;
}

bool FileTimeToParts(std::int64_t time, bool local, TimeParts& parts) {
  if (local && !AddTicks(time, CurrentUtcOffsetSeconds() * kTicksPerSecond)) return false;
  // Tested after the shift, so a time just past the epoch fails in a zone west of UTC. It also
  // keeps the division below from rounding towards zero on a negative number.
  if (time < 0) return false;
  const std::time_t seconds = time / kTicksPerSecond - kUnixEpochSeconds;
  std::tm tm{};
  if (gmtime_r(&seconds, &tm) == nullptr) return false;
  parts = {tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

std::int64_t ParseTimeText(const char* text) {
  OleDateTime read;
  if (!read.ParseDateTime(text)) return 0;
  TimeParts parts{read.Year(), read.Month(), read.Day(), read.Hour(), read.Minute(), read.Second()};
  if (read.DayCount() == 0) {
    // A time alone: today's local date.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    // Takes up a changed zone here too, so that today's date and the later shift follow the same
    // rules.
    tzset();
    if (localtime_r(&now, &today) == nullptr) return 0;
    parts.year = today.tm_year + 1900LL;
    parts.month = today.tm_mon + 1;
    parts.day = today.tm_mday;
  }
  return PartsToFileTime(parts, true);
}

std::string FormatFileTime(std::int64_t time, const char* format) {
  TimeParts p;
  if (!FileTimeToParts(time, true, p)) return {};
  // Parts beyond 9999 leave the date type's range and are not valid there.
  const OleDateTime shown(static_cast<int>(p.year), static_cast<int>(p.month),
                          static_cast<int>(p.day), static_cast<int>(p.hour),
                          static_cast<int>(p.minute), static_cast<int>(p.second));
  return shown.Format(format);
}

std::int64_t TimeSpanFromParts(std::int64_t days, std::int64_t hours, std::int64_t minutes,
                               std::int64_t seconds) {
  // Unsigned arithmetic wraps where signed overflow would be undefined.
  using U = std::uint64_t;
  // One day, 2 hours, 3 minutes and 4 seconds make 93784 seconds, or 937840000000 ticks. Negative
  // parts work as well, since they wrap on the way in and back on the way out.
  const U total = (((U(days) * 24 + U(hours)) * 60 + U(minutes)) * 60 + U(seconds)) *
                  U(kTicksPerSecond);
  return static_cast<std::int64_t>(total);
}

SpanParts SplitTimeSpan(std::int64_t span) {
  std::int64_t days = span / kTicksPerDay;
  std::int64_t rest = span % kTicksPerDay;
  // Division rounds towards zero, so minus one hour first gives 0 days and a negative rest; the
  // correction makes it -1 day and 23 hours.
  if (rest < 0) {
    rest += kTicksPerDay;
    --days;
  }
  const std::int64_t seconds = rest / kTicksPerSecond;
  return {days, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

std::int64_t ScriptValueToTime(const DataValue* value) {
  if (value == nullptr) return 0;
  switch (value->GetBasicType()) {
    case bt_string: {
      const char* text = nullptr;
      value->RetrieveValue(text);
      return ParseTimeText(text);
    }
    case bt_int: {
      std::int64_t time = 0;
      value->RetrieveValue(time);
      // Taken as it is, even when negative; FileTimeToParts is where such a time is refused.
      return time;
    }
    case bt_array: {
      TimeParts p;
      if (value->GetSize() != 6 || !IntAt(*value, 0, p.year) || !IntAt(*value, 1, p.month) ||
          !IntAt(*value, 2, p.day) || !IntAt(*value, 3, p.hour) || !IntAt(*value, 4, p.minute) ||
          !IntAt(*value, 5, p.second))
        return 0;
      return PartsToFileTime(p, true);
    }
    case bt_map: {
      // A missing key, or one that holds no int, counts as 0.
      TimeParts p;
      // Year, Month and Day are needed in effect, because their default 0 is out of range and
      // makes the result 0. A missing Hour, Minute or Second just means 0.
      IntAt(*value, "Year", p.year);
      IntAt(*value, "Month", p.month);
      IntAt(*value, "Day", p.day);
      IntAt(*value, "Hour", p.hour);
      IntAt(*value, "Minute", p.minute);
      IntAt(*value, "Second", p.second);
      return PartsToFileTime(p, true);
    }
    default:
      return 0;
  }
}

std::int64_t ScriptValueToTimeSpan(const DataValue* value) {
  if (value == nullptr) return 0;
  SpanParts p;
  switch (value->GetBasicType()) {
    case bt_int: {
      std::int64_t span = 0;
      value->RetrieveValue(span);
      return span;
    }
    case bt_array:
      if (value->GetSize() != 4 || !IntAt(*value, 0, p.days) || !IntAt(*value, 1, p.hours) ||
          !IntAt(*value, 2, p.minutes) || !IntAt(*value, 3, p.seconds))
        return 0;
      return TimeSpanFromParts(p.days, p.hours, p.minutes, p.seconds);
    case bt_map:
      // Each key may be left out here: a map with only "Hours" set to 5 is a span of five hours.
      IntAt(*value, "Days", p.days);
      IntAt(*value, "Hours", p.hours);
      IntAt(*value, "Minutes", p.minutes);
      IntAt(*value, "Seconds", p.seconds);
      return TimeSpanFromParts(p.days, p.hours, p.minutes, p.seconds);
    default:
      return 0;
  }
}

}  // namespace tovra
