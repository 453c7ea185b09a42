// Argument checks of the file, process and message built-ins: by position,
// with the count and the kind checked, over the helpers of builtin_args.h.
#pragma once

#include <cstdint>
#include <string>

#include "script/builtins/builtin_args.h"

namespace tovra {

inline bool StringArg(DataValue** args, int argc, int i, std::string& out) {
  std::string_view text;
  if (i >= argc || !args || !builtin::IsType(args[i], bt_string) || !builtin::TextArg(args[i], text)) return false;
  out = text;
  return true;
}

inline bool IntArg(DataValue** args, int argc, int i, std::int64_t& out) {
  return i < argc && args && builtin::IsType(args[i], bt_int) && builtin::IntArg(args[i], out);
}

inline bool MapArg(DataValue** args, int argc, int i) { return i < argc && args && builtin::IsType(args[i], bt_map); }

using builtin::NewInt;
inline DataValue* NewString(const std::string& s) { return builtin::NewText(s); }
inline DataValue* NewOfType(basic_type t) { return builtin::NewEmpty(t); }

}  // namespace tovra
