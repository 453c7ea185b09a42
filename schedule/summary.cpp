/*
 * Words a rule text as one English sentence, working from the parsed nodes without a Schedule
 * object. SummarizeSchedule adds its fragments in a fixed order: how often, on which days or
 * months, the start, the stop. It gives up with "No schedule" when the start, or the frequency or
 * interval of a recurrence, has no value. The day phrase functions turn BYDAY text into words, one
 * pass for plain names and another for numbered ones.
 */
#include "schedule/summary.h"

#include <cstdio>
#include <variant>

#include "platform/oledatetime.h"
#include "schedule/day_items.h"
#include "schedule/rule_parser.h"

namespace tovra {
namespace {

// Indexed by the codes of ParseDayCode, so the order must match it: 7 is day, 8 working week, 9
// weekend.
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",    "Thursday",
                                     "Friday",   "Saturday", "day",   "working week", "weekend"};

// format must hold exactly one %d. Longer output would be cut at 63 characters.
std::string Printf(const char* format, int value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Date-times always read in English, whatever the process's locale.
std::string FormatWhen(const RuleDateTime& t) {
  // Made once on the first call and kept for the life of the process.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
  return OleDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second)
      .Format("%a %b %d,%Y at %H:%M:%S", classic);
}

}  // namespace

std::string DayRangePhrase(int from, int to) {
  // The codes 7 to 9 and -1 give an empty phrase, which DayListPhrase takes as nothing to add.
  if (from < 0 || from >= 7) return {};
  // After this a range such as 5 to 8 names Friday and Saturday.
  if (to > 6) to = 6;
  if (to < from) to = from;  // a range that runs backwards names its first day
  std::string phrase;
  for (int d = from; d <= to; ++d) {
    if (!phrase.empty()) phrase += ", ";
    phrase += kDayNames[d];
  }
  return phrase;
}

std::string NumberedDayPhrase(int n, int code) {
  const char* ordinal = nullptr;
  switch (n) {
    case 1: ordinal = "first"; break;
    case 2: ordinal = "second"; break;
    case 3: ordinal = "third"; break;
    case 4: ordinal = "fourth"; break;
    case -1: ordinal = "last"; break;
    case -2: ordinal = "second last"; break;
    case -3: ordinal = "third last"; break;
    case -4: ordinal = "fourth last"; break;
  }
  // Numbers beyond 4 in either direction have no word here: 5 with code 1 reads #5 Monday.
  const std::string word = ordinal ? std::string(ordinal) : Printf("#%d", n);
  const std::string name = code >= 0 && code <= 9 ? kDayNames[code] : "?";
  return word + " " + name;
}

std::string DayListPhrase(std::string_view text, DayPhraseKind kind) {
  std::string phrase;
  ForEachDayItem(text, [&](const DayItem& item) {
    if (kind == DayPhraseKind::Numbered) {
      // Items with no number or an unknown day are passed over; the first one that fits ends the
      // walk below.
      if (item.n == 0 || item.code < 0) return true;
      phrase = NumberedDayPhrase(item.n, item.code);
      return false;
    }
    if (item.n != 0) return true;
    const std::string piece = DayRangePhrase(item.code, item.range ? item.endCode : item.code);
    if (piece.empty()) return true;
    if (!phrase.empty()) phrase += ", ";
    phrase += piece;
    return true;
  });
  if (kind == DayPhraseKind::Plain) {
    // Only the comma is replaced, the space after it stays: Monday, Tuesday, Friday becomes
    // Monday, Tuesday and Friday.
    const std::size_t comma = phrase.rfind(',');
    if (comma != std::string::npos) phrase.replace(comma, 1, " and");
  }
  return phrase;
}

