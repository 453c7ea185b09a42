// Random rules stepped by Schedule and by libical side by side, within the
// part of the rule language where the two mean the same: INTERVAL counted from
// DTSTART, COUNT including DTSTART, inclusive UNTIL, hours times minutes,
// numbered weekdays in MONTHLY rules. Weeks start on Sunday here, so libical
// gets WKST=SU, and HOURLY's TINTERVAL becomes a SECONDLY interval.
#include <libical/ical.h>

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "schedule/schedule.h"
#include "schedule/year_days.h"

namespace {

using namespace tovra;

struct Date {
  int y, m, d;
};

// One recurrence in two spellings. They may differ in the frequency and week start, but must
// select the same occurrences, or the comparison means nothing.
struct Generated {
  std::string ours;  // our rule text
  std::string ical;  // the same recurrence for libical
  std::string start; // DTSTART in both
  // Schedule stops monthly and yearly rules at the end of 2038, libical does not, so Ical uses
  // this to cut its list there.
  bool endsWith2038 = false;
};

// Every choice comes from one generator in a fixed order, so an added or removed draw changes the
// rules made after it.
class RuleMaker {
 public:
  explicit RuleMaker(unsigned seed) : rng_(seed) {}

  Generated Make() {
    Generated g;
    const int frequency = Pick(0, 4);
    std::string parts, ical;
    // An empty set means that the part is left out and the start's own hour or minute is used.
    std::set<int> hours, minutes;
    if (frequency != HOURLY) {
      if (Pick(0, 1)) hours = Subset(0, 23, 3);
      if (Pick(0, 1)) minutes = Subset(0, 59, 3);
    }
    std::function<bool(Date)> matches = [](Date) { return true; };
    const int interval = Pick(1, frequency == DAILY ? 5 : 3);
    switch (frequency) {
      // The longest span, 8:59:59, is 8 * 3600 + 59 * 60 + 59 = 32399 seconds.
      case HOURLY: {
        // libical keeps INTERVAL in a short: stay below 32768 seconds.
        int h = Pick(0, 8), m = Pick(0, 59), s = Pick(0, 59);
        // An all-zero span is no positive period and Initialize would refuse it.
        if (h + m + s == 0) s = 1;
        char span[16];
        std::snprintf(span, sizeof span, "%02d%02d%02d", h, m, s);
        parts = std::string("FREQ=HOURLY;TINTERVAL=") + span;
        ical = "FREQ=SECONDLY;INTERVAL=" + std::to_string(h * 3600 + m * 60 + s);
        break;
      }
      case DAILY:
        parts = "FREQ=DAILY";
        ical = "FREQ=DAILY";
        break;
      case WEEKLY: {
        const std::set<int> days = Subset(0, 6, 4);
        parts = "FREQ=WEEKLY;BYDAY=" + DayList(days);
        ical = "FREQ=WEEKLY;WKST=SU;BYDAY=" + DayList(days);
        matches = [days](Date t) { return days.count(DayOfWeek(t.m, t.d, t.y)) > 0; };
        break;
      }
      case MONTHLY:
        MakeMonthly(&parts, &matches);
        ical = parts;
        g.endsWith2038 = true;
        break;
      case YEARLY:
        MakeYearly(&parts, &matches);
        ical = parts;
        g.endsWith2038 = true;
        break;
    }
    // HOURLY already carries its step, as TINTERVAL for one side and INTERVAL for the other.
    if (frequency != HOURLY) {
      parts += ";INTERVAL=" + std::to_string(interval);
      ical += ";INTERVAL=" + std::to_string(interval);
    }
    if (!hours.empty()) {
      parts += ";BYHOUR=" + Numbers(hours);
      ical += ";BYHOUR=" + Numbers(hours);
    }
    if (!minutes.empty()) {
      parts += ";BYMINUTE=" + Numbers(minutes);
      ical += ";BYMINUTE=" + Numbers(minutes);
    }

    // A start that the rule itself selects, so that both agree on DTSTART.
    Date day{Pick(1990, 2034), Pick(1, 12), 1};
    day.d = Pick(1, DaysInMonth(day.y, day.m));
    // 3000 days are more than eight years, enough to come across a leap day. The guard ends the
    // search for rules that no day fits, such as month 2 with day 30.
    for (int guard = 0; !matches(day) && guard < 3000; ++guard) day = Next(day);
    // With a BYHOUR list the start has to take its hour from it, or DTSTART would be no occurrence
    // of the rule.
    const int hour = hours.empty() ? Pick(0, 23) : *std::next(hours.begin(), Pick(0, int(hours.size()) - 1));
    const int minute =
        minutes.empty() ? Pick(0, 59) : *std::next(minutes.begin(), Pick(0, int(minutes.size()) - 1));
    g.start = Stamp(day, hour, minute, Pick(0, 59));

    // About a third of the rules end by COUNT, a third by UNTIL and the rest have no end of their
    // own; the two are not combined.
    switch (Pick(0, 2)) {
      case 0: {
        const std::string count = ";COUNT=" + std::to_string(Pick(1, 30));
        parts += count;
        ical += count;
        break;
      }
      case 1: {
        Date until = day;
        for (int n = Pick(0, 400); n > 0; --n) until = Next(until);
        const std::string text = ";UNTIL=" + Stamp(until, Pick(0, 23), Pick(0, 59), Pick(0, 59));
        parts += text;
        ical += text;
        break;
      }
      default:
        break;
    }
    g.ours = "DTSTART:" + g.start + "\nRRULE:" + parts + "\n";
    g.ical = ical;
    return g;
  }

