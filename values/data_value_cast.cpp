// Checking a value against a declared type, converting in place where the
// language converts (ints to text, also inside typed containers). The walk
// recurses once per element type of the declared type, never deeper, however
// deep the value is nested: declared types come from declaration texts, whose
// parser bounds their nesting.
#include <cstdint>
#include <string>

#include "values/data_value.h"
#include "values/data_value_rep.h"
#include "values/value_array.h"
#include "values/value_map.h"

// The common case, answered without a private copy of a shared container and
// without a call per element.
bool DataValue::ConformsAsIs(const DataType& type) const {
  const basic_type have = GetBasicType();
  const DataType* element = type.SubType();
  switch (type.GetBasicType()) {
    case bt_void:
    case bt_string:
    case bt_int: return have == type.GetBasicType();
    case bt_dynamic: return true;
    case bt_array: {
      if (have != bt_array) return false;
      if (!element || element->GetBasicType() == bt_dynamic) return true;
      const auto* array = static_cast<const ValueArray*>(rep_->payload);
      const basic_type want = element->GetBasicType();
      if (!element->SubType() && (want == bt_string || want == bt_int)) {
        // Scalars: their basic type is all there is to check.
        for (int i = 0; i < array->Size(); ++i)
          if (const DataValue* e = array->At(i); e && e->GetBasicType() != want) return false;
        return true;
      }
      for (int i = 0; i < array->Size(); ++i)
        if (array->At(i) && !array->At(i)->ConformsAsIs(*element)) return false;
      return true;
    }
    case bt_map: {
      if (have != bt_map) return false;
      if (!element || element->GetBasicType() == bt_dynamic) return true;
      const auto* map = static_cast<const ValueMap*>(rep_->payload);
      for (const ValueMap::Entry* e = map->First(); e; e = map->Next(e))
        if (e->value && !e->value->ConformsAsIs(*element)) return false;
      return true;
    }
    default: return false;
  }
}

int DataValue::Cast(const DataType* type) {
  if (!type) return 0;
  const basic_type have = GetBasicType();
  const DataType* element = type->SubType();
  switch (type->GetBasicType()) {
    case bt_void: return have == bt_void;
    case bt_string: {
      if (have == bt_string) return 1;
      std::int64_t n = 0;
      if (!RetrieveValue(n)) return 0;
      *this = DataValue(std::to_string(n));
      return 1;
    }
    case bt_int: return have == bt_int;
    case bt_dynamic: return 1;
    case bt_array: {
      if (have != bt_array) return 0;
      if (ConformsAsIs(*type)) return 1;
      CopyBeforeChange();
      auto* array = static_cast<ValueArray*>(rep_->payload);
      for (int i = 0; i < array->Size(); ++i)
        if (array->At(i) && !array->At(i)->Cast(element)) return 0;
      return 1;
    }
    case bt_map: {
      if (have != bt_map) return 0;
      if (ConformsAsIs(*type)) return 1;
      CopyBeforeChange();
      auto* map = static_cast<ValueMap*>(rep_->payload);
      for (ValueMap::Entry* e = map->First(); e; e = map->Next(e))
        if (e->value && !e->value->Cast(element)) return 0;
      return 1;
    }
    default: return 0;
  }
}
