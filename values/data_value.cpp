// Construction, sharing, copy on write, type queries and scalar access.
#include "values/data_value.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "values/data_value_rep.h"
#include "values/data_value_rep_ops.h"

static_assert(sizeof(DataValue) == sizeof(void*), "a value handle is one pointer wide");
static_assert(alignof(DataValueRep) > 1, "a representation's address never has its low bit set");

DataValueRep* DataValue::WideIntRep(std::int64_t value) { return NewIntRep(value); }

DataValue::DataValue(const std::string& text) : rep_(NewTextRep(std::string_view(text))) {}

DataValue::DataValue(std::string&& text) : rep_(NewTextRep(std::string_view(text))) {}

DataValue::DataValue(std::string_view text) : rep_(NewTextRep(text)) {}

DataValue::DataValue(std::string_view first, std::string_view second) : rep_(NewTextRep(first, second)) {}

DataValue::DataValue(const char* text) : rep_(NewTextRep(text ? std::string_view(text) : std::string_view())) {}

DataValue::DataValue(const DataType& type)
    : rep_(type.GetBasicType() == bt_int ? InlineHandle(0) : NewEmptyRep(type.GetBasicType())) {}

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
  // A text's characters are in its own block, so a private first level is
  // all that is needed.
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

int DataValue::RetrieveValue(std::string& out) const {
  if (GetBasicType() != bt_string) return 0;
  const TextPayload* text = TextOf(rep_);
  out.assign(text->Chars(), text->size);
  return 1;
}

int DataValue::RetrieveValue(const char*& out) const {
  if (GetBasicType() != bt_string) return 0;
  out = TextOf(rep_)->Chars();
  return 1;
}

int DataValue::RetrieveValue(std::string_view& out) const {
  if (GetBasicType() != bt_string) return 0;
  const TextPayload* text = TextOf(rep_);
  out = std::string_view(text->Chars(), text->size);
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
  const TextPayload* before = TextOf(rep_);
  if (length > SIZE_MAX - before->size) throw std::bad_alloc();
  // The appended text may be this text's own characters, which a growing
  // block takes along.
  const auto chars = reinterpret_cast<std::uintptr_t>(before->Chars());
  const auto from = reinterpret_cast<std::uintptr_t>(text);
  const bool own = from >= chars && from <= chars + before->size;
  const std::size_t offset = own ? from - chars : 0;
  // A text in a shared block has no room past its characters.
  const bool shared = (before->room & TextPayload::kSharedBit) != 0;
  if (shared || before->room - before->size < length) rep_ = GrowText(rep_, before->size + length);
  TextPayload* after = TextOf(rep_);
  if (own) text = after->Chars() + offset;
  if (length > 0) std::memcpy(after->Chars() + after->size, text, length);
  after->size += length;
  after->Chars()[after->size] = '\0';
  return 1;
}
