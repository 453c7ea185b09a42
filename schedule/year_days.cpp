#include "schedule/year_days.h"

#include <algorithm>
#include <bit>
#include <string>
#include <variant>

#include "schedule/day_items.h"
#include "schedule/number_sets.h"

namespace tovra {
namespace {

// The calendar as year sets, built once: a month's days and a year's days are
// then one mask each rather than a walk over every day.
struct YearTables {
  int monthStart[2][12];     // day of the year (from 0) of the 1st
  YearSet months[2][12];     // the days of each month, common year and leap year
  YearSet yearDays[2];       // the days the year has
  YearSet monthDays[2][31];  // [d-1]: day d of every month that has it
  YearSet everySeventh;      // days 0, 7, 14 ...
};

const YearTables& Tables() {
  static const YearTables tables = [] {
    YearTables t{};
    for (int leap = 0; leap < 2; ++leap) {
      const int year = leap ? 2000 : 2001;
      int start = 0;
      for (int m = 1; m <= 12; ++m) {
        t.monthStart[leap][m - 1] = start;
        const int length = DaysInMonth(year, m);
        for (int d = 0; d < length; ++d) {
          t.months[leap][m - 1].set(static_cast<std::size_t>(start + d));
          t.monthDays[leap][d].set(static_cast<std::size_t>(start + d));
        }
        start += length;
      }
      for (int d = 0; d < start; ++d) t.yearDays[leap].set(static_cast<std::size_t>(d));
    }
    for (std::size_t d = 0; d < t.everySeventh.size(); d += 7) t.everySeventh.set(d);
    return t;
  }();
  return tables;
}

// Day of the year (from 0) of the first day of a month.
int MonthStart(int year, int month) { return Tables().monthStart[IsLeapYear(year)][month - 1]; }

// The start's day of month and month as sets; empty for a start that is no
// date at all.
MonthDaySet StartDay(const ExpandContext& c) {
  MonthDaySet set;
  if (c.startDay >= 1 && c.startDay <= 31) set.set(static_cast<std::size_t>(c.startDay - 1));
  return set;
}

MonthSet StartMonth(const ExpandContext& c) {
  MonthSet set;
  if (c.startMonth >= 1 && c.startMonth <= 12) set.set(static_cast<std::size_t>(c.startMonth - 1));
  return set;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int DaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }
int DaysInMonth(int year, int month) {
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLength[month - 1];
}

int DayOfWeek(int month, int day, int year) {
  // Julian day number, Fliegel and Van Flandern style.
  const long long a = (14 - month) / 12;
  const long long y = static_cast<long long>(year) + 4800 - a;
  const long long m = month + 12 * a - 3;
  const bool gregorian =
      year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  long long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4;
  jdn += gregorian ? -y / 100 + y / 400 - 32045 : -32083;
  return static_cast<int>(((jdn + 1) % 7 + 7) % 7);
}

int FirstYearDay(const YearSet& set, int from, int end) {
  if (from >= end) return -1;
  // The library's word-at-a-time scan, without shifting the whole set per word.
  const std::size_t found = from <= 0 ? set._Find_first() : set._Find_next(static_cast<std::size_t>(from - 1));
  return found < static_cast<std::size_t>(end) ? static_cast<int>(found) : -1;
}

YearSet MonthDaysToYear(int year, const MonthDaySet& days) {
  const YearTables& t = Tables();
  const bool leap = IsLeapYear(year);
  YearSet set;
  for (int d = 0; d < 31; ++d)
    if (days.test(static_cast<std::size_t>(d))) set |= t.monthDays[leap][d];
  return set;
}

YearSet MonthsToYear(int year, const MonthSet& months) {
  const YearTables& t = Tables();
  const bool leap = IsLeapYear(year);
  YearSet set;
  for (int m = 0; m < 12; ++m)
    if (months.test(static_cast<std::size_t>(m))) set |= t.months[leap][m];
  return set;
}

void WeekdaysToYear(YearSet* set, int from, int to, int year) {
  const YearTables& t = Tables();
  const int first = DayOfWeek(1, 1, year);
  for (int weekday = std::max(from, 0); weekday <= std::min(to, 6); ++weekday) {
    const auto offset = static_cast<std::size_t>((weekday - first + 7) % 7);
    *set |= (t.everySeventh << offset) & t.yearDays[IsLeapYear(year)];
  }
}

void NumberedDayToYear(YearSet* set, int n, int code, int year) {
  if (n == 0 || code < 0 || code > 9) return;
  auto wanted = [code](int weekday) {
    if (code == 8) return weekday >= 1 && weekday <= 5;
    if (code == 9) return weekday == 0 || weekday == 6;
    return weekday == code;
  };
  for (int m = 1; m <= 12; ++m) {
    const int length = DaysInMonth(year, m);
    const int start = MonthStart(year, m);
    if (code == 7) {
      const long long day = n > 0 ? n - 1LL : static_cast<long long>(length) + n;
      if (day >= 0 && day < length) set->set(static_cast<std::size_t>(start + day));
      continue;
    }
    // A window of seven days that must lie wholly inside the month.
    const long long first = n > 0 ? 7LL * n - 7 : length + 7LL * n;
    if (first < 0 || first + 6 > length - 1) continue;
    int weekday = DayOfWeek(m, static_cast<int>(first) + 1, year);
    for (long long d = first; d <= first + 6; ++d, weekday = (weekday + 1) % 7)
      if (wanted(weekday)) set->set(static_cast<std::size_t>(start + d));
  }
}

int ExpandDayList(std::string_view text, YearSet* set, int year, int kinds) {
  int count = 0;
  ForEachDayItem(text, [&](const DayItem& item) {
    if (item.n != 0) {
      if (item.range) {
        count = -1;
        return false;
      }
      if ((kinds & kNumberedDays) && item.code >= 0) {
        NumberedDayToYear(set, item.n, item.code, year);
        ++count;
      }
      return true;
    }
    // Plain items whose code names no single weekday (unreadable, or a plain
    // D, WKD or WED) select nothing.
    if ((kinds & kPlainDays) && item.code >= 0 && item.code <= 6) {
      WeekdaysToYear(set, item.code, item.range ? std::max(item.code, item.endCode) : item.code, year);
      ++count;
    }
    return true;
  });
  return count;
}

int ExpandYear(const RuleList& parts, int year, const ExpandContext& context, YearSet* yearDays) {
  yearDays->reset();
  const std::string* byDay = FindRuleText(parts, BYDAY);
  const std::string_view monthDayText = RuleTextOrEmpty(parts, BYMONTHDAY);

  YearSet days;
  MonthDaySet monthDays;
  const bool dCounts = ParseNumberSet(monthDayText, &monthDays, 31, -1) >= 1;
  YearSet d = dCounts ? MonthDaysToYear(year, monthDays) : YearSet();

  if (context.frequency == MONTHLY) {
    YearSet p;
    const bool pCounts = byDay && ExpandDayList(*byDay, &p, year, kPlainDays) > 0;
    if (pCounts && dCounts) days = p & d;
    else if (pCounts) days = p;
    else if (dCounts) days = d;
    YearSet o;
    if (byDay && ExpandDayList(*byDay, &o, year, kNumberedDays) > 0) days |= o;
    if (!byDay && !dCounts) days = MonthDaysToYear(year, StartDay(context));
    MonthSet months;
    if (context.interval >= 1) {
      for (int m = 1; m <= 12; ++m) {
        const long long offset =
            (static_cast<long long>(year) - context.startYear) * 12 + (m - context.startMonth);
        if (offset >= 0 && offset % context.interval == 0) months.set(static_cast<std::size_t>(m - 1));
      }
    }
    *yearDays = days & MonthsToYear(year, months);
  } else {
    YearSet p;
    const bool pCounts = byDay != nullptr;
    // A list that fails to read adds no days, yet still restricts.
    if (byDay && ExpandDayList(*byDay, &p, year, kPlainDays) < 0) p.reset();
    MonthSet monthSet;
    const bool mCounts =
        ParseNumberSet(RuleTextOrEmpty(parts, BYMONTH), &monthSet, 12, -1) >= 1;
    YearSet m = mCounts ? MonthsToYear(year, monthSet) : YearSet();
    YearSet y;
    const bool yCounts =
        ParseNumberSet(RuleTextOrEmpty(parts, BYYEARDAY), &y, DaysInYear(year), -1) >= 1;
    bool useD = dCounts, useM = mCounts;
    if (!pCounts && !dCounts && !yCounts) {
      d = MonthDaysToYear(year, StartDay(context));
      useD = true;
    }
    if (!mCounts && !yCounts) {
      m = MonthsToYear(year, StartMonth(context));
      useM = true;
    }
    days.set();
    if (pCounts) days &= p;
    if (useD) days &= d;
    if (useM) days &= m;
    if (yCounts) days &= y;
    *yearDays = days;
  }
  // Only the days the year has are ever read.
  *yearDays &= Tables().yearDays[IsLeapYear(year)];
  return static_cast<int>(yearDays->count());
}

}  // namespace tovra
