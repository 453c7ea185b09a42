/*
 * Decides whether a recurrence rule can be run: it must name a frequency and a step, the step must
 * move time forward, and its hours and minutes must be in range.
 */
#include "schedule/rule_checks.h"

#include <variant>

#include "schedule/number_sets.h"
#include "schedule/schedule.h"

namespace tovra {
namespace {

// The values are only checked, not kept, so the callback does nothing. An empty text counts 0
// values and passes.
bool ListWithin(const RuleList& parts, int code, int highest) {
  return ReadNumberList(RuleTextOrEmpty(parts, code), 0, highest, [](int) {}) >= 0;
}

}  // namespace

std::chrono::seconds PeriodOf(const RuleTimeSpan& span) {
  return std::chrono::hours(span.hours) + std::chrono::minutes(span.minutes) +
         std::chrono::seconds(span.seconds);
}

// A missing step passes here; ValidateRRule asks for it separately. An hourly span of 0 hours and
// 30 minutes gives 1800 seconds and passes.
bool RuleAdvances(const RuleList& parts, int frequency) {
  if (frequency == HOURLY) {
    const RuleNode* tinterval = FindRuleValue(parts, TINTERVAL);
    if (tinterval && PeriodOf(std::get<RuleTimeSpan>(tinterval->value)).count() <= 0) return false;
  } else {
    const RuleNode* interval = FindRuleValue(parts, INTERVAL);
    if (interval && std::get<int>(interval->value) < 1) return false;
  }
  return ListWithin(parts, BYHOUR, 23) && ListWithin(parts, BYMINUTE, 59);
}

int ValidateRRule(const char* rule) {
  const RuleList lines = ScheduleParser().Parse(rule);
  const RuleList* parts = FindRecurrence(lines);
  if (parts == nullptr) return 0;
  const RuleNode* freq = FindRuleValue(*parts, FREQ);
  if (freq == nullptr) return 0;
  const int frequency = std::get<int>(freq->value);
  const int needed = frequency == HOURLY ? TINTERVAL : INTERVAL;
  if (FindRuleValue(*parts, needed) == nullptr) return 0;
  return RuleAdvances(*parts, frequency) ? 1 : 0;
}

}  // namespace tovra
