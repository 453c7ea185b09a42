// The map members of DataValue.
#include <string>
#include <utility>

#include "values/data_value.h"
#include "values/data_value_rep.h"
#include "values/value_map.h"

namespace {

// A POSITION is simply the address of a map entry, so it owns nothing, is good only while that
// entry exists, and is null at the end of a walk.
ValueMap::Entry* EntryOf(POSITION position) { return reinterpret_cast<ValueMap::Entry*>(position); }
POSITION PositionOf(const ValueMap::Entry* entry) {
  return reinterpret_cast<POSITION>(const_cast<ValueMap::Entry*>(entry));
}

// A null key means the empty key, alike for reading, setting, removing and ElementAt.
const char* KeyOf(const char* key) { return key ? key : ""; }

}  // namespace

// An entry without a value reads as void with answer 1, while a missing key answers 0 and leaves
// out alone.
int DataValue::GetValueAt(const char* key, DataValue& out) const {
  if (GetBasicType() != bt_map) return 0;
  ValueMap::Entry* entry = static_cast<const ValueMap*>(rep_->payload)->Find(KeyOf(key));
  if (!entry) return 0;
  out = entry->value ? *entry->value : DataValue();
  return 1;
}

int DataValue::SetAt(const char* key, DataValue value) {
  CopyBeforeChange();
  if (GetBasicType() != bt_map) return 0;
  ValueMap::Entry* entry = static_cast<ValueMap*>(rep_->payload)->FindOrInsert(KeyOf(key));
  delete entry->value;
  // If the new below throws, the entry must not keep the deleted pointer, which freeing the map
  // would delete again.
  entry->value = nullptr;
  entry->value = new DataValue(std::move(value));
  return 1;
}

void DataValue::RemoveKey(const char* key) {
  CopyBeforeChange();
  if (GetBasicType() == bt_map) static_cast<ValueMap*>(rep_->payload)->Remove(KeyOf(key));
}

// Unlike SetAt, a missing key is refused rather than inserted.
int DataValue::ElementAt(const char* key, DataValue** out) {
  CopyBeforeChange();
  if (GetBasicType() != bt_map) return 0;
  ValueMap::Entry* entry = static_cast<ValueMap*>(rep_->payload)->Find(KeyOf(key));
  if (!entry) return 0;
  // The caller needs a real object to write through, so a valueless entry gets a void one first.
  if (!entry->value) entry->value = new DataValue;
  *out = entry->value;
  return 1;
}

POSITION DataValue::GetStartPosition() const {
  if (GetBasicType() != bt_map) return nullptr;
  return PositionOf(static_cast<const ValueMap*>(rep_->payload)->First());
}

// A non-map or a null position clears position, which ends a caller's loop, and leaves key and
// value untouched.
void DataValue::GetNextAssoc(POSITION& position, std::string& key, DataValue& value) const {
  if (GetBasicType() != bt_map || !position) {
    position = nullptr;
    return;
  }
  const auto* map = static_cast<const ValueMap*>(rep_->payload);
  const ValueMap::Entry* entry = EntryOf(position);
  // Stepping on needs the current entry, so it comes before the assignment to value that may free
  // it.
  position = PositionOf(map->Next(entry));
  key = entry->key;
  // Last: value may be this very map, and assigning to it can free the entry.
  value = entry->value ? *entry->value : DataValue();
}
