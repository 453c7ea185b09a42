/*
 * Checks, writes and reads the text form of number lists such as "1,3,10-12". The checker is
 * strict and walks each item to its end, while the reader is lenient and passes over what it can't
 * use. Both work with positions in the text and share the small scanners for blanks and digits.
 */
#include "schedule/number_lists.h"

#include <cstdint>

#include "schedule/rule_parser.h"

namespace tovra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from i on; a number too long for the int range is kept just past it,
// out of every range the dialog checks.
bool ReadDigits(std::string_view text, std::size_t& i, std::int64_t& value) {
  const std::size_t start = i;
  value = 0;
  // The value is at most 2147483647 before a digit is added, so it can't overflow 64 bits. Further
  // digits are still passed over, leaving i after the whole number.
  for (; i < text.size() && IsDigit(text[i]); ++i)
    if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
  return i > start;
}

void SkipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
}

bool ValidItem(std::string_view item, int lo, int hi) {
  std::size_t i = 0;
  std::int64_t first = 0, last = 0;
  SkipBlanks(item, i);
  const bool has_first = ReadDigits(item, i, first);
  if (has_first && (first < lo || first > hi)) return false;
  if (i == item.size()) return true;
  if (item[i] != '-') return false;
  ++i;
  SkipBlanks(item, i);
  const bool has_last = ReadDigits(item, i, last);
  if (i != item.size()) return false;
  if (has_last && (last < lo || last > hi)) return false;
  // A missing number is still 0 here: "-5" passes as 0 to 5, but "5-" fails since 0 is below 5.
  return last >= first;
}

}  // namespace

bool ValidateNumberList(std::string_view text, int lo, int hi) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For the last item comma is npos, and substr cuts the oversized length to what is left.
    if (!ValidItem(text.substr(start, comma - start), lo, hi)) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

std::string NumberListText(std::span<const int> values) {
  std::string text;
  for (std::size_t i = 0; i < values.size();) {
    // For 0,15,30,31,32 the third round starts at 30, end moves on to 32, and "30-32" is written.
    std::size_t end = i;
    while (end + 1 < values.size() && values[end + 1] == values[end] + 1) ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(values[i]);
    if (end > i) text += '-' + std::to_string(values[end]);
    i = end + 1;
  }
  return text;
}

std::vector<int> NumberListValues(std::string_view text, std::size_t max) {
  std::vector<int> values;
  std::size_t i = 0;
  while (i < text.size() && values.size() < max) {
    const int first = ReadInt(text.substr(i));
    values.push_back(first);
    // Past the number as atoi read it: blanks, a sign, digits.
    SkipBlanks(text, i);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '-') {
      const int last = ReadInt(text.substr(i + 1));
      // Counting in 64 bits keeps first + 1 from overflowing. A range that runs backwards adds
      // nothing more.
      for (std::int64_t v = std::int64_t{first} + 1; v <= last && values.size() < max; ++v)
        values.push_back(static_cast<int>(v));
    }
    while (i < text.size() && text[i] != ',') ++i;
    if (i < text.size()) ++i;
  }
  return values;
}

}  // namespace tovra
