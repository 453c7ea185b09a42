// Whether a variable, parameter or return value declared with a type takes a
// value as it is: the cast that storing makes would neither refuse nor convert
// it. The hot paths skip the cast on that answer.
#pragma once

#include "values/data_type.h"
#include "values/data_value.h"

namespace tovra {

inline bool StoresAsIs(const DataType& type, const DataValue& value) {
  const basic_type declared = type.GetBasicType();
  return declared == bt_dynamic || (declared == value.GetBasicType() && !type.SubType());
}

}  // namespace tovra
