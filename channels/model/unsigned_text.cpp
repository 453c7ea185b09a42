/*
 * Reads unsigned 32-bit numbers from text on its own, without the C library, so the result does
 * not depend on the width of long. ParseUnsignedText accepts only what Strtoul32 uses up to the
 * last character.
 */
#include "channels/model/unsigned_text.h"

#include <cstdint>

namespace tovra {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base up to 36, so the digit loop stops here.
  return 99;
}

}  // namespace

DWORD Strtoul32(std::string_view text, std::size_t* used, int requested_base) {
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  std::size_t i = 0;
  *used = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = requested_base;
  if (base != 10 && i < text.size() && text[i] == '0') {
    if (base == 0) base = 8;
    // "0x" counts as a prefix only when a hexadecimal digit follows; else the 0 alone is the number.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  if (base == 0) base = 10;
  std::uint64_t value = 0;
  bool overflow = false;
  std::size_t start = i;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    value = value * base + DigitValue(text[i]);
    // Holding value at the limit keeps the next step within 64 bits while the remaining digits are
    // still counted as used.
    if (value > kMax) {
      overflow = true;
      value = kMax;
    }
  }
  if (i == start) return 0;
  *used = i;
  // Overflow ignores the sign: "-4294967296" gives 4294967295.
  if (overflow) return static_cast<DWORD>(kMax);
  DWORD result = static_cast<DWORD>(value);
  return negative ? static_cast<DWORD>(0u - result) : result;
}

bool ParseUnsignedText(std::string_view text, DWORD* out) {
  std::size_t used = 0;
  DWORD value = Strtoul32(text, &used);
  // Blanks may lead but not follow: "12 " uses 2 of 3 characters and fails.
  if (text.empty() || used != text.size()) return false;
  *out = value;
  return true;
}

}  // namespace tovra
