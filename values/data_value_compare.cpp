// Value equality: same basic type and equal contents, recursively.
#include <cstdint>
#include <cstring>
#include <string>

#include "values/data_value.h"

namespace {

int ArraysEqual(const DataValue& a, const DataValue& b) {
  const int size = a.GetSize();
  if (size != b.GetSize()) return 0;
  DataValue x, y;
  for (int i = 0; i < size; ++i) {
    // A hole on either side makes the arrays unequal, even facing a hole.
    if (!a.GetValueAt(i, x) || !b.GetValueAt(i, y) || !(x == y)) return 0;
  }
  return 1;
}

int MapsEqual(const DataValue& a, const DataValue& b) {
  if (a.GetSize() != b.GetSize()) return 0;
  std::string key;
  DataValue x, y;
  for (POSITION pos = a.GetStartPosition(); pos;) {
    a.GetNextAssoc(pos, key, x);
    if (!b.GetValueAt(key.c_str(), y) || !(x == y)) return 0;
  }
  return 1;
}

}  // namespace

int operator==(const DataValue& a, const DataValue& b) {
  if (a.GetBasicType() != b.GetBasicType()) return 0;
  switch (a.GetBasicType()) {
    case bt_string: {
      // Texts compare up to their terminating zero byte.
      const char* x = nullptr;
      const char* y = nullptr;
      a.RetrieveValue(x);
      b.RetrieveValue(y);
      return std::strcmp(x, y) == 0;
    }
    case bt_int: {
      std::int64_t x = 0, y = 0;
      a.RetrieveValue(x);
      b.RetrieveValue(y);
      return x == y;
    }
    case bt_array: return ArraysEqual(a, b);
    case bt_map: return MapsEqual(a, b);
    default: return 1;  // two voids
  }
}

int operator!=(const DataValue& a, const DataValue& b) { return !(a == b); }
