// The payload of an array value: slots that each hold an owned DataValue
// handle or null (a hole).
#pragma once

class DataValue;

class ValueArray {
 public:
  ValueArray() = default;
  ValueArray(const ValueArray&) = delete;
  ValueArray& operator=(const ValueArray&) = delete;
  ~ValueArray();  // frees every element handle

  int Size() const { return size_; }
  DataValue* At(int index) const { return slots_[index]; }
  DataValue*& Slot(int index) { return slots_[index]; }

  // Grows to at least newSize slots, new slots being holes; false, and no
  // change, when the slots cannot be allocated.
  bool GrowTo(int newSize);
  // Drops the last slot (its element must already be freed).
  void DropLast();
  // Frees every element and forgets every slot.
  void Clear();
  // A new array with the same slots, each element sharing its representation.
  ValueArray* Clone() const;

 private:
  DataValue** slots_ = nullptr;  // malloc'ed; slots past size_ are null
  int size_ = 0;
  int capacity_ = 0;
};
