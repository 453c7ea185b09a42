// Reading the arguments of a built-in and making its result. A handler checks
// every argument itself, because hosts and extension code may call it with
// values the engine did not cast. Each check comes in two forms: on one value,
// and by position in the call, where a missing argument (past the count, or no
// argument list at all) fails the check like a value of the wrong kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra::builtin {

// The argument at position i; none when the call has no such argument.
inline const DataValue* ArgAt(DataValue** args, int argc, int i) {
  return args != nullptr && i >= 0 && i < argc ? args[i] : nullptr;
}

// A string argument: its text up to the first zero byte, where every text of
// the language ends.
inline bool TextArg(const DataValue* arg, std::string_view& out) {
  const char* text = nullptr;
  if (arg == nullptr || !arg->RetrieveValue(text)) return false;
  out = text;
  return true;
}

// The same by position, as a copy of its own.
inline bool TextArg(DataValue** args, int argc, int i, std::string& out) {
  std::string_view text;
  if (!TextArg(ArgAt(args, argc, i), text)) return false;
  out = text;
  return true;
}

inline bool IntArg(const DataValue* arg, std::int64_t& out) {
  return arg != nullptr && arg->RetrieveValue(out);
}

inline bool IntArg(DataValue** args, int argc, int i, std::int64_t& out) {
  return IntArg(ArgAt(args, argc, i), out);
}

inline bool IsType(const DataValue* arg, basic_type type) {
  return arg != nullptr && arg->GetBasicType() == type;
}

inline bool IsType(DataValue** args, int argc, int i, basic_type type) {
  return IsType(ArgAt(args, argc, i), type);
}

inline DataValue* NewText(std::string_view text) { return new DataValue(text); }
inline DataValue* NewInt(std::int64_t value) { return new DataValue(value); }

// A new empty array or map.
inline DataValue* NewEmpty(basic_type type) {
  DataType t;
  t.SetType(type);
  return new DataValue(t);
}

}  // namespace tovra::builtin
