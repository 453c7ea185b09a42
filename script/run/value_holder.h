// The interpreter's result slot: empty, owning a value, or borrowing one that
// belongs to a scope or to an enclosing value. A borrowed value stays valid
// while nothing else changes that scope or value. An owned value lives in the
// holder itself, so the common results (ints, copies of variables) cost no
// allocation.
#pragma once

#include <memory>
#include <utility>

#include "values/data_value.h"

namespace tovra {

class ValueHolder {
 public:
  enum Mode { none = 0, owned = 1, borrowed = 2 };

  ValueHolder() = default;
  ValueHolder(const ValueHolder&) = delete;
  ValueHolder& operator=(const ValueHolder&) = delete;

  // The mode follows from where the value is: none, in the holder, elsewhere.
  Mode GetMode() const { return !value_ ? none : value_ == &own_ ? owned : borrowed; }
  DataValue* Get() const { return value_; }

  void Clear() {
    own_ = DataValue();
    value_ = nullptr;
  }
  void SetOwned(DataValue value) {
    own_ = std::move(value);
    value_ = &own_;
  }
  void SetOwned(std::unique_ptr<DataValue> value) {
    if (value) {
      SetOwned(std::move(*value));
    } else {
      Clear();
    }
  }
  // The holder's own value, void, for the caller to fill in.
  DataValue& Slot() {
    own_ = DataValue();
    value_ = &own_;
    return own_;
  }
  void SetBorrowed(DataValue* value) {
    if (!value) return Clear();
    own_ = DataValue();
    value_ = value;
  }

  // A borrowed value is copied, so the holder owns what it shows.
  void MakeOwned() {
    if (GetMode() == borrowed) SetOwned(*value_);
  }

  // Holds what `other` holds, as its own (a copy when it was borrowed), and
  // leaves `other` empty.
  void TakeFrom(ValueHolder& other) {
    if (!other.value_) return Clear();
    SetOwned(other.TakeValue());
  }

  // The value as the caller's own (a copy when it was borrowed); the holder is
  // left empty. TakeValue gives void for an empty holder.
  std::unique_ptr<DataValue> Take() {
    if (!value_) return nullptr;
    return std::make_unique<DataValue>(TakeValue());
  }
  DataValue TakeValue() {
    MakeOwned();
    DataValue out = std::move(own_);
    value_ = nullptr;
    return out;
  }

 private:
  DataValue* value_ = nullptr;
  mutable DataValue own_;
};

}  // namespace tovra
