// Value equality: same basic type and equal contents, element by element.
// Nested containers are walked with a list of open levels on the heap, not by
// recursion, so a value nested a million deep compares on any thread.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "values/data_value.h"

namespace {

enum class Shallow { unequal, equal, open };

// Compares what can be compared without looking inside; two containers of
// one kind and one size are left open for their elements.
Shallow CompareShallow(const DataValue& a, const DataValue& b) {
  if (a.GetBasicType() != b.GetBasicType()) return Shallow::unequal;
  switch (a.GetBasicType()) {
    case bt_string: {
      // Texts compare up to their terminating zero byte.
      const char* x = nullptr;
      const char* y = nullptr;
      a.RetrieveValue(x);
      b.RetrieveValue(y);
      return std::strcmp(x, y) == 0 ? Shallow::equal : Shallow::unequal;
    }
    case bt_int: {
      std::int64_t x = 0, y = 0;
      a.RetrieveValue(x);
      b.RetrieveValue(y);
      return x == y ? Shallow::equal : Shallow::unequal;
    }
    case bt_array:
    case bt_map: return a.GetSize() == b.GetSize() ? Shallow::open : Shallow::unequal;
    default: return Shallow::equal;  // two voids
  }
}

// One open pair of containers and how far its walk has come.
struct Level {
  DataValue a, b;
  int next = 0;              // arrays: the next index
  POSITION at = nullptr;     // maps: the next entry of a
};

}  // namespace

int operator==(const DataValue& a, const DataValue& b) {
  Shallow first = CompareShallow(a, b);
  if (first != Shallow::open) return first == Shallow::equal;
  // The outermost pair lives here, so flat containers need no list.
  Level top{a, b, 0, a.GetStartPosition()};
  std::vector<Level> inner;
  std::string key;
  for (;;) {
    Level& level = inner.empty() ? top : inner.back();
    DataValue x, y;
    const bool done = level.a.GetBasicType() == bt_array ? level.next == level.a.GetSize() : !level.at;
    if (done) {
      if (inner.empty()) return 1;
      inner.pop_back();
      continue;
    }
    if (level.a.GetBasicType() == bt_array) {
      const int i = level.next++;
      // A hole on either side makes the arrays unequal, even facing a hole.
      if (!level.a.GetValueAt(i, x) || !level.b.GetValueAt(i, y)) return 0;
    } else {
      level.a.GetNextAssoc(level.at, key, x);
      if (!level.b.GetValueAt(key.c_str(), y)) return 0;
    }
    const Shallow s = CompareShallow(x, y);
    if (s == Shallow::unequal) return 0;
    if (s == Shallow::open) inner.push_back({x, y, 0, x.GetStartPosition()});
  }
}

int operator!=(const DataValue& a, const DataValue& b) { return !(a == b); }
