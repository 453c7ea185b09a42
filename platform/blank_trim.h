// Spaces and tabs cut from both ends of a text, as the station's settings
// files and folder lists are written by hand.
#pragma once

#include <string_view>

namespace tovra {

inline std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tovra
