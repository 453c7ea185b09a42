// Reading the arguments of a built-in and making its result. A handler checks
// every argument itself, because hosts and extension code may call it with
// values the engine did not cast.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra::builtin {

// A string argument: its text up to the first zero byte, where every text of
// the language ends.
inline bool TextArg(const DataValue* arg, std::string_view& out) {
  const char* text = nullptr;
  if (arg == nullptr || !arg->RetrieveValue(text)) return false;
  out = text;
  return true;
}

inline bool IntArg(const DataValue* arg, std::int64_t& out) {
  return arg != nullptr && arg->RetrieveValue(out);
}

inline bool IsType(const DataValue* arg, basic_type type) {
  return arg != nullptr && arg->GetBasicType() == type;
}

inline DataValue* NewText(std::string_view text) { return new DataValue(std::string(text)); }
inline DataValue* NewInt(std::int64_t value) { return new DataValue(value); }

// A new empty array or map.
inline DataValue* NewEmpty(basic_type type) {
  DataType t;
  t.SetType(type);
  return new DataValue(t);
}

}  // namespace tovra::builtin
