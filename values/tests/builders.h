// Short ways to write values in tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "values/data_type.h"
#include "values/data_value.h"
#include "values/value_text.h"

inline DataType TypeOf(basic_type t, const DataType* element = nullptr) {
  DataType type;
  type.SetType(t, element);
  return type;
}

// A type whose number is outside the enumeration, as only a foreign copy of
// the layout can carry (the type number is the first field).
inline DataType UnknownType(int number) {
  DataType type;
  *reinterpret_cast<basic_type*>(&type) = static_cast<basic_type>(number);
  return type;
}

// An array; std::nullopt is a hole.
inline DataValue Array(const std::vector<std::optional<DataValue>>& slots) {
  DataValue array(TypeOf(bt_array));
  for (int i = 0; i < static_cast<int>(slots.size()); ++i)
    if (slots[i]) array.SetAt(i, *slots[i]);
  // Trailing holes: grow past them, then take the placeholder out again.
  if (!slots.empty() && !slots.back()) {
    const int size = static_cast<int>(slots.size());
    array.SetAt(size, DataValue());
    array.RemoveAt(size);
  }
  return array;
}

// A map, keys inserted in the order given.
inline DataValue Map(const std::vector<std::pair<std::string, DataValue>>& entries) {
  DataValue map(TypeOf(bt_map));
  for (const auto& [key, value] : entries) map.SetAt(key.c_str(), value);
  return map;
}

inline std::string Text(const DataValue& value) { return DataValueToStringExpression(&value); }

// The keys of a map in walk order.
inline std::vector<std::string> Keys(const DataValue& map) {
  std::vector<std::string> keys;
  std::string key;
  DataValue value;
  for (POSITION pos = map.GetStartPosition(); pos;) {
    map.GetNextAssoc(pos, key, value);
    keys.push_back(key);
  }
  return keys;
}
