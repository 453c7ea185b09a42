// A schedule walks the occurrences of one rule text: it answers the current
// occurrence and steps to the next until COUNT, UNTIL or the end of 2038 (for
// monthly and yearly rules) finishes it. One thread uses one object.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/oledatetime.h"
#include "schedule/year_days.h"

namespace tovra {

enum ScheduleStatus : int {
  SCHEDULE_ERROR = -1,
  SCHEDULE_UNINITIALIZED = 0,
  SCHEDULE_ACTIVE = 1,
  SCHEDULE_FINISHED = 2,
};

class Schedule {
 public:
  Schedule();
  ~Schedule();

  // 1 and SCHEDULE_ACTIVE on success. -1 on failure: the status stays as it
  // was, except for a rule that could never move forward (INTERVAL below 1,
  // a TINTERVAL that is not positive, hours or minutes out of range), which
  // sets SCHEDULE_ERROR.
  int Initialize(const char* rule);
  int GetStatus() const { return status; }
  // Copies the current occurrence to *t while active; answers the status.
  int Current(OleDateTime* t);
  // Steps to the next occurrence and copies it to *t. When this step finishes
  // the schedule, the current occurrence stays the last real one.
  int Increment(OleDateTime* t);
  // Steps until the current occurrence is not before *t; *t gets it.
  int IncrementTo(OleDateTime* t);
  // Copies src into dst; the object it is called on plays no part.
  void Copy(Schedule* dst, const Schedule* src);

 private:
  enum class Step { Moved, Finished, Error };
  Step NextOccurrence(OleDateTime* next);
  int NextYearDay(int value, int* out, int year) const;
  int BuildYear(int year);
  // Notes the year that yearDays now holds.
  void HoldYear(int year);

  int status = SCHEDULE_UNINITIALIZED;
  OleDateTime current;
  OleDateTime startTime;
  bool recurring = false;
  int frequency = 0;
  int interval = 0;
  std::chrono::seconds period{0};
  std::bitset<8> weekdays;
  YearSet yearDays;
  // The year of yearDays and the day count of its 1 January, so that a step
  // within the year needs no calendar conversion.
  int daysYear = 0;
  std::int64_t daysYearStart = 0;
  std::bitset<24> hours;
  std::bitset<64> minutes;
  int remaining = -1;
  OleDateTime until;
  std::string ruleText;
  // The RRULE parts of ruleText, parsed once: a new year is only expanded.
  // Immutable, so copies of the schedule share them.
  std::shared_ptr<const RuleList> yearRule;
  // What the expansion needs of the start and the interval, taken apart once.
  ExpandContext expandContext{};
};

// 1 when a recurrence ("RRULE:..." with no DTSTART line) may be stored.
int ValidateRRule(const char* rule);

}  // namespace tovra
