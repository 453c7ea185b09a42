// A local date and time to the second, without time zone, with a status.
// Kept as whole seconds since 30 December 1899 00:00 so that adding spans and
// comparing never drifts the way a day count in floating point does.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <locale.h>
#include <string>

namespace tovra {

class OleDateTime {
 public:
  enum Status : int { valid = 0, invalid = 1, null = 2 };

  // 30 December 1899 00:00:00, valid.
  OleDateTime() = default;
  // Invalid when the parts name no moment between 1 January 100 and
  // 31 December 9999 23:59:59 (month 13, 30 February, hour 24 ...).
  OleDateTime(int year, int month, int day, int hour, int minute, int second);
  static OleDateTime Null();

  Status GetStatus() const { return status_; }
  bool IsValid() const { return status_ == valid; }

  // The parts answer -1 when the value is not valid.
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int DayOfWeek() const;  // 0 = Sunday
  int DayOfYear() const;  // 1 = 1 January
  // Whole days since 30 December 1899: 0 for a value that holds a time only.
  std::int64_t DayCount() const { return FloorDiv(seconds_, 86400); }

  // Leaving the date range, or adding to a value that is not valid, gives an
  // invalid value.
  OleDateTime& operator+=(std::chrono::seconds span);
  OleDateTime& operator-=(std::chrono::seconds span) { return *this += -span; }
  friend OleDateTime operator+(OleDateTime t, std::chrono::seconds span) { return t += span; }
  friend OleDateTime operator-(OleDateTime t, std::chrono::seconds span) { return t -= span; }

  friend bool operator==(const OleDateTime&, const OleDateTime&) = default;
  friend std::strong_ordering operator<=>(const OleDateTime& a, const OleDateTime& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.status_ <=> b.status_;
  }

  // strftime codes; with no locale given the calling thread's locale names
  // days and months. Empty for a value that is not valid.
  std::string Format(const char* format, locale_t locale = locale_t{}) const;

  // What ParseDateTime reads. Any: a date and time, a date alone or a time
  // alone: the US English forms of us_date_text.h (ISO 8601 dates among them)
  // in every locale, then the forms of the calling thread's locale.
  // DateOnly: "%m/%d/%Y" or ISO 8601, at 00:00:00. TimeOnly: "%I:%M:%S %p",
  // "%I:%M %p", "%H:%M:%S" or "%H:%M" (hours 0-23), on day 0. The two
  // single modes read English (AM, PM) whatever the locale.
  enum class ParseMode { Any, DateOnly, TimeOnly };

  // A time alone gives day 0. False, and the value unchanged, when the text is
  // none of the mode's forms (white space may follow) or names no possible
  // moment.
  bool ParseDateTime(const char* text, ParseMode mode = ParseMode::Any);

 private:
  static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  }
  struct Civil {
    int year, month, day;
  };
  Civil Date() const;

  std::int64_t seconds_ = 0;
  Status status_ = valid;
};

}  // namespace tovra
