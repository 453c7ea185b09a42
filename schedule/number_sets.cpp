/*
 * Turns a weekday list into a bit set, one bit per day from 0 to 6, item by item from left to
 * right.
 */
#include "schedule/number_sets.h"

namespace tovra {

int ParseWeekdaySet(std::string_view text, std::bitset<8>* set) {
  // An empty list leaves the set as it was; a bad item found later leaves the days read so far.
  if (text.empty()) return -1;
  set->reset();
  std::size_t i = 0;
  auto skipTo = [&](std::string_view stops) {
    while (i < text.size() && stops.find(text[i]) == std::string_view::npos) ++i;
  };
  while (i < text.size()) {
    const int from = ParseDayCode(text.substr(i));
    if (from < 0 || from > 6) return -1;
    set->set(static_cast<std::size_t>(from));
    skipTo(",-");
    if (i < text.size() && text[i] == '-') {
      ++i;
      const int to = ParseDayCode(text.substr(i));
      if (to < 0 || to > 6) return -1;
      // A range that runs backwards selects its first day only.
      for (int d = from; d <= to; ++d) set->set(static_cast<std::size_t>(d));
      skipTo(",");
    }
    if (i < text.size()) ++i;
  }
  return 1;
}

}  // namespace tovra
