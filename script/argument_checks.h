// Argument checks of the built-in functions: the engine casts arguments to
// their declared types before a call, but each body still checks count and
// kinds and gives its fallback when they do not match.
#pragma once

#include <cstdint>
#include <string>

#include "values/DataValue.h"

namespace tovra {

inline bool StringArg(DataValue** args, int argc, int i, std::string& out) {
  return i < argc && args && args[i] && args[i]->GetBasicType() == bt_string && args[i]->RetrieveValue(out);
}

inline bool IntArg(DataValue** args, int argc, int i, std::int64_t& out) {
  return i < argc && args && args[i] && args[i]->GetBasicType() == bt_int && args[i]->RetrieveValue(out);
}

inline bool MapArg(DataValue** args, int argc, int i) {
  return i < argc && args && args[i] && args[i]->GetBasicType() == bt_map;
}

inline DataValue* NewInt(std::int64_t v) { return new DataValue(v); }
inline DataValue* NewString(const std::string& s) { return new DataValue(s); }

inline DataValue* NewOfType(basic_type t) {
  auto* v = new DataValue;
  v->SetBasicType(t);
  return v;
}

}  // namespace tovra
