#include "values/value_array.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "values/data_value.h"

ValueArray::~ValueArray() { Clear(); }

bool ValueArray::GrowTo(int newSize) {
  if (newSize <= size_) return true;
  if (newSize > capacity_) {
    // Grow by an eighth of the size, 4 to 1024 slots, or straight to the
    // requested size when that is larger.
    const int step = std::clamp(size_ / 8, 4, 1024);
    const long long stepped = std::min<long long>(1LL * capacity_ + step, INT_MAX);
    const int capacity = static_cast<int>(std::max<long long>(newSize, stepped));
    DataValue** slots = nullptr;
    if (capacity - capacity_ > step) {
      // A jump far past the end: calloc leaves the pages of a long run of
      // holes untouched until they are used.
      slots = static_cast<DataValue**>(std::calloc(capacity, sizeof(DataValue*)));
      if (!slots) return false;
      if (size_ > 0) std::memcpy(slots, slots_, size_ * sizeof(DataValue*));
      std::free(slots_);
    } else {
      // Stepwise growth: realloc can move large blocks without copying them.
      slots = static_cast<DataValue**>(std::realloc(slots_, capacity * sizeof(DataValue*)));
      if (!slots) return false;
      std::fill(slots + capacity_, slots + capacity, nullptr);
    }
    slots_ = slots;
    capacity_ = capacity;
  }
  size_ = newSize;  // slots past the old size are already null
  return true;
}

void ValueArray::DropLast() {
  --size_;
  slots_[size_] = nullptr;
}

void ValueArray::Clear() {
  for (int i = 0; i < size_; ++i) delete slots_[i];
  std::free(slots_);
  slots_ = nullptr;
  size_ = capacity_ = 0;
}

ValueArray* ValueArray::Clone() const {
  auto copy = std::make_unique<ValueArray>();
  if (!copy->GrowTo(size_)) throw std::bad_alloc();
  for (int i = 0; i < size_; ++i)
    if (slots_[i]) copy->slots_[i] = new DataValue(*slots_[i]);
  return copy.release();
}
