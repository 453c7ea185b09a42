// A script value: a one-pointer handle to a shared, reference-counted
// representation. Copying shares; every changing member first gives the
// handle a private representation when the current one is shared.
//
// One handle object is used by one thread at a time; handles that share a
// representation may live on different threads.
#pragma once

#include <cstdint>
#include <string>

#include "values/data_type.h"
#include "values/basic_type.h"

struct DataValueRep;

// An opaque place in a map walk (GetStartPosition / GetNextAssoc); null ends it.
struct DataValuePosition;
using POSITION = DataValuePosition*;

class DataValue {
 public:
  DataValue();  // void
  DataValue(const DataValue& other);
  DataValue(int value);
  DataValue(std::int64_t value);
  DataValue(const std::string& text);
  DataValue(const char* text);  // a null pointer is the empty text
  // The empty value of a type ("", 0, {}, []); void for void, dynamic and
  // numbers outside the enumeration. The element type is not kept.
  DataValue(const DataType& type);
  ~DataValue();

  const DataValue& operator=(const DataValue& other);

  void SetBasicType(basic_type t);
  // Checks and converts the value in place against a declared type: 1 when it
  // conforms (ints become text for string), 0 otherwise.
  int Cast(const DataType* type);
  DataType GetDataType() const;
  basic_type GetBasicType() const;
  int IsTrue() const;

  int RetrieveValue(std::string& out) const;
  // Points at the value's own text, valid until the value changes or dies.
  int RetrieveValue(const char*& out) const;
  int RetrieveValue(int& out) const;  // the low 32 bits, no range check
  int RetrieveValue(std::int64_t& out) const;

  // Makes the first level private before the value is handed to another
  // thread or library.
  void Localize();

  // Arrays. Slots hold values or holes; indexes run from 0.
  int GetValueAt(int index, DataValue& out) const;
  int SetAt(int index, DataValue value);
  int Add(DataValue value);  // the new element's index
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

 private:
  explicit DataValue(DataValueRep* rep) : rep_(rep) {}
  void Release();
  void CopyBeforeChange();
  friend DataValueRep* TakeRep(DataValue& handle);

  DataValueRep* rep_;
};

int operator==(const DataValue& a, const DataValue& b);
int operator!=(const DataValue& a, const DataValue& b);
