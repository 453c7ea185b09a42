// Calls a plain built-in function by its name, as a script call would once the
// engine has cast the arguments.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/builtin_tables.h"
#include "values/DataValue.h"

namespace tovra::test {

// Searches the table in order, comparing the name cut out of each declaration, and throws when
// none matches.
inline ExtensionFunction* BuiltinByName(const std::string& name) {
  for (int i = 0; i < kBuiltinCount; ++i) {
    ExtensionFunction* f = GetBuiltinFunction(i);
    const std::string d = f->Declaration();
    const size_t paren = d.find('(');
    size_t end = paren;
    while (end > 0 && d[end - 1] == ' ') --end;
    // In "string MidString( string Str )" the parenthesis is at 16 and the last space before the
    // name at 6, so the name is the 9 characters from 7.
    const size_t start = d.rfind(' ', end - 1) + 1;
    if (d.substr(start, end - start) == name) return f;
  }
  throw std::invalid_argument("no built-in " + name);
}

inline std::unique_ptr<DataValue> Call(const std::string& name, std::vector<DataValue> args) {
  std::vector<DataValue*> pointers;
  // The pointers lead into args, this call's own copy, which must not grow while they are in use.
  for (DataValue& a : args) pointers.push_back(&a);
  // Takes ownership of the result. A null result becomes an empty pointer, which the readers below
  // reject by throwing.
  return std::unique_ptr<DataValue>(
      BuiltinByName(name)->Call(pointers.data(), static_cast<int>(pointers.size())));
}

inline std::int64_t AsInt(const std::unique_ptr<DataValue>& v) {
  std::int64_t n = -999;
  // The type is checked before the value is read, so a value that merely converts to an int does
  // not pass.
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
  // Set before the entries, so that an empty list also gives a map.
  m.SetBasicType(bt_map);
  for (const auto& [k, v] : entries) m.SetAt(k, v);
  return m;
}

}  // namespace tovra::test
