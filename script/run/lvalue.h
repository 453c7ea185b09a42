// An assignment target, built fresh for each assignment: a variable, or an
// element (by index or key) of another target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class DataValue;

namespace tovra {

enum LValueKind : int { lv_variable = 0, lv_index = 1, lv_key = 2 };

struct LValue {
  LValueKind kind = lv_variable;
  std::unique_ptr<LValue> inner;  // the indexed target; none for a variable
  std::string name;               // the variable name or the map key
  std::int32_t index = 0;
};

// Makes `target` the element that `index` names (an int: by index, a text: by
// key); false, and no change, for any other index.
bool SetElementTarget(LValue& target, const DataValue* index);

}  // namespace tovra
