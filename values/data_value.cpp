// Construction, sharing, copy on write, type queries and scalar access.
#include "values/data_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "values/data_value_rep.h"
#include "values/data_value_rep_ops.h"

static_assert(sizeof(DataValue) == sizeof(void*), "a value handle is one pointer wide");
static_assert(alignof(DataValueRep) > 1, "a representation's address never has its low bit set");

namespace {

// The ints a handle holds itself: those that survive a shift by one.
constexpr std::int64_t kInlineMin = INT64_MIN / 2;
constexpr std::int64_t kInlineMax = INT64_MAX / 2;

DataValueRep* IntHandle(std::int64_t value) {
  if (value < kInlineMin || value > kInlineMax) return NewIntRep(value);
  const auto bits = (static_cast<std::uint64_t>(value) << 1) | 1u;
  return reinterpret_cast<DataValueRep*>(static_cast<std::uintptr_t>(bits));
}

}  // namespace

DataValue::DataValue() : rep_(nullptr) {}

DataValue::DataValue(int value) : DataValue(static_cast<std::int64_t>(value)) {}

DataValue::DataValue(std::int64_t value) : rep_(IntHandle(value)) {}

DataValue::DataValue(const std::string& text) : rep_(NewRep(bt_string, new std::string(text))) {}

DataValue::DataValue(std::string&& text) : rep_(NewRep(bt_string, new std::string(std::move(text)))) {}

DataValue::DataValue(const char* text) : DataValue(std::string(text ? text : "")) {}

DataValue::DataValue(const DataType& type)
    : rep_(type.GetBasicType() == bt_int ? IntHandle(0) : NewEmptyRep(type.GetBasicType())) {}

const DataValue& DataValue::operator=(const DataValue& other) {
  if (this == &other) return *this;
  // Take the new reference first: other may live inside the value that we
  // are about to let go of.
  DataValueRep* rep = other.rep_;
  if (other.IsHeld()) AddRef(rep);
  Release();
  rep_ = rep;
  return *this;
}

void DataValue::Share(DataValueRep* rep) { AddRef(rep); }

void DataValue::Drop(DataValueRep* rep) { DropRef(rep); }

DataValueRep* TakeRep(DataValue& handle) {
  // Void and ints in the handle own nothing on the heap.
  DataValueRep* rep = handle.IsHeld() ? handle.rep_ : nullptr;
  handle.rep_ = nullptr;
  return rep;
}

void DataValue::CopyBeforeChange() {
  if (!IsHeld() || !IsShared(rep_)) return;
  // Complete the copy before letting go, so that the last holder alone frees.
  DataValueRep* copy = CloneRep(rep_);
  Release();
  rep_ = copy;
}

void DataValue::Localize() {
  // std::string buffers are never shared between texts, so a private first
  // level is all that is needed.
  CopyBeforeChange();
}

void DataValue::SetBasicType(basic_type t) {
  DataType type;
  if (type.SetType(t, nullptr)) *this = DataValue(type);
}

DataType DataValue::GetDataType() const {
  DataType type;
  type.SetType(GetBasicType(), nullptr);
  return type;
}

int DataValue::IsTrue() const {
  std::int64_t n = 0;
  return RetrieveValue(n) && n != 0;
}

int DataValue::RetrieveValue(std::string& out) const {
  if (GetBasicType() != bt_string) return 0;
  out = *static_cast<const std::string*>(rep_->payload);
  return 1;
}

int DataValue::RetrieveValue(const char*& out) const {
  if (GetBasicType() != bt_string) return 0;
  out = static_cast<const std::string*>(rep_->payload)->c_str();
  return 1;
}

int DataValue::RetrieveValue(std::string_view& out) const {
  if (GetBasicType() != bt_string) return 0;
  out = *static_cast<const std::string*>(rep_->payload);
  return 1;
}

int DataValue::RetrieveValue(int& out) const {
  std::int64_t n = 0;
  if (!RetrieveValue(n)) return 0;
  out = static_cast<int>(static_cast<std::uint32_t>(n));
  return 1;
}

int DataValue::RetrieveHeldInt(std::int64_t& out) const {
  if (!IsHeld() || rep_->type != bt_int) return 0;
  out = IntOfRep(rep_);
  return 1;
}

int DataValue::AppendText(const char* text, std::size_t length) {
  if (GetBasicType() != bt_string) return 0;
  CopyBeforeChange();
  static_cast<std::string*>(rep_->payload)->append(text, length);
  return 1;
}
