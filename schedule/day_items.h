// The items of a BYDAY text, read the one way that the day expansion and the
// summary share: an optional number, the day code at the first letter, and
// for a plain item optionally "-" and an end code.
#pragma once

#include <string_view>

#include "schedule/rule_parser.h"

namespace tovra {

struct DayItem {
  int n;        // 0 for a plain item
  int code;     // ParseDayCode of the first letter: -1 when unreadable
  bool range;   // "-" followed
  int endCode;  // the code after "-"; Saturday when unreadable
};

// Calls visit(item) for each item until it answers false; reading stops where
// no letter follows.
template <class Visit>
void ForEachDayItem(std::string_view text, Visit visit) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::size_t i = 0;
  auto skipTo = [&](std::string_view stops) {
    while (i < text.size() && stops.find(text[i]) == std::string_view::npos) ++i;
  };
  while (i < text.size()) {
    DayItem item{ReadInt(text.substr(i)), -1, false, 6};
    while (i < text.size() && !isLetter(text[i])) ++i;
    if (i >= text.size()) return;
    item.code = ParseDayCode(text.substr(i));
    skipTo(",-");
    if (i < text.size() && text[i] == '-') {
      ++i;
      item.range = true;
      const int end = ParseDayCode(text.substr(i));
      if (end >= 0) item.endCode = end;
      skipTo(",");
    }
    if (!visit(item)) return;
    if (i < text.size()) ++i;
  }
}

}  // namespace tovra
