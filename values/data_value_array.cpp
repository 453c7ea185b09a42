// The array members of DataValue, and the members shared with maps.
#include <climits>
#include <utility>

#include "values/data_value.h"
#include "values/data_value_rep.h"
#include "values/value_array.h"
#include "values/value_map.h"

int DataValue::GetValueAt(int index, DataValue& out) const {
  if (GetBasicType() != bt_array) return 0;
  const auto* array = static_cast<const ValueArray*>(rep_->payload);
  if (index < 0 || index >= array->Size() || !array->At(index)) return 0;
  out = *array->At(index);
  return 1;
}

int DataValue::SetAt(int index, DataValue value) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array || index < 0) return 0;
  auto* array = static_cast<ValueArray*>(rep_->payload);
  if (index >= array->Size()) {
    // index + 1 slots must fit the int sizes and be allocatable.
    if (index == INT_MAX || !array->GrowTo(index + 1)) return 0;
  }
  array->Set(index, std::move(value));
  return 1;
}

int DataValue::Add(DataValue value) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array) return 0;
  auto* array = static_cast<ValueArray*>(rep_->payload);
  int index = array->Size();
  if (index == INT_MAX || !array->GrowTo(index + 1)) return 0;
  array->Set(index, std::move(value));
  return index;
}

int DataValue::Reserve(int count) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array) return 0;
  return static_cast<ValueArray*>(rep_->payload)->Reserve(count);
}

int DataValue::ElementAt(int index, DataValue** out) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array) return 0;
  auto* array = static_cast<ValueArray*>(rep_->payload);
  if (index < 0 || index >= array->Size() || !array->At(index)) return 0;
  *out = array->At(index);
  return 1;
}

void DataValue::RemoveAt(int index) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array) return;
  auto* array = static_cast<ValueArray*>(rep_->payload);
  if (index < 0 || index >= array->Size()) return;
  if (index == array->Size() - 1) {
    array->DropLast();
  } else {
    array->MakeHole(index);
  }
}

int DataValue::GetSize() const {
  switch (GetBasicType()) {
    case bt_string:
    case bt_int: return 1;
    case bt_array: return static_cast<const ValueArray*>(rep_->payload)->Size();
    case bt_map: return static_cast<const ValueMap*>(rep_->payload)->Count();
    default: return 0;
  }
}

void DataValue::RemoveAll() {
  CopyBeforeChange();
  if (GetBasicType() == bt_array) static_cast<ValueArray*>(rep_->payload)->Clear();
  if (GetBasicType() == bt_map) static_cast<ValueMap*>(rep_->payload)->Clear();
}