 private:
  // Both bounds are included. The standard does not fix how uniform_int_distribution maps the
  // generator's output, so another library may make other rules from the same seed.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::set<int> Subset(int lo, int hi, int most) {
    std::set<int> s;
    // Repeats collapse: drawing 3, 3, 5 gives two members. At least one draw is made, so the set
    // is not empty.
    for (int n = Pick(1, most); n > 0; --n) s.insert(Pick(lo, hi));
    return s;
  }

  static std::string Numbers(const std::set<int>& s) {
    std::string t;
    for (int v : s) {
      if (!t.empty()) t += ',';
      t += std::to_string(v);
    }
    return t;
  }

  static std::string DayList(const std::set<int>& s) {
    // Two letters matter here: ParseDayCode reads WE as Wednesday but WED as the weekend.
    static const char* const kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string t;
    for (int v : s) {
      if (!t.empty()) t += ',';
      t += kCodes[v];
    }
    return t;
  }

  static Date Next(Date t) {
    if (++t.d > DaysInMonth(t.y, t.m)) {
      t.d = 1;
      if (++t.m > 12) t.m = 1, ++t.y;
    }
    return t;
  }

  static std::string Stamp(Date t, int h, int mi, int s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.y, t.m, t.d, h, mi, s);
    return buf;
  }

  // Each restricting case writes a day part and the test that picks the same days. The test serves
  // to find a start, so a mismatch could give a DTSTART outside the rule.
  void MakeMonthly(std::string* parts, std::function<bool(Date)>* matches) {
    *parts = "FREQ=MONTHLY";
    switch (Pick(0, 4)) {
      case 0: {
        const std::set<int> days = Subset(1, 31, 3);
        *parts += ";BYMONTHDAY=" + Numbers(days);
        *matches = [days](Date t) { return days.count(t.d) > 0; };
        break;
      }
      case 1: {
        const std::set<int> weekdays = Subset(0, 6, 3);
        *parts += ";BYDAY=" + DayList(weekdays);
        *matches = [weekdays](Date t) { return weekdays.count(DayOfWeek(t.m, t.d, t.y)) > 0; };
        break;
      }
      case 2: {
        const std::set<int> weekdays = Subset(0, 6, 3);
        const std::set<int> days = Subset(1, 31, 12);
        *parts += ";BYDAY=" + DayList(weekdays) + ";BYMONTHDAY=" + Numbers(days);
        *matches = [weekdays, days](Date t) {
          return days.count(t.d) > 0 && weekdays.count(DayOfWeek(t.m, t.d, t.y)) > 0;
        };
        break;
      }
      case 3: {
        static const char* const kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        std::vector<std::pair<int, int>> items;
        std::string list;
        for (int n = Pick(1, 3); n > 0; --n) {
          int nth = Pick(-4, 4);
          // There is no zeroth weekday, so 0 becomes 1.
          if (nth == 0) nth = 1;
          const int wd = Pick(0, 6);
          items.emplace_back(nth, wd);
          if (!list.empty()) list += ',';
          list += std::to_string(nth) + kCodes[wd];
        }
        *parts += ";BYDAY=" + list;
        *matches = [items](Date t) {
          const int len = DaysInMonth(t.y, t.m);
          for (auto [nth, wd] : items) {
            if (DayOfWeek(t.m, t.d, t.y) != wd) continue;
            // The 15th gives 14 / 7 = 2, the third such weekday.
            if (nth > 0 && (t.d - 1) / 7 == nth - 1) return true;
            // Counted from the end: in a month of 31 days the 25th gives 6 / 7 = 0, the last one,
            // and the 24th gives 1, the second last.
            if (nth < 0 && (len - t.d) / 7 == -nth - 1) return true;
          }
          return false;
        };
        break;
      }
      default:
        break;  // the start's day of month
    }
  }

  void MakeYearly(std::string* parts, std::function<bool(Date)>* matches) {
    *parts = "FREQ=YEARLY";
    switch (Pick(0, 4)) {
      case 0: {
        // BYMONTH alone leaves the day of month to the start, so any day in a listed month will
        // do.
        const std::set<int> months = Subset(1, 12, 4);
        *parts += ";BYMONTH=" + Numbers(months);
        *matches = [months](Date t) { return months.count(t.m) > 0; };
        break;
      }
      case 1: {
        const std::set<int> months = Subset(1, 12, 4);
        const std::set<int> days = Subset(1, 31, 4);
        *parts += ";BYMONTH=" + Numbers(months) + ";BYMONTHDAY=" + Numbers(days);
        *matches = [months, days](Date t) { return months.count(t.m) > 0 && days.count(t.d) > 0; };
        break;
      }
      case 2: {
        const std::set<int> yearDays = Subset(1, 366, 5);
        *parts += ";BYYEARDAY=" + Numbers(yearDays);
        *matches = [yearDays](Date t) {
          int doy = t.d;
          // Adds the lengths of the months before: 1 March of a leap year is 1 + 31 + 29 = 61.
          for (int m = 1; m < t.m; ++m) doy += DaysInMonth(t.y, m);
          return yearDays.count(doy) > 0;
        };
        break;
      }
      case 3: {
        const std::set<int> months = Subset(1, 12, 3);
        const std::set<int> weekdays = Subset(0, 6, 3);
        *parts += ";BYMONTH=" + Numbers(months) + ";BYDAY=" + DayList(weekdays);
        *matches = [months, weekdays](Date t) {
          return months.count(t.m) > 0 && weekdays.count(DayOfWeek(t.m, t.d, t.y)) > 0;
        };
        break;
      }
      default:
        break;  // the start's month and day
    }
  }

  std::mt19937 rng_;
};

