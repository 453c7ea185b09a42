// Time values as scripts hold them. Scripts have no time type: a point in time
// is an int of 100-nanosecond units since 1 January 1601 00:00 UTC (the unit and
// epoch the station has always exchanged), or a local date-time text, a
// six-part array {year, month, day, hour, minute, second} or a map "Year" to
// "Second". A span is an int of the same units, a four-part array {days,
// hours, minutes, seconds} or a map "Days" to "Seconds".
//
// Local time follows the system time zone (TZ or /etc/localtime). Converting
// between local and UTC uses the offset from UTC in force at the moment of the
// conversion, not the one of the date converted: a July date converted in
// January is shifted by the winter offset. Both directions use the same offset,
// so parts read in and written out again come back unchanged, and every host
// that converts at the same moment agrees.
//
// This code depends on the values only; the file receiver and the service
// carry it as well as the engine.
#pragma once

#include <cstdint>
#include <string>

class DataValue;

namespace tovra {

inline constexpr std::int64_t kTicksPerSecond = 10000000;
inline constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;

struct TimeParts {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct SpanParts {
  std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
};

// The system clock as a time int.
std::int64_t CurrentFileTime();

// The local offset from UTC in seconds (east positive) in force now.
std::int64_t CurrentUtcOffsetSeconds();

// The time of the parts, which name a moment from 1601 to 30827; 0 for any
// part out of its range (month 13, 30 February, hour 24, ...). Local parts are
// shifted to UTC by the offset in force now.
std::int64_t PartsToFileTime(const TimeParts& parts, bool local);

// The parts of a time, as UTC or shifted to local time by the offset in force
// now; false when the time (after the shift) is before 1601.
bool FileTimeToParts(std::int64_t time, bool local, TimeParts& parts);

// A date and time text in the forms of the locale or ISO 8601, read as local
// time; a time alone means that time today. 0 when the text is none of these.
std::int64_t ParseTimeText(const char* text);

// The time in local time through strftime codes; empty when it cannot be shown
// (before 1601 in local time, after 9999, or an empty format).
std::string FormatFileTime(std::int64_t time, const char* format);

// Wraps around in 64 bits rather than failing, as span arithmetic in scripts does.
std::int64_t TimeSpanFromParts(std::int64_t days, std::int64_t hours, std::int64_t minutes,
                               std::int64_t seconds);
// Days rounded down (a negative span has negative days), the rest never
// negative; what is left below a second is dropped.
SpanParts SplitTimeSpan(std::int64_t span);

// Any time form of a script value as a time int; 0 when the value (or a null
// pointer) is none of the forms.
std::int64_t ScriptValueToTime(const DataValue* value);
// Any span form of a script value; 0 for anything else, texts included.
std::int64_t ScriptValueToTimeSpan(const DataValue* value);

}  // namespace tovra
