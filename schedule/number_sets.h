// Number lists ("1,3,10-12") and weekday lists ("MO-FR") read into bit sets,
// and the search for the next member of a set.
#pragma once

#include <bit>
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
  if (size >= static_cast<int>(N)) set->reset();
  else if (size > 0) *set &= ~(std::bitset<N>().set() >> (N - static_cast<std::size_t>(size)));
  return ReadNumberList(text, offset, size, [&](int v) {
    if (v < size) set->set(static_cast<std::size_t>(v));
  });
}

// A WEEKLY day list of the seven weekday codes: 1, or -1 for an empty list or
// any other item.
int ParseWeekdaySet(std::string_view text, std::bitset<8>* set);

enum NextResult : int { kFound = 0, kWrapped = 1, kEmpty = 2 };

// The bits of a value below bit n.
constexpr std::uint64_t LowBits(int n) {
  return n <= 0 ? 0 : n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The member after value (value -1: the first member) below size, wrapping
// round to the first member when none follows. Every set it steps through
// fits one machine word, so the search is two masks rather than a walk.
template <std::size_t N>
int NextInSet(const std::bitset<N>& set, int value, int* out, int size) {
  static_assert(N <= 64);
  const int start = value < 0 ? 0 : value + 1;
  if (value >= 0) *out = value;
  const std::uint64_t members = set.to_ullong() & LowBits(size);
  if (const std::uint64_t after = members & ~LowBits(start); after != 0)
    return *out = std::countr_zero(after), kFound;
  if (const std::uint64_t before = members & LowBits(start); before != 0)
    return *out = std::countr_zero(before), kWrapped;
  return kEmpty;
}

}  // namespace tovra
