// A script value: a one-pointer handle. Void and most ints live in the handle
// itself, so making, copying and dropping them allocates nothing and touches
// no shared count: a null handle is void, and a handle whose low bit is set
// holds an int of 63 bits (shifted left by one). Every other value (texts,
// arrays, maps, the widest ints) is a shared, reference-counted
// representation. Copying shares; every changing member first gives the
// handle a private representation when the current one is shared.
//
// One handle object is used by one thread at a time; handles that share a
// representation may live on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "values/data_type.h"
#include "values/basic_type.h"
#include "values/data_value_rep.h"

// An opaque place in a map walk (GetStartPosition / GetNextAssoc); null ends it.
struct DataValuePosition;
using POSITION = DataValuePosition*;

class DataValue {
 public:
  DataValue() : rep_(nullptr) {}  // void
  DataValue(const DataValue& other) : rep_(other.rep_) {
    if (IsHeld()) Share(rep_);
  }
  // Takes other's value and leaves other void.
  DataValue(DataValue&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  DataValue(int value) : rep_(InlineHandle(value)) {}  // every int fits in the handle
  DataValue(std::int64_t value) : rep_(FitsInline(value) ? InlineHandle(value) : WideIntRep(value)) {}
  DataValue(const std::string& text);
  DataValue(std::string&& text);
  DataValue(std::string_view text);
  // The text of first followed by second, built in one step.
  DataValue(std::string_view first, std::string_view second);
  DataValue(const char* text);  // a null pointer is the empty text
  // The empty value of a type ("", 0, {}, []); void for void, dynamic and
  // numbers outside the enumeration. The element type is not kept.
  DataValue(const DataType& type);
  ~DataValue() { Release(); }

  const DataValue& operator=(const DataValue& other) {
    if (this == &other) return *this;
    // Take the new reference first: other may live inside the value that we
    // are about to let go of.
    DataValueRep* rep = other.rep_;
    if (other.IsHeld()) Share(rep);
    Release();
    rep_ = rep;
    return *this;
  }
  const DataValue& operator=(DataValue&& other) noexcept {
    if (this == &other) return *this;
    // Detach other first: it may live inside the value that we let go of.
    DataValueRep* rep = other.rep_;
    other.rep_ = nullptr;
    Release();
    rep_ = rep;
    return *this;
  }

  void SetBasicType(basic_type t);
  // Checks and converts the value in place against a declared type: 1 when it
  // conforms (ints become text for string), 0 otherwise.
  int Cast(const DataType* type);
  DataType GetDataType() const;
  basic_type GetBasicType() const {
    if (!rep_) return bt_void;
    if (IsInline()) return bt_int;
    return rep_->type;
  }
  int IsTrue() const {
    std::int64_t n = 0;
    return RetrieveValue(n) && n != 0;
  }

  int RetrieveValue(std::string& out) const;
  // Point at the value's own text, valid until the value changes or dies.
  int RetrieveValue(const char*& out) const;
  int RetrieveValue(std::string_view& out) const;
  int RetrieveValue(int& out) const;  // the low 32 bits, no range check
  int RetrieveValue(std::int64_t& out) const {
    if (IsInline()) {
      out = InlineInt();
      return 1;
    }
    return RetrieveHeldInt(out);
  }

  // Makes the first level private before the value is handed to another
  // thread or library.
  void Localize();

  // Arrays. Slots hold values or holes; indexes run from 0.
  int GetValueAt(int index, DataValue& out) const;
  int SetAt(int index, DataValue value);
  int Add(DataValue value);  // the new element's index
  // Makes room for count elements in an array, so that adding up to that
  // many allocates nothing; 0 when the room cannot be had or this is no array.
  int Reserve(int count);
  // Adds count texts as new elements, in order: 1, or 0 when this is no
  // array or the room cannot be had (the texts added until then stay). Short
  // texts added together share heap blocks, a few dozen a block.
  int AddTexts(const std::string_view* texts, int count);
  // A pointer to the element's own handle inside this array, for changing it
  // in place. It is valid until the container is next copied, changed through
  // another member, or freed; take any value to store into it before the
  // call, so that a container is never stored inside itself.
  int ElementAt(int index, DataValue** out);
  void RemoveAt(int index);

  // Maps, keyed by case-sensitive texts; a null key is the empty text.
  int GetValueAt(const char* key, DataValue& out) const;
  int SetAt(const char* key, DataValue value);
  void RemoveKey(const char* key);
  int ElementAt(const char* key, DataValue** out);
  POSITION GetStartPosition() const;
  void GetNextAssoc(POSITION& position, std::string& key, DataValue& value) const;

  // string and int 1, array its slot count, map its entry count, void 0.
  int GetSize() const;
  void RemoveAll();

  // Appends text to a string value in place (sharing nothing afterwards);
  // 0 and no change for any other value.
  int AppendText(const char* text, std::size_t length);

 private:
  explicit DataValue(DataValueRep* rep) : rep_(rep) {}
  bool IsInline() const { return (reinterpret_cast<std::uintptr_t>(rep_) & 1) != 0; }
  // A representation on the heap, not void and not an int in the handle.
  bool IsHeld() const { return rep_ && !IsInline(); }
  std::int64_t InlineInt() const { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(rep_)) >> 1; }
  int RetrieveHeldInt(std::int64_t& out) const;
  // The ints a handle holds itself: those that survive a shift by one.
  static constexpr bool FitsInline(std::int64_t value) { return value >= INT64_MIN / 2 && value <= INT64_MAX / 2; }
  static DataValueRep* InlineHandle(std::int64_t value) {
    const auto bits = (static_cast<std::uint64_t>(value) << 1) | 1u;
    return reinterpret_cast<DataValueRep*>(static_cast<std::uintptr_t>(bits));
  }
  // A representation for an int too wide for the handle.
  static DataValueRep* WideIntRep(std::int64_t value);
  // Out of line: the count of a representation changes atomically.
  static void Share(DataValueRep* rep);
  static void Drop(DataValueRep* rep);
  void Release() {
    if (IsHeld()) Drop(rep_);
    rep_ = nullptr;
  }
  void CopyBeforeChange();
  // Whether Cast to type would change nothing and answer 1.
  bool ConformsAsIs(const DataType& type) const;
  friend DataValueRep* TakeRep(DataValue& handle);

  // Null (void), an int in the handle (low bit set) or a representation.
  DataValueRep* rep_;
};

int operator==(const DataValue& a, const DataValue& b);
int operator!=(const DataValue& a, const DataValue& b);
