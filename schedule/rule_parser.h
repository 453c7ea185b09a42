// The rule text: a "DTSTART:" line with the first occurrence and, for a
// repeating schedule, an "RRULE:" line of NAME=value parts. Every reader of
// rules (stepping, validation, summary, dialog) goes through this one parser.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovra {

// Keyword codes: line names and part names share one table.
enum RuleCode : int {
  DTSTART = 0,
  RRULE = 1,
  FREQ = 2,
  INTERVAL = 3,
  TINTERVAL = 4,
  UNTIL = 5,
  COUNT = 6,
  BYMONTH = 7,
  BYYEARDAY = 8,
  BYMONTHDAY = 9,
  BYDAY = 10,
  BYHOUR = 11,
  BYMINUTE = 12,
};

enum class ValueKind : int { DateTime, PartList, Frequency, Integer, TimeSpan, Text };

enum Frequency : int { HOURLY = 0, DAILY = 1, WEEKLY = 2, MONTHLY = 3, YEARLY = 4 };

struct RuleDateTime {
  int year, month, day, hour, minute, second;
};

struct RuleTimeSpan {
  int hours, minutes, seconds;
};

struct RuleNode;
using RuleList = std::vector<RuleNode>;

// One parsed line or part. An empty value means the value was missing or did
// not parse; every consumer treats such a node as if the part were absent.
struct RuleNode {
  using Value = std::variant<std::monostate, RuleDateTime, RuleTimeSpan, int, std::string, RuleList>;

  RuleNode(int c, ValueKind k) : code(c), kind(k) {}
  RuleNode(RuleNode&&) noexcept = default;
  RuleNode& operator=(RuleNode&&) noexcept = default;
  // Tears nested lists down with a work list rather than recursion.
  ~RuleNode();

  bool HasValue() const { return !std::holds_alternative<std::monostate>(value); }

  int code;
  ValueKind kind;
  Value value;
};

class ScheduleParser {
 public:
  // The line list in text order; empty when no line gave a node or when a line
  // is longer than 4096 characters.
  RuleList Parse(const char* text) const;
};

// The first node with that code, or null.
const RuleNode* FindRuleNode(const RuleList& list, int code);
// The first node with that code when it holds a value, else null.
const RuleNode* FindRuleValue(const RuleList& list, int code);
// The text of the first node with that code; null when absent or valueless.
const std::string* FindRuleText(const RuleList& list, int code);
// The same as a view, empty when absent.
std::string_view RuleTextOrEmpty(const RuleList& list, int code);
// The part list of the first RRULE line, or null when there is none with a value.
const RuleList* FindRecurrence(const RuleList& lines);

// 0-6 Sunday to Saturday, 7 "D" (day), 8 "WKD" (working week), 9 "WED"
// (weekend), -1 for no day code; leading white space is skipped.
int ParseDayCode(std::string_view text);

// The C library's atoi, clamped to the int range instead of overflowing.
int ReadInt(std::string_view text);

}  // namespace tovra