// Same layout as the text that Ical builds, since the two lists are compared as strings.
std::string Text(const OleDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minute(), t.Second());
  return buf;
}

std::vector<std::string> Ours(const std::string& rule, std::size_t limit) {
  std::vector<std::string> seen;
  Schedule s;
  if (s.Initialize(rule.c_str()) != 1) return {"initialize failed"};
  OleDateTime t;
  // The start itself is the first occurrence, so it is read before any step.
  s.Current(&t);
  seen.push_back(Text(t));
  while (seen.size() < limit && s.Increment(&t) == SCHEDULE_ACTIVE) seen.push_back(Text(t));
  return seen;
}

std::vector<std::string> Ical(const Generated& g, std::size_t limit) {
  std::vector<std::string> seen;
  icalrecurrencetype recur = icalrecurrencetype_from_string(g.ical.c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(recur, icaltime_from_string(g.start.c_str()));
  if (it == nullptr) return {"libical refused the rule"};
  while (seen.size() < limit) {
    const icaltimetype t = icalrecur_iterator_next(it);
    // A null time is how libical reports the end.
    if (icaltime_is_null_time(t) || (g.endsWith2038 && t.year > 2038)) break;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    seen.push_back(buf);
  }
  icalrecur_iterator_free(it);
  return seen;
}

TEST(ScheduleAgainstLibical, RandomRules) {
  RuleMaker maker(20010115);
  for (int i = 0; i < 400; ++i) {
    const Generated g = maker.Make();
    // The longest COUNT is 30, so a limit of 40 occurrences reaches past the end of each counted
    // rule.
    EXPECT_EQ(Ours(g.ours, 40), Ical(g, 40)) << g.ours << "libical: " << g.ical;
  }
}

}  // namespace
