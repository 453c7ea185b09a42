// The payload of an array value: a run of slots, each an element's DataValue
// handle held in place, or a hole. One bit a slot tells elements from holes;
// a hole's handle is void. Slots and bits start as zero bytes (a zero handle
// is void), so a long run of holes costs only pages that are never touched.
// The slots are part of the value layout numbered by ZQScriptDataVersion.
#pragma once

#include <cstdint>
#include <utility>

#include "values/data_value.h"

class ValueArray {
 public:
  ValueArray() = default;
  ValueArray(const ValueArray&) = delete;
  ValueArray& operator=(const ValueArray&) = delete;
  // Takes other's slots and leaves it empty.
  ValueArray(ValueArray&& other) noexcept;
  ~ValueArray();  // frees every element

  int Size() const { return size_; }
  // The element at index (below Size()), or null for a hole. The pointer is
  // valid until the array next grows, shrinks or is freed.
  DataValue* At(int index) const { return Present(index) ? &slots_[index] : nullptr; }
  // Stores value at index (below Size()), in place of a hole or an element.
  void Set(int index, DataValue&& value) {
    slots_[index] = std::move(value);
    present_[index / 64] |= std::uint64_t{1} << (index % 64);
  }
  // Makes index (below Size()) a hole; its element goes.
  void MakeHole(int index);

  // Grows to at least newSize slots, new slots being holes; false, and no
  // change, when the slots cannot be allocated.
  bool GrowTo(int newSize);
  // Makes room for capacity slots without changing the size; false, and no
  // change, when they cannot be allocated.
  bool Reserve(int capacity);
  // Drops the last slot, with its element.
  void DropLast();
  // Frees every element and forgets every slot.
  void Clear();
  // An array with the same slots, each element sharing its representation.
  ValueArray Clone() const;

 private:
  bool Present(int index) const { return (present_[index / 64] >> (index % 64)) & 1u; }
  // Moves the slots to a block of capacity slots (above the current one);
  // jump: a far jump, whose untouched holes need not be written.
  bool Reallocate(int capacity, bool jump);

  DataValue* slots_ = nullptr;      // malloc'ed; slots past size_ are void
  // A bit a slot, zero past size_: first_word_ up to 64 slots, else malloc'ed.
  std::uint64_t* present_ = nullptr;
  std::uint64_t first_word_ = 0;
  int size_ = 0;
  int capacity_ = 0;
};
