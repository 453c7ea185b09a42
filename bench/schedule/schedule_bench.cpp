// Steps the same rules through one year of occurrences with Schedule and with
// libical, side by side, and prints the time per occurrence and the ratio
// (libical's time over ours: above 1 means Schedule is faster).
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "schedule/schedule.h"

namespace {

struct Case {
  const char* name;
  const char* start;  // a day the rule selects: libical, unlike us, drops a start that is not
  const char* ours;  // RRULE parts of our rule
  const char* ical;  // the same recurrence for libical
};

// Every rule ends a year after 9 January 2001.
constexpr const char* kUntil = "UNTIL=20020109T235959";

const Case kCases[] = {
    {"hourly, every 15 minutes", "20010115T080000", "FREQ=HOURLY;TINTERVAL=001500", "FREQ=MINUTELY;INTERVAL=15"},
    {"daily, 3 hours x 2 minutes", "20010115T080000", "FREQ=DAILY;INTERVAL=1;BYHOUR=8,12,18;BYMINUTE=0,30",
     "FREQ=DAILY;INTERVAL=1;BYHOUR=8,12,18;BYMINUTE=0,30"},
    {"weekly, Mon Wed Fri", "20010115T080000", "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE,FR",
     "FREQ=WEEKLY;WKST=SU;INTERVAL=1;BYDAY=MO,WE,FR"},
    {"monthly, 1st and 15th", "20010115T080000", "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,15",
     "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=1,15"},
    {"monthly, 2nd Tue and last Fri", "20010109T080000", "FREQ=MONTHLY;INTERVAL=1;BYDAY=2TU,-1FR",
     "FREQ=MONTHLY;INTERVAL=1;BYDAY=2TU,-1FR"},
    {"monthly, Mondays at 9 and 17", "20010115T090000", "FREQ=MONTHLY;INTERVAL=1;BYDAY=MO;BYHOUR=9,17",
     "FREQ=MONTHLY;INTERVAL=1;BYDAY=MO;BYHOUR=9,17"},
    {"yearly, 4 months", "20010115T080000", "FREQ=YEARLY;INTERVAL=1;BYMONTH=1,4,7,10",
     "FREQ=YEARLY;INTERVAL=1;BYMONTH=1,4,7,10"},
};

long OursOnce(const std::string& rule) {
  tovra::Schedule s;
  s.Initialize(rule.c_str());
  tovra::OleDateTime t;
  long n = s.Current(&t) == tovra::SCHEDULE_ACTIVE ? 1 : 0;
  while (s.Increment(&t) == tovra::SCHEDULE_ACTIVE) ++n;
  return n;
}

long IcalOnce(const std::string& rule, const char* start) {
  icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(recur, icaltime_from_string(start));
  long n = 0;
  while (!icaltime_is_null_time(icalrecur_iterator_next(it))) ++n;
  icalrecur_iterator_free(it);
  return n;
}

// The best of several rounds, in nanoseconds per occurrence.
template <class Run>
double NanosPerOccurrence(Run run, long* occurrences) {
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    long total = 0;
    int reps = 0;
    const auto begin = std::chrono::steady_clock::now();
    auto now = begin;
    do {
      total += run();
      ++reps;
      now = std::chrono::steady_clock::now();
    } while (now - begin < std::chrono::milliseconds(40));
    *occurrences = total / reps;
    best = std::min(best, std::chrono::duration<double, std::nano>(now - begin).count() /
                              static_cast<double>(total));
  }
  return best;
}

}  // namespace

int main() {
  std::printf("%-32s %8s %14s %14s %8s\n", "rule (one year)", "occurs", "Schedule ns", "libical ns",
              "ratio");
  double product = 1;
  int count = 0;
  for (const Case& c : kCases) {
    const std::string ours = std::string("DTSTART:") + c.start + "\nRRULE:" + c.ours + ";" + kUntil;
    const std::string ical = std::string(c.ical) + ";" + kUntil;
    long ourCount = 0, icalCount = 0;
    const double ourNs = NanosPerOccurrence([&] { return OursOnce(ours); }, &ourCount);
    const double icalNs = NanosPerOccurrence([&] { return IcalOnce(ical, c.start); }, &icalCount);
    if (ourCount != icalCount)
      std::printf("%s: %ld occurrences here, %ld in libical\n", c.name, ourCount, icalCount);
    std::printf("%-32s %8ld %14.1f %14.1f %8.2f\n", c.name, ourCount, ourNs, icalNs, icalNs / ourNs);
    product *= icalNs / ourNs;
    ++count;
  }
  std::printf("geometric mean ratio (libical / Schedule): %.2f\n", std::pow(product, 1.0 / count));
  return 0;
}
