/*
 * Turns rule text into dialog values and back. LoadRule parses the text, takes DTSTART, then the
 * recurrence parts, and passes BYDAY on to LoadDayList, which fills day_flags and the numbered
 * day. BuildRule goes the other way but reads by_day, which LoadRule does not fill, so the text
 * from BuildDayList has to be stored in by_day before a rule is built. DayCodeText supplies the
 * codes for that list.
 */
#include "schedule/dialog/model/schedule_values.h"

#include <algorithm>
#include <cstdio>

#include "schedule/day_items.h"
#include "schedule/rule_checks.h"
#include "schedule/rule_parser.h"

namespace tovra {

namespace {

OleDateTime FromRule(const RuleDateTime& t) { return OleDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second); }

// Pads each field with zeros, so 15 January 2001, 08:30 becomes 20010115T083000.
std::string RuleStamp(const OleDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2dT%2.2d%2.2d%2.2d", t.Year(), t.Month(), t.Day(), t.Hour(),
                t.Minute(), t.Second());
  return text;
}

}  // namespace

std::string_view DayCodeText(int code) {
  static constexpr std::string_view kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA", "D", "WKD", "WED"};
  return code >= 0 && code <= 9 ? kCodes[code] : std::string_view();
}

bool ScheduleValues::AnyDayChecked() const {
  return std::any_of(day_flags.begin(), day_flags.end(), [](bool set) { return set; });
}

int ScheduleValues::LoadRule(std::string_view text) {
  const RuleList lines = ScheduleParser().Parse(std::string(text).c_str());
  const RuleNode* dtstart = FindRuleValue(lines, DTSTART);
  if (!dtstart) return -1;
  start = FromRule(std::get<RuleDateTime>(dtstart->value));
  const RuleList* parts = FindRecurrence(lines);
  // A DTSTART alone is a complete rule; frequency is not touched, so a fresh object stays at
  // kNever.
  if (!parts) return 1;
  const RuleNode* freq = FindRuleValue(*parts, FREQ);
  if (!freq) return -1;
  frequency = std::get<int>(freq->value) + 1;
  if (frequency == kHourly) {
    const RuleNode* tinterval = FindRuleValue(*parts, TINTERVAL);
    if (!tinterval) return -1;
    period = PeriodOf(std::get<RuleTimeSpan>(tinterval->value));
  } else {
    const RuleNode* rule_interval = FindRuleValue(*parts, INTERVAL);
    if (!rule_interval) return -1;
    interval = std::get<int>(rule_interval->value);
  }
  // LoadDayList sets flags and clears none, so a second load into the same object adds to the
  // first one's days.
  if (const std::string_view days = RuleTextOrEmpty(*parts, BYDAY); !days.empty()) LoadDayList(days);
  by_month = RuleTextOrEmpty(*parts, BYMONTH);
  by_month_day = RuleTextOrEmpty(*parts, BYMONTHDAY);
  by_year_day = RuleTextOrEmpty(*parts, BYYEARDAY);
  by_hour = RuleTextOrEmpty(*parts, BYHOUR);
  by_minute = RuleTextOrEmpty(*parts, BYMINUTE);
  if (const RuleNode* rule_count = FindRuleValue(*parts, COUNT)) {
    count_set = true;
    count = std::get<int>(rule_count->value);
  }
  if (const RuleNode* rule_until = FindRuleValue(*parts, UNTIL)) {
    until_set = true;
    until = FromRule(std::get<RuleDateTime>(rule_until->value));
  }
  return 1;
}

void ScheduleValues::LoadDayList(std::string_view text) {
  ForEachDayItem(text, [this](const DayItem& item) {
    if (item.n != 0) {
      numbered_n = item.n;
      numbered_code = item.code;
      return !item.range;
    }
    // Codes 7-9 without a number are skipped. MO-FR sets flags 1 to 5; a range whose end lies
    // before its start sets nothing.
    if (item.code >= 0 && item.code <= 6) {
      const int last = item.range ? item.endCode : item.code;
      for (int day = item.code; day <= last && day <= 6; ++day) day_flags[static_cast<std::size_t>(day)] = true;
    }
    return true;
  });
}

std::string BuildDayList(const DayFlags& boxes, int n, int code) {
  std::string list;
  for (int day = 0; day < 7; ++day)
    if (boxes[static_cast<std::size_t>(day)]) (list += DayCodeText(day)) += ',';
  if (n != 0 && code >= 0 && code <= 9) (list += std::to_string(n)) += DayCodeText(code);
  // A comma is left at the end only when no numbered day followed: "MO,WE," becomes "MO,WE".
  if (!list.empty() && list.back() == ',') list.pop_back();
  return list;
}

std::string ScheduleValues::BuildRule() const {
  std::string rule = "DTSTART:" + RuleStamp(start) + "\n";
  // Guards the index into kNames and leaves a rule that does not repeat as its DTSTART line.
  if (frequency < kHourly || frequency > kYearly) return rule;
  static constexpr const char* kNames[] = {"HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  rule += "RRULE:FREQ=";
  rule += kNames[frequency - 1];
  if (frequency == kHourly) {
    const long long total = period.count();
    char span[40];
    // Hours are not reduced to days: 5400 seconds give 013000 and 129600 give 360000.
    std::snprintf(span, sizeof span, "%02lld%02lld%02lld", total / 3600, total / 60 % 60, total % 60);
    rule += ";TINTERVAL=";
    rule += span;
  } else {
    rule += ";INTERVAL=" + std::to_string(interval);
  }
  if (count_set && count > 0) rule += ";COUNT=" + std::to_string(count);
  if (until_set) rule += ";UNTIL=" + RuleStamp(until);
  const std::pair<const char*, const std::string*> texts[] = {
      {";BYYEARDAY=", &by_year_day}, {";BYMONTH=", &by_month}, {";BYMONTHDAY=", &by_month_day},
      {";BYDAY=", &by_day},          {";BYHOUR=", &by_hour},   {";BYMINUTE=", &by_minute}};
  // A text that is not empty is written whatever the frequency, so texts the chosen frequency does
  // not use must be cleared beforehand.
  for (const auto& [name, text] : texts)
    if (!text->empty()) rule += name + *text;
  return rule;
}

}  // namespace tovra
