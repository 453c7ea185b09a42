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

  Mode GetMode() const { return mode_; }
  DataValue* Get() const { return value_; }

  void Clear() {
    own_ = DataValue();
    mode_ = none;
    value_ = nullptr;
  }
  void SetOwned(DataValue value) {
    own_ = std::move(value);
    mode_ = owned;
    value_ = &own_;
  }
  void SetOwned(std::unique_ptr<DataValue> value) {
    if (value) {
      SetOwned(std::move(*value));
    } else {
      Clear();
    }
  }
  void SetBorrowed(DataValue* value) {
    if (!value) return Clear();
    own_ = DataValue();
    mode_ = borrowed;
    value_ = value;
  }

  // A borrowed value is copied, so the holder owns what it shows.
  void MakeOwned() {
    if (mode_ == borrowed) SetOwned(*value_);
  }

  // The value as the caller's own (a copy when it was borrowed); the holder is
  // left empty. TakeValue gives void for an empty holder.
  std::unique_ptr<DataValue> Take() {
    if (mode_ == none) return nullptr;
    return std::make_unique<DataValue>(TakeValue());
  }
  DataValue TakeValue() {
    MakeOwned();
    DataValue out = std::move(own_);
    mode_ = none;
    value_ = nullptr;
    return out;
  }

 private:
  Mode mode_ = none;
  DataValue* value_ = nullptr;
  mutable DataValue own_;
};

}  // namespace tovra
