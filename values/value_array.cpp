#include "values/value_array.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "values/data_value.h"

namespace {

// A handle is one pointer whose zero bytes are void, and it holds nothing
// that points at itself, so slots may be zero-filled and moved as bytes.
static_assert(sizeof(DataValue) == sizeof(void*));

constexpr std::size_t Words(int slots) { return (static_cast<std::size_t>(slots) + 63) / 64; }

}  // namespace

ValueArray::~ValueArray() { Clear(); }

void ValueArray::MakeHole(int index) {
  present_[index / 64] &= ~(std::uint64_t{1} << (index % 64));
  slots_[index] = DataValue();
}

bool ValueArray::GrowTo(int newSize) {
  if (newSize <= size_) return true;
  if (newSize > capacity_) {
    // Grow by an eighth of the size, 4 to 1024 slots, or straight to the
    // requested size when that is larger.
    const int step = std::clamp(size_ / 8, 4, 1024);
    const long long stepped = std::min<long long>(1LL * capacity_ + step, INT_MAX);
    const int capacity = static_cast<int>(std::max<long long>(newSize, stepped));
    if (!Reallocate(capacity, capacity - capacity_ > step)) return false;
  }
  size_ = newSize;  // slots past the old size are already holes
  return true;
}

bool ValueArray::Reserve(int capacity) {
  return capacity <= capacity_ || Reallocate(capacity, false);
}

bool ValueArray::Reallocate(int capacity, bool jump) {
  // The bits first: when they grow and the slots then cannot, the larger
  // bit block is harmless, its new words being zero. Up to 64 slots, the
  // bits are the array's own word.
  if (present_ == nullptr || present_ == &first_word_) {
    if (Words(capacity) == 1) {
      present_ = &first_word_;
    } else {
      auto* present = static_cast<std::uint64_t*>(std::calloc(Words(capacity), sizeof(std::uint64_t)));
      if (!present) return false;
      present[0] = first_word_;
      first_word_ = 0;
      present_ = present;
    }
  } else {
    auto* present = static_cast<std::uint64_t*>(std::realloc(present_, Words(capacity) * sizeof(std::uint64_t)));
    if (!present) return false;
    std::fill(present + Words(capacity_), present + Words(capacity), 0);
    present_ = present;
  }
  DataValue* slots = nullptr;
  if (jump) {
    // A jump far past the end: calloc leaves the pages of a long run of
    // holes untouched until they are used.
    slots = static_cast<DataValue*>(std::calloc(capacity, sizeof(DataValue)));
    if (!slots) return false;
    if (size_ > 0) std::memcpy(static_cast<void*>(slots), slots_, size_ * sizeof(DataValue));
    std::free(slots_);
  } else {
    // Stepwise growth: realloc can move large blocks without copying them.
    slots = static_cast<DataValue*>(std::realloc(static_cast<void*>(slots_), capacity * sizeof(DataValue)));
    if (!slots) return false;
    std::memset(static_cast<void*>(slots + capacity_), 0, (capacity - capacity_) * sizeof(DataValue));
  }
  slots_ = slots;
  capacity_ = capacity;
  return true;
}

void ValueArray::DropLast() {
  MakeHole(size_ - 1);
  --size_;
}

void ValueArray::Clear() {
  for (int i = 0; i < size_; ++i) slots_[i] = DataValue();
  std::free(static_cast<void*>(slots_));
  if (present_ != &first_word_) std::free(present_);
  slots_ = nullptr;
  present_ = nullptr;
  first_word_ = 0;
  size_ = capacity_ = 0;
}

ValueArray::ValueArray(ValueArray&& other) noexcept
    : slots_(other.slots_),
      present_(other.present_ == &other.first_word_ ? &first_word_ : other.present_),
      first_word_(other.first_word_),
      size_(other.size_),
      capacity_(other.capacity_) {
  other.slots_ = nullptr;
  other.present_ = nullptr;
  other.first_word_ = 0;
  other.size_ = other.capacity_ = 0;
}

ValueArray ValueArray::Clone() const {
  ValueArray copy;
  if (!copy.GrowTo(size_)) throw std::bad_alloc();
  for (int i = 0; i < size_; ++i)
    if (Present(i)) copy.slots_[i] = slots_[i];
  if (size_ > 0) std::memcpy(copy.present_, present_, Words(size_) * sizeof(std::uint64_t));
  return copy;
}
