// Checks shared by validation and Schedule::Initialize: rules that could
// never move forward are refused rather than stepped.
#pragma once

#include <chrono>

#include "schedule/rule_parser.h"

namespace tovra {

std::chrono::seconds PeriodOf(const RuleTimeSpan& span);

// False when a present INTERVAL is below 1, a present TINTERVAL is not a
// positive period, or a BYHOUR or BYMINUTE item lies outside 0-23 or 0-59.
bool RuleAdvances(const RuleList& parts, int frequency);

}  // namespace tovra
