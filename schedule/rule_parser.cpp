/*
 * Turns rule text into a list of nodes and answers lookups on it. Parse cuts the text into lines,
 * AddNodes makes a node for each known keyword and converts scalar values at once, and
 * ParsePartLists fills in part lists from a work list. The views used on the way point into the
 * caller's text, while the nodes own their values, so a finished list outlives the text. A value
 * that does not parse leaves its node empty, and FindRuleValue is what tells such a node from a
 * usable one.
 */
#include "schedule/rule_parser.h"

#include <climits>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/ascii_case.h"

namespace tovra {
namespace {

// The kind fixes which variant alternative a parsed value holds, so a reader that knows a node has
// a value can call std::get without checking its type.
struct Keyword {
  std::string_view name;
  ValueKind kind;
};

// Indexed by keyword code.
constexpr Keyword kKeywords[] = {
    {"DTSTART", ValueKind::DateTime}, {"RRULE", ValueKind::PartList},
    {"FREQ", ValueKind::Frequency},   {"INTERVAL", ValueKind::Integer},
    {"TINTERVAL", ValueKind::TimeSpan}, {"UNTIL", ValueKind::DateTime},
    {"COUNT", ValueKind::Integer},    {"BYMONTH", ValueKind::Text},
    {"BYYEARDAY", ValueKind::Text},   {"BYMONTHDAY", ValueKind::Text},
    {"BYDAY", ValueKind::Text},       {"BYHOUR", ValueKind::Text},
    {"BYMINUTE", ValueKind::Text},
};

constexpr std::size_t kMaxLine = 4096;

// The position is the code, so the table must keep the order of RuleCode. Names match exactly:
// rrule in small letters gives -1.
int LookUp(std::string_view name) {
  for (std::size_t code = 0; code < std::size(kKeywords); ++code)
    if (kKeywords[code].name == name) return static_cast<int>(code);
  return -1;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at the first separator; without one the whole text is the name.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view s, char sep, bool* found) {
  const std::size_t at = s.find(sep);
  *found = at != std::string_view::npos;
  if (!*found) return {Trim(s), {}};
  return {Trim(s.substr(0, at)), Trim(s.substr(at + 1))};
}

// Empty pieces are kept: a;;b; gives a, nothing, b and nothing. In a part list an empty piece has
// no known name, so a trailing semicolon fails that list.
std::vector<std::string_view> Cut(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = s.find(sep);
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

// The number written by text[at, at + width), or -1 unless all are digits.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
  if (at + width > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The date-time and span forms the library writes (eight digits, "T", six
// digits; six digits) read without sscanf, which costs more than the rest of
// a schedule's set-up. For these texts the
// fields are what sscanf gives; any other text goes to sscanf.
bool ReadWrittenDateTime(std::string_view text, RuleDateTime* t) {
  if (text.size() < 15 || text[8] != 'T') return false;
  // Digits are checked but ranges are not, so month 13 passes. Characters after the fifteenth are
  // ignored, as sscanf would ignore them.
  const RuleDateTime v{Digits(text, 0, 4),  Digits(text, 4, 2),  Digits(text, 6, 2),
                       Digits(text, 9, 2),  Digits(text, 11, 2), Digits(text, 13, 2)};
  if (v.year < 0 || v.month < 0 || v.day < 0 || v.hour < 0 || v.minute < 0 || v.second < 0) return false;
  *t = v;
  return true;
}

bool ReadWrittenSpan(std::string_view text, RuleTimeSpan* span) {
  const RuleTimeSpan v{Digits(text, 0, 2), Digits(text, 2, 2), Digits(text, 4, 2)};
  if (v.hours < 0 || v.minutes < 0 || v.seconds < 0) return false;
  *span = v;
  return true;
}

// A value of every kind but the part list, which the caller fills in.
RuleNode::Value ParseScalar(ValueKind kind, std::string_view text) {
  switch (kind) {
    case ValueKind::DateTime: {
      RuleDateTime t{};
      if (ReadWrittenDateTime(text, &t)) return t;
      // sscanf needs a terminated string, which a view does not promise, hence the copy. It also
      // takes fields padded with spaces, such as 2024 1 5T 9 0 0.
      if (std::sscanf(std::string(text).c_str(), "%4d%2d%2dT%2d%2d%2d", &t.year, &t.month, &t.day, &t.hour,
                      &t.minute, &t.second) == 6)
        return t;
      return {};
    }
    case ValueKind::TimeSpan: {
      RuleTimeSpan span{};
      if (ReadWrittenSpan(text, &span)) return span;
      if (std::sscanf(std::string(text).c_str(), "%2d%2d%2d", &span.hours, &span.minutes, &span.seconds) == 3)
        return span;
      return {};
    }
    case ValueKind::Frequency: {
      // The index is the Frequency value, WEEKLY being 2, so the order must follow that enum.
      static constexpr std::string_view kNames[] = {"HOURLY", "DAILY", "WEEKLY", "MONTHLY",
                                                    "YEARLY"};
      for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (text == kNames[i]) return static_cast<int>(i);
      return {};
    }
    case ValueKind::Integer:
      // This never comes back empty: text without digits reads as 0, so COUNT=abc holds 0 and
      // counts as present.
      return ReadInt(text);
    case ValueKind::Text:
      return std::string(text);
    case ValueKind::PartList:
      break;
  }
  return {};
}

// Parts nest when a part is itself named RRULE; each nested list is filled in
// from a work list so that no text drives the depth of the call stack.
struct PendingList {
  // The node is filled in later, so the list that holds it must not grow or move its elements
  // while the job waits.
  RuleNode* node;
  std::string_view text;
};

// Appends a node for each known name; the indexes of part-list nodes that
// still need their value go to *nested.
bool AddNodes(const std::vector<std::string_view>& pieces, char sep, bool skipUnknown,
              RuleList* list, std::vector<std::pair<std::size_t, std::string_view>>* nested) {
  list->reserve(list->size() + pieces.size());
  for (std::string_view piece : pieces) {
    bool hasValue = false;
    auto [name, value] = SplitAt(piece, sep, &hasValue);
    const int code = LookUp(name);
    if (code < 0) {
      // At line level unknown names are passed over; inside a part list one of them makes the
      // whole call fail.
      if (skipUnknown) continue;
      return false;
    }
    RuleNode& node = list->emplace_back(code, kKeywords[code].kind);
    if (!hasValue) continue;
    if (node.kind == ValueKind::PartList)
      nested->emplace_back(list->size() - 1, value);
    else
      node.value = ParseScalar(node.kind, value);
  }
  return true;
}

void ParsePartLists(std::vector<PendingList> pending) {
  while (!pending.empty()) {
    const PendingList job = pending.back();
    pending.pop_back();
    RuleList parts;
    std::vector<std::pair<std::size_t, std::string_view>> nested;
    // An unknown part name fails the whole list: the node keeps no value.
    if (!AddNodes(Cut(job.text, ';'), '=', false, &parts, &nested)) continue;
    // The list goes to its final place before addresses into it are taken; nothing appends to it
    // afterwards, so the pending pointers stay valid.
    RuleList& placed = job.node->value.emplace<RuleList>(std::move(parts));
    for (auto [index, text] : nested) pending.push_back({&placed[index], text});
  }
}

}  // namespace

RuleNode::~RuleNode() {
  auto* list = std::get_if<RuleList>(&value);
  if (list == nullptr || list->empty()) return;
  RuleList work = std::move(*list);
  while (!work.empty()) {
    RuleNode last = std::move(work.back());
    work.pop_back();
    if (auto* inner = std::get_if<RuleList>(&last.value)) {
      work.insert(work.end(), std::make_move_iterator(inner->begin()),
                  std::make_move_iterator(inner->end()));
      // The children left here are moved-from shells. Clearing them lets the destructor of last
      // find an empty list and return at once.
      inner->clear();
    }
  }
}

RuleList ScheduleParser::Parse(const char* text) const {
  RuleList lines;
  if (text == nullptr) return lines;
  const std::vector<std::string_view> raw = Cut(text, '\n');
  for (std::string_view line : raw)
    if (line.size() > kMaxLine) return lines;
  std::vector<std::pair<std::size_t, std::string_view>> nested;
  AddNodes(raw, ':', true, &lines, &nested);
  std::vector<PendingList> pending;
  for (auto [index, text] : nested) pending.push_back({&lines[index], text});
  ParsePartLists(std::move(pending));
  return lines;
}

const RuleNode* FindRuleNode(const RuleList& list, int code) {
  for (const RuleNode& node : list)
    if (node.code == code) return &node;
  return nullptr;
}

// Only the first node of a code is looked at: for COUNT;COUNT=5 the valueless first one gives
// null, and the 5 is not found.
const RuleNode* FindRuleValue(const RuleList& list, int code) {
  const RuleNode* node = FindRuleNode(list, code);
  return node != nullptr && node->HasValue() ? node : nullptr;
}

const std::string* FindRuleText(const RuleList& list, int code) {
  const RuleNode* node = FindRuleValue(list, code);
  return node ? std::get_if<std::string>(&node->value) : nullptr;
}

// The view points into the node's string, so it is valid only while the list lives unchanged.
std::string_view RuleTextOrEmpty(const RuleList& list, int code) {
  const std::string* text = FindRuleText(list, code);
  return text ? std::string_view(*text) : std::string_view();
}

const RuleList* FindRecurrence(const RuleList& lines) {
  const RuleNode* rrule = FindRuleValue(lines, RRULE);
  return rrule ? &std::get<RuleList>(rrule->value) : nullptr;
}

int ParseDayCode(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  auto at = [&](std::size_t i) -> char {
    return i < text.size() ? AsciiUpperByte(text[i]) : '\0';
  };
  if (!text.empty() && text.front() == 'D') return 7;  // capital only
  switch (at(0)) {
    case 'M': return 1;
    case 'F': return 5;
    case 'S': return at(1) == 'U' ? 0 : at(1) == 'A' ? 6 : -1;
    case 'T': return at(1) == 'U' ? 2 : at(1) == 'H' ? 4 : -1;
    // The third letter decides between WE, Wednesday, and WED, the weekend; WK alone is enough for
    // the working week.
    case 'W':
      if (at(1) == 'K') return 8;
      if (at(1) == 'E') return at(2) == 'D' ? 9 : 3;
      return -1;
    default: return -1;
  }
}

int ReadInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding v at INT_MAX + 1 after each digit keeps the next multiplication in range for any
    // length. The extra one is needed for -2147483648, which is built as 2147483648 and negated; a
    // positive value is brought back to 2147483647 below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

}  // namespace tovra
