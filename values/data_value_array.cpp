// The array members of DataValue, and the members shared with maps.
#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "values/data_value.h"
#include "values/data_value_rep.h"
#include "values/data_value_rep_ops.h"
#include "values/value_array.h"
#include "values/value_map.h"

// Gives 0 and leaves out as it was for a non-array, an index outside the size or a hole, which At
// reports as null. The range is tested before At is asked.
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
  // Slots between the old end and index become holes: index 5 in an empty array gives size 6, with
  // 0 to 4 unset.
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
  // The old size is the new element's index. A refusal also answers 0, so for an empty array only
  // the size tells the two apart.
  int index = array->Size();
  if (index == INT_MAX || !array->GrowTo(index + 1)) return 0;
  array->Set(index, std::move(value));
  return index;
}

// Batches added before a failure stay in the array even though the answer is 0. 150 texts go in as
// 64, 64 and 22.
int DataValue::AddTexts(const std::string_view* texts, int count) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array || count < 0) return 0;
  auto* array = static_cast<ValueArray*>(rep_->payload);
  // A batch at a time, each made whole before the array grows by it.
  constexpr int kBatch = 64;
  DataValueRep* reps[kBatch];
  for (int done = 0; done < count;) {
    const int n = std::min(kBatch, count - done);
    const int base = array->Size();
    // Written as a subtraction because base + n could itself overflow.
    if (n > INT_MAX - base) return 0;
    NewTextReps(texts + done, n, reps);
    if (!array->GrowTo(base + n)) {
      // No handle holds these representations yet, so their references must be dropped here or
      // they would leak.
      for (int i = 0; i < n; ++i) DropRef(reps[i]);
      return 0;
    }
    for (int i = 0; i < n; ++i) array->Set(base + i, DataValue(reps[i]));
    done += n;
  }
  return 1;
}

int DataValue::Reserve(int count) {
  CopyBeforeChange();
  if (GetBasicType() != bt_array) return 0;
  return static_cast<ValueArray*>(rep_->payload)->Reserve(count);
}

// The pointer leads into the array itself, so a write through it changes the element. Holes are
// refused, not filled.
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
  // Only the last slot can go without moving later indexes; elsewhere a hole keeps them in place.
  if (index == array->Size() - 1) {
    array->DropLast();
  } else {
    array->MakeHole(index);
  }
}

// Holes count towards an array's size. The scalar cases never touch rep_, since a small int lives
// in the handle.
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
