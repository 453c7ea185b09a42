// Calls a plain built-in by the name its declaration gives, as the engine does
// once it has cast the arguments, so that a body registered at the wrong index
// shows as a wrong result.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/builtins/builtin_tables.h"
#include "values/tests/builders.h"

namespace tovra {

// The plain built-in whose declared name is `name`, or null.
inline ExtensionFunction* BuiltinNamed(std::string_view name) {
  for (int i = 0; i < kBuiltinCount; ++i) {
    ExtensionFunction* f = GetBuiltinFunction(i);
    const std::string_view declaration = f->Declaration();
    size_t end = declaration.find('(');
    while (end > 0 && declaration[end - 1] == ' ') --end;
    size_t begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(declaration[begin - 1])) ||
                         declaration[begin - 1] == '_'))
      --begin;
    if (declaration.substr(begin, end - begin) == name) return f;
  }
  return nullptr;
}

// The result, none when the function answered no value.
inline std::optional<DataValue> CallBuiltin(std::string_view name, std::vector<DataValue> args) {
  ExtensionFunction* f = BuiltinNamed(name);
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return std::nullopt;
  std::vector<DataValue*> pointers;
  for (DataValue& arg : args) pointers.push_back(&arg);
  std::unique_ptr<DataValue> result(f->Call(pointers.data(), static_cast<int>(pointers.size())));
  if (!result) return std::nullopt;
  return *result;
}

// The result in its text form, with its type, e.g. int 3 or string "abc";
// "none" for no value.
inline std::string Shown(const std::optional<DataValue>& result) {
  if (!result) return "none";
  return result->GetDataType().TypeName() + " " + Text(*result);
}

// One call of a table of calls and the result it must give.
struct BuiltinCase {
  const char* name;
  std::vector<DataValue> args;
  const char* result;  // as Shown gives it
};

inline void CheckCalls(const std::vector<BuiltinCase>& cases) {
  for (const BuiltinCase& c : cases) {
    std::string call = std::string(c.name) + "(";
    for (const DataValue& a : c.args) call += Text(a) + ",";
    EXPECT_EQ(Shown(CallBuiltin(c.name, c.args)), c.result) << call << ")";
  }
}

}  // namespace tovra
