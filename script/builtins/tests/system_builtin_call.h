// Calls of the file, process and message built-ins that keep the owned result
// and read its parts, over the name lookup of builtin_call.h.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/builtins/builtin_tables.h"
#include "script/builtins/tests/builtin_call.h"
#include "values/data_value.h"

namespace tovra::test {

// The built-in of that name; a name no declaration gives is a fault of the test.
inline ExtensionFunction* Named(const std::string& name) {
  ExtensionFunction* f = BuiltinNamed(name);
  if (!f) throw std::invalid_argument("no built-in " + name);
  return f;
}

// The result as the caller receives it: owned, null for no value.
inline std::unique_ptr<DataValue> Call(const std::string& name, std::vector<DataValue> args) {
  std::vector<DataValue*> pointers;
  for (DataValue& a : args) pointers.push_back(&a);
  return std::unique_ptr<DataValue>(
      Named(name)->Call(pointers.data(), static_cast<int>(pointers.size())));
}

inline std::int64_t AsInt(const std::unique_ptr<DataValue>& v) {
  std::int64_t n = -999;
  if (!v || v->GetBasicType() != bt_int || !v->RetrieveValue(n)) throw std::logic_error("not an int");
  return n;
}

inline std::string AsString(const std::unique_ptr<DataValue>& v) {
  std::string s;
  if (!v || v->GetBasicType() != bt_string || !v->RetrieveValue(s)) throw std::logic_error("not a string");
  return s;
}

inline std::vector<std::string> AsStrings(const std::unique_ptr<DataValue>& v) {
  if (!v || v->GetBasicType() != bt_array) throw std::logic_error("not an array");
  std::vector<std::string> out;
  for (int i = 0; i < v->GetSize(); ++i) {
    DataValue e;
    std::string s;
    v->GetValueAt(i, e);
    e.RetrieveValue(s);
    out.push_back(s);
  }
  return out;
}

inline std::string Field(const std::unique_ptr<DataValue>& map, const char* key) {
  DataValue e;
  std::string s;
  if (!map || !map->GetValueAt(key, e) || !e.RetrieveValue(s)) throw std::logic_error(std::string("no ") + key);
  return s;
}

inline DataValue Map(std::initializer_list<std::pair<const char*, DataValue>> entries) {
  DataValue m;
  m.SetBasicType(bt_map);
  for (const auto& [k, v] : entries) m.SetAt(k, v);
  return m;
}

}  // namespace tovra::test