std::string SummarizeSchedule(const char* rule) {
  static const std::string kNoSchedule = "No schedule";
  // parts and the nodes below point into lines, so it has to live until the sentence is done.
  const RuleList lines = ScheduleParser().Parse(rule);
  const RuleNode* start = FindRuleValue(lines, DTSTART);
  if (start == nullptr) return kNoSchedule;
  const std::string startText = FormatWhen(std::get<RuleDateTime>(start->value));

  std::string s = "Executes";
  const RuleList* parts = FindRecurrence(lines);
  if (parts == nullptr) return s + " once on " + startText + ".";

  const RuleNode* freq = FindRuleValue(*parts, FREQ);
  if (freq == nullptr) return kNoSchedule;
  const int frequency = std::get<int>(freq->value);
  if (frequency == HOURLY) {
    const RuleNode* tinterval = FindRuleValue(*parts, TINTERVAL);
    if (tinterval == nullptr) return kNoSchedule;
    const auto [h, m, sec] = std::get<RuleTimeSpan>(tinterval->value);
    s += " every";
    // Units at zero are left out: 003000 reads every 30 minute(s).
    if (h != 0) s += Printf(" %d hour(s)", h);
    if (m != 0) s += (h != 0 ? (sec == 0 ? ", " : " and ") : " ") + Printf("%d minute(s)", m);
    if (sec != 0) s += (h != 0 || m != 0 ? " and " : " ") + Printf("%d second(s)", sec);
  } else {
    const RuleNode* intervalPart = FindRuleValue(*parts, INTERVAL);
    if (intervalPart == nullptr) return kNoSchedule;
    const int i = std::get<int>(intervalPart->value);
    const std::string days = DayListPhrase(RuleTextOrEmpty(*parts, BYDAY), DayPhraseKind::Plain);
    const std::string months = std::string(RuleTextOrEmpty(*parts, BYMONTH));
    const std::string monthDays = std::string(RuleTextOrEmpty(*parts, BYMONTHDAY));
    const std::string yearDays = std::string(RuleTextOrEmpty(*parts, BYYEARDAY));
    switch (frequency) {
      case DAILY:
        s += i == 1 ? " every day" : Printf(" once every %d days", i);
        break;
      case WEEKLY:
        s += i == 1 ? " every week" : Printf(" every %d weeks", i);
        // A single day name is never this long, so one day is not named.
        if (days.size() > 10) s += " on " + days;
        break;
      case MONTHLY: {
        s += i == 1 ? " every month" : Printf(" every %d months", i);
        // The same BYDAY text is read a second time for its numbered item: MO,1FR gives only on
        // Monday or on the first Friday of the month.
        const std::string numbered =
            DayListPhrase(RuleTextOrEmpty(*parts, BYDAY), DayPhraseKind::Numbered);
        if (!days.empty()) s += " only on " + days;
        if (!monthDays.empty())
          s += (days.empty() ? " " : " and ") + ("only on day(s) " + monthDays + " of the month");
        if (!numbered.empty())
          s += (days.empty() && monthDays.empty() ? " " : " or ") +
               ("on the " + numbered + " of the month");
        break;
      }
      case YEARLY:
        s += i == 1 ? " every year" : Printf(" every %d years", i);
        // The numbers are shown as written in the rule, so BYMONTH=1,6 reads only on month(s) 1,6.
        if (!months.empty()) s += " only on month(s) " + months;
        if (!monthDays.empty())
          s += (months.empty() ? " " : " and ") + ("only on day(s) " + monthDays + " of the month");
        if (!yearDays.empty())
          s += (months.empty() ? " " : " and ") + ("only on day(s) " + yearDays + " of the year");
        if (!days.empty())
          s += (months.empty() && yearDays.empty() ? " " : " and ") + ("only on " + days);
        break;
    }
  }

  s += " starting on " + startText;
  const RuleNode* count = FindRuleValue(*parts, COUNT);
  const RuleNode* untilPart = FindRuleValue(*parts, UNTIL);
  // With both present the ends are joined, as in after 10 executions or on the UNTIL date.
  if (count || untilPart) {
    s += ". Stops";
    if (count) s += Printf(" after %d executions", std::get<int>(count->value));
    if (untilPart)
      s += (count ? " or on " : " on ") + FormatWhen(std::get<RuleDateTime>(untilPart->value));
  }
  return s + ".";
}

}  // namespace tovra
