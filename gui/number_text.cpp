/*
 * Reads digits by hand, so signs, inner blanks and decimal points are refused.
 */
#include "gui/number_text.h"

namespace tovra::gui {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::uint32_t> ReadUnsignedField(std::string_view text, std::uint32_t low, std::uint32_t high) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Before each step value is at most high, so value * 10 + 9 fits easily in 64 bits.
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > high) return std::nullopt;  // also stops any overflow
  }
  // The lower bound waits for the last digit: with low 10, the text "12" passes through 1.
  if (value < low) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string UnsignedFieldMessage(std::uint32_t low, std::uint32_t high) {
  return "The value must be an unsigned integer from " + std::to_string(low) + " to " + std::to_string(high) + ".";
}

}  // namespace tovra::gui
