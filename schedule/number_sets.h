// Number lists ("1,3,10-12") and weekday lists ("MO-FR") read into bit sets,
// and the search for the next member of a set.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "schedule/rule_parser.h"

namespace tovra {

// Reads the items of a number list, each a number or a range a-b, with offset
// added; calls add(v) for every value. Answers -1 as soon as a value lies
// below 0 or above limit (the values passed on so far stay), else the count.
template <class Add>
int ReadNumberList(std::string_view text, int offset, int limit, Add add) {
  int count = 0;
  std::size_t i = 0;
  auto number = [&](std::int64_t* v) {
    *v = static_cast<std::int64_t>(ReadInt(text.substr(i))) + offset;
    return *v >= 0 && *v <= limit;
  };
  auto skipTo = [&](std::string_view stops) {
    while (i < text.size() && stops.find(text[i]) == std::string_view::npos) ++i;
  };
  while (i < text.size()) {
    std::int64_t v = 0;
    if (!number(&v)) return -1;
    add(static_cast<int>(v));
    ++count;
    skipTo(",-");
    if (i < text.size() && text[i] == '-') {
      ++i;
      std::int64_t w = 0;
      if (!number(&w)) return -1;
      for (std::int64_t x = v + 1; x <= w; ++x, ++count) add(static_cast<int>(x));
      skipTo(",");
    }
    if (i < text.size()) ++i;  // past the ","
  }
  return count;
}

// -1 (bad list), 0 (no values) or the number of values set. A value equal to
// size is accepted but selects nothing.
template <std::size_t N>
int ParseNumberSet(std::string_view text, std::bitset<N>* set, int size, int offset) {
  for (int b = 0; b < size; ++b) set->reset(static_cast<std::size_t>(b));
  return ReadNumberList(text, offset, size, [&](int v) {
    if (v < size) set->set(static_cast<std::size_t>(v));
  });
}

// A WEEKLY day list of the seven weekday codes: 1, or -1 for an empty list or
// any other item.
int ParseWeekdaySet(std::string_view text, std::bitset<8>* set);

enum NextResult : int { kFound = 0, kWrapped = 1, kEmpty = 2 };

// The member after value (value -1: the first member) below size, wrapping
// round to the first member when none follows.
template <std::size_t N>
int NextInSet(const std::bitset<N>& set, int value, int* out, int size) {
  const int start = value < 0 ? 0 : value + 1;
  if (value >= 0) *out = value;
  for (int b = start; b < size; ++b)
    if (set.test(static_cast<std::size_t>(b))) return *out = b, kFound;
  for (int b = 0; b < size && b < start; ++b)
    if (set.test(static_cast<std::size_t>(b))) return *out = b, kWrapped;
  return kEmpty;
}

}  // namespace tovra
