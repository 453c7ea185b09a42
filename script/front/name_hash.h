// The hash of a script name, by which scopes file their variables and
// functions. The parser stores it beside every identifier of the syntax tree,
// so a lookup does not hash the same name again on every evaluation.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovra {

// h = h * 33 + c over the name's bytes taken as signed characters.
inline std::uint32_t HashName(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) h = h * 33 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h;
}

}  // namespace tovra
