// Construction, sharing, copy on write, type queries and scalar access.
#include "values/data_value.h"

#include <cstdint>
#include <string>

#include "values/data_value_rep.h"
#include "values/data_value_rep_ops.h"

static_assert(sizeof(DataValue) == sizeof(void*), "a value handle is one pointer wide");

DataValue::DataValue() : rep_(NewRep(bt_void, nullptr)) {}

DataValue::DataValue(const DataValue& other) : rep_(other.rep_) { AddRef(rep_); }

DataValue::DataValue(int value) : DataValue(static_cast<std::int64_t>(value)) {}

DataValue::DataValue(std::int64_t value) : rep_(NewRep(bt_int, new std::int64_t(value))) {}

DataValue::DataValue(const std::string& text) : rep_(NewRep(bt_string, new std::string(text))) {}

DataValue::DataValue(const char* text) : DataValue(std::string(text ? text : "")) {}

DataValue::DataValue(const DataType& type) : rep_(NewEmptyRep(type.GetBasicType())) {}

DataValue::~DataValue() { Release(); }

const DataValue& DataValue::operator=(const DataValue& other) {
  if (this == &other) return *this;
  // Take the new reference first: other may live inside the value that we
  // are about to let go of.
  DataValueRep* rep = other.rep_;
  AddRef(rep);
  Release();
  rep_ = rep;
  return *this;
}

DataValueRep* TakeRep(DataValue& handle) {
  DataValueRep* rep = handle.rep_;
  handle.rep_ = nullptr;
  return rep;
}

void DataValue::Release() {
  if (rep_) DropRef(rep_);
  rep_ = nullptr;
}

void DataValue::CopyBeforeChange() {
  if (!IsShared(rep_)) return;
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
  type.SetType(rep_->type, nullptr);
  return type;
}

basic_type DataValue::GetBasicType() const { return rep_->type; }

int DataValue::IsTrue() const {
  return rep_->type == bt_int && *static_cast<const std::int64_t*>(rep_->payload) != 0;
}

int DataValue::RetrieveValue(std::string& out) const {
  if (rep_->type != bt_string) return 0;
  out = *static_cast<const std::string*>(rep_->payload);
  return 1;
}

int DataValue::RetrieveValue(const char*& out) const {
  if (rep_->type != bt_string) return 0;
  out = static_cast<const std::string*>(rep_->payload)->c_str();
  return 1;
}

int DataValue::RetrieveValue(int& out) const {
  if (rep_->type != bt_int) return 0;
  out = static_cast<int>(static_cast<std::uint32_t>(*static_cast<const std::int64_t*>(rep_->payload)));
  return 1;
}

int DataValue::RetrieveValue(std::int64_t& out) const {
  if (rep_->type != bt_int) return 0;
  out = *static_cast<const std::int64_t*>(rep_->payload);
  return 1;
}
