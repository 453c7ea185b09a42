// ASCII case changes of texts; bytes from 0x80 up are left alone whatever the
// locale, as texts are byte strings.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

inline char AsciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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

// The difference of the first two bytes that differ, as unsigned bytes and with
// letters lower-cased when no_case is set; 0 for equal texts. Both texts end at
// their zero byte.
inline int CompareBytes(const char* a, const char* b, bool no_case) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(no_case ? AsciiLowerByte(*a) : *a);
    const unsigned char y = static_cast<unsigned char>(no_case ? AsciiLowerByte(*b) : *b);
    if (x != y || x == 0) return x - y;
  }
}

}  // namespace tovra
