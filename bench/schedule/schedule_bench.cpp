// Steps the same rules with Schedule and with libical, side by side, over spans
// of 1 to 20 years, and prints the time per occurrence and the ratio (libical's
// time over ours: above 1 means Schedule is faster). The two sides alternate
// within each round, so that a change in the machine's load falls on both, and
// every figure is the median over the rounds.
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "schedule/schedule.h"

namespace {

struct Case {
  const char* name;
  const char* start;  // a day the rule selects: libical, unlike us, drops a start that is not
  const char* ours;  // RRULE parts of our rule
  const char* ical;  // the same recurrence for libical
};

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
    // One day a year: every step enters a new year.
    {"yearly, day 100 of the year", "20010410T080000", "FREQ=YEARLY;INTERVAL=1;BYYEARDAY=100",
     "FREQ=YEARLY;INTERVAL=1;BYYEARDAY=100"},
};

constexpr int kSpans[] = {1, 2, 5, 10, 20};
constexpr int kRounds = 7;
// Each side of a round repeats its run for at least this long (and at least once).
constexpr auto kRoundTime = std::chrono::milliseconds(30);

// Every rule ends the given number of years after 9 January 2001.
std::string Until(int years) { return ";UNTIL=" + std::to_string(2001 + years) + "0109T235959"; }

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

// One side of one round, in nanoseconds per occurrence.
template <class Run>
double NanosPerOccurrence(Run run, long* occurrences) {
  long total = 0;
  int reps = 0;
  const auto begin = std::chrono::steady_clock::now();
  auto now = begin;
  do {
    total += run();
    ++reps;
    now = std::chrono::steady_clock::now();
  } while (now - begin < kRoundTime);
  *occurrences = total / reps;
  return std::chrono::duration<double, std::nano>(now - begin).count() / static_cast<double>(total);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
  constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];
  constexpr int kSpanCount = sizeof kSpans / sizeof kSpans[0];
  double ratios[kCaseCount][kSpanCount];

  std::printf("medians of %d interleaved rounds\n", kRounds);
  std::printf("%-32s %5s %8s %14s %14s %8s\n", "rule", "years", "occurs", "Schedule ns", "libical ns",
              "ratio");
  for (int c = 0; c < kCaseCount; ++c) {
    const Case& rule = kCases[c];
    for (int s = 0; s < kSpanCount; ++s) {
      const std::string until = Until(kSpans[s]);
      const std::string ours = std::string("DTSTART:") + rule.start + "\nRRULE:" + rule.ours + until;
      const std::string ical = rule.ical + until;
      long ourCount = 0, icalCount = 0;
      std::vector<double> ourNs, icalNs, ratio;
      for (int round = 0; round < kRounds; ++round) {
        double a = 0, b = 0;
        // Alternate which side goes first, so neither always runs on a warmed cache.
        if (round % 2 == 0) {
          a = NanosPerOccurrence([&] { return OursOnce(ours); }, &ourCount);
          b = NanosPerOccurrence([&] { return IcalOnce(ical, rule.start); }, &icalCount);
        } else {
          b = NanosPerOccurrence([&] { return IcalOnce(ical, rule.start); }, &icalCount);
          a = NanosPerOccurrence([&] { return OursOnce(ours); }, &ourCount);
        }
        ourNs.push_back(a);
        icalNs.push_back(b);
        ratio.push_back(b / a);
      }
      if (ourCount != icalCount)
        std::printf("%s over %d years: %ld occurrences here, %ld in libical\n", rule.name, kSpans[s],
                    ourCount, icalCount);
      ratios[c][s] = Median(ratio);
      std::printf("%-32s %5d %8ld %14.1f %14.1f %8.2f\n", rule.name, kSpans[s], ourCount,
                  Median(ourNs), Median(icalNs), ratios[c][s]);
    }
  }

  std::printf("\nratio (libical / Schedule) by span in years\n%-32s", "rule");
  for (int span : kSpans) std::printf(" %7d", span);
  std::printf(" %8s\n", "lowest");
  double product = 1, lowest = 1e300;
  for (int c = 0; c < kCaseCount; ++c) {
    std::printf("%-32s", kCases[c].name);
    double caseLowest = 1e300;
    for (int s = 0; s < kSpanCount; ++s) {
      std::printf(" %7.2f", ratios[c][s]);
      caseLowest = std::min(caseLowest, ratios[c][s]);
      product *= ratios[c][s];
    }
    std::printf(" %8.2f\n", caseLowest);
    lowest = std::min(lowest, caseLowest);
  }
  std::printf("lowest ratio %.2f, geometric mean %.2f\n", lowest,
              std::pow(product, 1.0 / (kCaseCount * kSpanCount)));
  return 0;
}
