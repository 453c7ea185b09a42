/*
 * Turns civil dates and times into one count of seconds since 30 December 1899 and back, and reads
 * and prints them as text. The constructor checks the parts and leaves an invalid status rather
 * than a wrong count; the parsers build their results through it. The part getters derive their
 * answers from seconds_ by way of DayCount and Date, and Format gathers them into a tm. Parsing
 * tries its forms in a fixed order and assigns the object only on success.
 */
#include "platform/oledatetime.h"

#include <ctime>
#include <initializer_list>
#include <vector>

#include "platform/local_time.h"
#include "platform/us_date_text.h"

namespace tovra {
namespace {

constexpr std::int64_t kDay = 86400;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; the constructor tests the month before it calls
// this.
int DaysInMonth(int y, int m) {
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kLength[m - 1];
}

const std::int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
const std::int64_t kFirst = (DaysFromCivil(100, 1, 1) - kEpochDays) * kDay;
// One second before year 10000 begins, so the last second of 9999 is still in range.
const std::int64_t kLast = (DaysFromCivil(10000, 1, 1) - kEpochDays) * kDay - 1;

}  // namespace

OleDateTime::OleDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    status_ = invalid;
    return;
  }
  seconds_ = (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
              kEpochDays) * kDay + hour * 3600 + minute * 60 + second;
}

OleDateTime OleDateTime::Null() {
  OleDateTime t;
  t.status_ = null;
  return t;
}

OleDateTime::Civil OleDateTime::Date() const {
  // The inverse of DaysFromCivil.
  std::int64_t z = DayCount() + kEpochDays + 719468;
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
  // days. Day 0 gives z = 693899, era 4, doe 109511, yoe 299, doy 304 and mp 9: 30 December 1899.
  // The branch for negative z makes the division round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  return {static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)),
          static_cast<int>(m), static_cast<int>(d)};
}

int OleDateTime::Year() const { return IsValid() ? Date().year : -1; }
int OleDateTime::Month() const { return IsValid() ? Date().month : -1; }
int OleDateTime::Day() const { return IsValid() ? Date().day : -1; }
// DayCount rounds down, so the rest is 0 to 86399 even before day 0: seconds_ = -1 is day -1 with
// 86399 left, which reads 23:59:59.
int OleDateTime::Hour() const {
  return IsValid() ? static_cast<int>((seconds_ - DayCount() * kDay) / 3600) : -1;
}
int OleDateTime::Minute() const {
  return IsValid() ? static_cast<int>((seconds_ - DayCount() * kDay) / 60 % 60) : -1;
}
int OleDateTime::Second() const {
  return IsValid() ? static_cast<int>((seconds_ - DayCount() * kDay) % 60) : -1;
}
// The second % 7 keeps days before day 0 in 0 to 6: day -7 gives -1, then 6, a Saturday again.
int OleDateTime::DayOfWeek() const {
  // Day 0, 30 December 1899, was a Saturday.
  return IsValid() ? static_cast<int>(((DayCount() + 6) % 7 + 7) % 7) : -1;
}
int OleDateTime::DayOfYear() const {
  if (!IsValid()) return -1;
  const Civil c = Date();
  return static_cast<int>(DayCount() + kEpochDays - DaysFromCivil(c.year, 1, 1)) + 1;
}

OleDateTime& OleDateTime::operator+=(std::chrono::seconds span) {
  if (!IsValid()) {
    status_ = invalid;
    return *this;
  }
  const std::int64_t s = span.count();
  // The span is taken from the limit instead of added to seconds_, so a huge span cannot overflow
  // before it is refused.
  if ((s > 0 && seconds_ > kLast - s) || (s < 0 && seconds_ < kFirst - s)) {
    status_ = invalid;
    return *this;
  }
  seconds_ += s;
  return *this;
}

std::string OleDateTime::Format(const char* format, locale_t locale) const {
  if (!IsValid() || format == nullptr || *format == '\0') return {};
  const Civil c = Date();
  // strftime prints the fields as given, so weekday and day of the year must be filled in too; tm
  // counts years from 1900, and months and days of the year from 0.
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = Hour();
  tm.tm_min = Minute();
  tm.tm_sec = Second();
  tm.tm_wday = DayOfWeek();
  tm.tm_yday = DayOfYear() - 1;
  tm.tm_isdst = -1;
  // strftime answers 0 both for a result that does not fit and for an empty
  // one, so grow the buffer a few times before taking it as empty.
  for (std::size_t size = 256; size <= 65536; size *= 4) {
    std::vector<char> buf(size);
    const std::size_t n = locale == locale_t{}
                              ? std::strftime(buf.data(), buf.size(), format, &tm)
                              : strftime_l(buf.data(), buf.size(), format, &tm, locale);
    if (n > 0) return std::string(buf.data(), n);
  }
  return {};
}

namespace {

// The C locale, in which strptime reads English names.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// Reads text in the first of forms that takes it whole, in locale (none: the
// thread's own).
bool ReadForms(const char* text, std::initializer_list<const char*> forms, locale_t locale, OleDateTime* out) {
  // uselocale changes the calling thread's locale, so the loop leaves by break, not return, to
  // reach the call that restores it.
  const locale_t before = locale == locale_t{} ? locale_t{} : uselocale(locale);
  bool read = false;
  for (const char* form : forms) {
    std::tm tm{};
    tm.tm_mday = 0;  // stays 0 when the form holds no date
    const char* end = strptime(text, form, &tm);
    if (end == nullptr) continue;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') continue;
    // strptime does not check the day against the month: 02/30/2001 passes there, the constructor
    // makes it invalid, and the next form is tried.
    const OleDateTime t = tm.tm_mday == 0
                              ? OleDateTime(1899, 12, 30, tm.tm_hour, tm.tm_min, tm.tm_sec)
                              : OleDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                            tm.tm_min, tm.tm_sec);
    if (!t.IsValid()) continue;
    *out = t;
    read = true;
    break;
  }
  if (locale != locale_t{}) uselocale(before);
  return read;
}

}  // namespace

bool OleDateTime::ParseDateTime(const char* text, ParseMode mode) {
  if (text == nullptr) return false;
  switch (mode) {
    case ParseMode::DateOnly:
      return ReadForms(text, {"%m/%d/%Y", "%Y-%m-%d"}, CLocale(), this);
    case ParseMode::TimeOnly:
      // The 12-hour forms need AM or PM, so "5:30 PM" reads as 17:30 by the second form while
      // "17:30" falls through to the last.
      return ReadForms(text, {"%I:%M:%S %p", "%I:%M %p", "%H:%M:%S", "%H:%M"}, CLocale(), this);
    case ParseMode::Any:
      break;
  }
  // The US English forms first (ISO 8601 among them), the same in every
  // locale; a day/month locale may still read what is no US date (13/1/2001).
  DateTimeText read;
  // Text that matches a US form but names no possible date is not refused yet; it goes on to the
  // locale's forms.
  if (ReadUsDateTimeText(text, read)) {
    const OleDateTime t = read.has_date
                              ? OleDateTime(read.year, read.month, read.day, read.hour, read.minute, read.second)
                              : OleDateTime(1899, 12, 30, read.hour, read.minute, read.second);
    if (t.IsValid()) {
      *this = t;
      return true;
    }
  }
  // Then the locale's own forms; each must take the whole text.
  return ReadForms(text, {"%x %X", "%c", "%x %H:%M", "%x", "%X", "%H:%M"}, locale_t{}, this);
}

}  // namespace tovra
