// The interpreter's result slot: empty, owning a value, or borrowing one that
// belongs to a scope or to an enclosing value. A borrowed value stays valid
// while nothing else changes that scope or value.
#pragma once

#include <memory>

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

  void Clear() { Reset(none, nullptr); }
  void SetOwned(std::unique_ptr<DataValue> value) {
    DataValue* raw = value.release();
    Reset(raw ? owned : none, raw);
  }
  void SetBorrowed(DataValue* value) { Reset(value ? borrowed : none, value); }

  // A borrowed value is copied, so the holder owns what it shows.
  void MakeOwned() {
    if (mode_ == borrowed) SetOwned(std::make_unique<DataValue>(*value_));
  }

  // The value as the caller's own (a copy when it was borrowed); the holder is
  // left empty.
  std::unique_ptr<DataValue> Take() {
    MakeOwned();
    std::unique_ptr<DataValue> out(mode_ == owned ? value_ : nullptr);
    mode_ = none;
    value_ = nullptr;
    return out;
  }

  ~ValueHolder() { Clear(); }

 private:
  void Reset(Mode mode, DataValue* value) {
    if (mode_ == owned && value_ != value) delete value_;
    mode_ = mode;
    value_ = value;
  }

  Mode mode_ = none;
  DataValue* value_ = nullptr;
};

}  // namespace tovra
