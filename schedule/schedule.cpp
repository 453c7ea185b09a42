/*
 * Steps through the occurrences of a rule. Initialize parses and checks the rule and builds the
 * sets of hours, minutes, weekdays or year days; Increment asks NextOccurrence for the next
 * date-time and then applies COUNT and UNTIL to it. Minutes turn fastest, then hours, then days,
 * and outside hourly rules the day moves only when both have wrapped. yearDays, daysYear and
 * daysYearStart describe one and the same year and have to change together.
 */
#include "schedule/schedule.h"

#include <cstdint>
#include <variant>

#include "schedule/number_sets.h"
#include "schedule/rule_checks.h"

namespace tovra {
namespace {

// The end of the search for a monthly or yearly day.
constexpr int kLastYear = 2038;
// Seconds in 366 days: enough steps to cross any year at one a second.
constexpr long kMaxSteps = 31622400;

// Reads a BYHOUR or BYMINUTE list; an absent or empty one means the start's value.
template <std::size_t N>
void ReadTimeSet(const RuleList& parts, int code, int startValue, std::bitset<N>* set, int size) {
  const int count = ParseNumberSet(RuleTextOrEmpty(parts, code), set, size, 0);
  if (count == 0 && startValue >= 0 && startValue < size)
    set->set(static_cast<std::size_t>(startValue));
}

OleDateTime FromRule(const RuleDateTime& t) {
  return OleDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

Schedule::Schedule() = default;
Schedule::~Schedule() = default;

// The recurring rule is built in next and assigned at the end, so a failed call leaves the former
// schedule's dates and sets in place.
int Schedule::Initialize(const char* rule) {
  RuleList lines = ScheduleParser().Parse(rule);
  const RuleNode* start = FindRuleValue(lines, DTSTART);
  if (start == nullptr) return -1;
  const OleDateTime first = FromRule(std::get<RuleDateTime>(start->value));

  const RuleList* parts = FindRecurrence(lines);
  if (parts == nullptr) {
    *this = Schedule();
    startTime = current = first;
    until = OleDateTime::Null();
    status = SCHEDULE_ACTIVE;
    return 1;
  }

  Schedule next;
  next.startTime = first;
  next.recurring = true;
  const RuleNode* freq = FindRuleValue(*parts, FREQ);
  if (freq == nullptr) return -1;
  next.frequency = std::get<int>(freq->value);
  if (next.frequency == HOURLY) {
    const RuleNode* tinterval = FindRuleValue(*parts, TINTERVAL);
    if (tinterval == nullptr) return -1;
    next.period = PeriodOf(std::get<RuleTimeSpan>(tinterval->value));
  } else {
    const RuleNode* intervalPart = FindRuleValue(*parts, INTERVAL);
    if (intervalPart == nullptr) return -1;
    next.interval = std::get<int>(intervalPart->value);
    if (next.frequency == WEEKLY) {
      if (ParseWeekdaySet(RuleTextOrEmpty(*parts, BYDAY), &next.weekdays) < 0) return -1;
    }
  }
  if (!RuleAdvances(*parts, next.frequency)) {
    status = SCHEDULE_ERROR;
    return -1;
  }
  if (next.frequency == MONTHLY || next.frequency == YEARLY) {
    next.expandContext = {next.frequency, first.Year(), first.Month(), first.Day(), next.interval};
    // The result is not tested: if the start's year holds no day, the first step finds none and
    // searches later years.
    ExpandYear(*parts, first.Year(), next.expandContext, &next.yearDays);
    next.HoldYear(first.Year());
  }

  ReadTimeSet(*parts, BYHOUR, first.Hour(), &next.hours, 24);
  ReadTimeSet(*parts, BYMINUTE, first.Minute(), &next.minutes, 60);

  // COUNT 0 or below never finishes by count, like no COUNT at all.
  const RuleNode* count = FindRuleValue(*parts, COUNT);
  next.remaining = count && std::get<int>(count->value) > 0 ? std::get<int>(count->value) : -1;
  const RuleNode* untilPart = FindRuleValue(*parts, UNTIL);
  next.until = untilPart ? FromRule(std::get<RuleDateTime>(untilPart->value)) : OleDateTime::Null();

  next.current = first;
  next.status = SCHEDULE_ACTIVE;
  const bool expands = next.frequency == MONTHLY || next.frequency == YEARLY;
  if (expands) next.ruleText = rule;
  *this = std::move(next);
  // parts points into lines, which this call owns and no longer reads.
  if (expands) yearRule = std::make_shared<const RuleList>(std::move(*const_cast<RuleList*>(parts)));
  return 1;
}

int Schedule::Current(OleDateTime* t) {
  if (status == SCHEDULE_ACTIVE && t != nullptr) *t = current;
  return status;
}

int Schedule::Increment(OleDateTime* t) {
  if (status != SCHEDULE_ACTIVE) return status;
  OleDateTime next;
  if (!recurring) {
    status = SCHEDULE_FINISHED;
  } else if (!current.IsValid()) {
    status = SCHEDULE_ERROR;  // the start is no date: there is nothing to step from
  } else {
    switch (NextOccurrence(&next)) {
      case Step::Error:
        status = SCHEDULE_ERROR;
        break;
      case Step::Finished:
        status = SCHEDULE_FINISHED;
        break;
      // With COUNT=3 remaining goes to 2 and 1 on the first two steps and to 0 on the third, which
      // finishes: the start is the first of the three. An occurrence equal to UNTIL is still
      // taken.
      case Step::Moved:
        // Past the end of the date range there are no further occurrences.
        if (!next.IsValid()) status = SCHEDULE_FINISHED;
        else if (remaining != -1 && --remaining == 0) status = SCHEDULE_FINISHED;
        else if (until.IsValid() && next > until) status = SCHEDULE_FINISHED;
        else current = next;
        break;
    }
  }
  if (t != nullptr) *t = current;
  return status;
}

int Schedule::IncrementTo(OleDateTime* t) {
  if (t == nullptr) return status;
  // Increment overwrites *t, so the target is kept aside. While the schedule is active, one step
  // is made even when current is already past it.
  const OleDateTime target = *t;
  for (long step = 0; step < kMaxSteps; ++step) {
    if (Increment(t) != SCHEDULE_ACTIVE || !(*t < target)) return status;
  }
  status = SCHEDULE_ERROR;
  return status;
}

void Schedule::Copy(Schedule* dst, const Schedule* src) {
  if (dst != nullptr && src != nullptr && dst != src) *dst = *src;
}

Schedule::Step Schedule::NextOccurrence(OleDateTime* next) {
  if (frequency == HOURLY) {
    *next = current + period;
    return Step::Moved;
  }
  if (frequency < HOURLY || frequency > YEARLY) return Step::Error;

  const int hour = current.Hour(), minute = current.Minute();
  int h = hour, m = minute;
  bool nextDay = false;
  // The hours are consulted only when the minutes wrap. With hours 9 and 17 and minutes 0 and 30,
  // 9:00 goes to 9:30, 9:30 to 17:00, and 17:30 to 9:00 on a later day.
  if (NextInSet(minutes, m, &m, 60) == kWrapped) nextDay = NextInSet(hours, h, &h, 24) == kWrapped;

  std::int64_t day = current.DayCount();
  if (nextDay) {
    if (frequency == DAILY) {
      day += interval;
    } else if (frequency == WEEKLY) {
      const int d = current.DayOfWeek();
      int n = d;
      const int found = NextInSet(weekdays, d, &n, 8);
      // Skips interval - 1 whole weeks, then goes on to the day in the week after them. From
      // Friday to Monday n - d is -4, so INTERVAL=2 adds 14 - 7 + 3 = 10 days.
      if (found == kWrapped) day += 7LL * interval - 7 + (n - d + 7);
      else if (found == kFound) day += n - d;
    } else {
      // current lies in the year that yearDays holds.
      int year = daysYear;
      const int d = static_cast<int>(day - daysYearStart);
      int n = d;
      if (NextYearDay(d, &n, year) == 0) {
        day += n - d;
      } else {
        // A monthly rule visits year after year, its interval having gone to ExpandYear through
        // expandContext.
        const int step = frequency == YEARLY ? interval : 1;
        do {
          // Subtracting keeps a huge interval from overflowing year + step. From 2037 with a
          // yearly interval of 2, 2 > 1 finishes.
          if (step > kLastYear - year) return Step::Finished;
          year += step;
        } while (BuildYear(year) <= 0);
        // -1 asks for the first day of the set. HoldYear must come before day is computed, which
        // needs the new daysYearStart.
        NextYearDay(-1, &n, year);
        HoldYear(year);
        day = daysYearStart + n;
      }
    }
  }
  // The day at h:m and the start's second, reached from current without a
  // calendar conversion.
  const std::int64_t shift = (day - current.DayCount()) * 86400 + (h - hour) * 3600LL +
                             (m - minute) * 60LL + (startTime.Second() - current.Second());
  *next = current + std::chrono::seconds(shift);
  return Step::Moved;
}

// Answers 0 with the next day after value in *out, or 1 when the year has none left; days count
// from 0 for 1 January.
int Schedule::NextYearDay(int value, int* out, int year) const {
  if (value >= 0) *out = value;
  const int found = FirstYearDay(yearDays, value < 0 ? 0 : value + 1, DaysInYear(year));
  if (found < 0) return 1;
  *out = found;
  return 0;
}

// Overwrites yearDays, so a caller that keeps the result must call HoldYear with the same year. -1
// can mean that there is no rule to expand.
int Schedule::BuildYear(int year) {
  if (ruleText.empty() || yearRule == nullptr || (frequency != MONTHLY && frequency != YEARLY)) return -1;
  return ExpandYear(*yearRule, year, expandContext, &yearDays);
}

void Schedule::HoldYear(int year) {
  daysYear = year;
  daysYearStart = OleDateTime(year, 1, 1, 0, 0, 0).DayCount();
}

}  // namespace tovra
