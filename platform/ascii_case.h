// ASCII case folding for everything that compares names without case:
// registry keys and values, window classes and message names, package entry
// names, script texts. Only 'A'..'Z' and 'a'..'z' change; every other byte,
// those from 0x80 up included, stays as it is whatever the locale, because
// texts are byte strings and must compare the same on every station.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

constexpr char AsciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLowerByte(c);
  return out;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpperByte(c);
  return out;
}

// The same length and the same bytes but for the case of letters.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerByte(a[i]) != AsciiLowerByte(b[i])) return false;
  return true;
}

// The order of the C library's case-blind comparison: the difference of the
// first two bytes that differ, as unsigned bytes with letters lower-cased, so
// that "_" sorts before the letters; 0 for equal texts. Both texts end at
// their zero byte.
constexpr int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(AsciiLowerByte(*a));
    const unsigned char y = static_cast<unsigned char>(AsciiLowerByte(*b));
    if (x != y || x == 0) return x - y;
  }
}

}  // namespace tovra
