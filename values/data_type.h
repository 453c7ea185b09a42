// A declared script type: a basic type and, for arrays and maps, an optional
// element type (null accepts elements of any type).
#pragma once

#include <string>

#include "values/basic_type.h"

class DataType {
 public:
  DataType();
  DataType(const DataType& other);
  DataType& operator=(const DataType& other);
  ~DataType();

  basic_type GetBasicType() const { return type_; }
  const DataType* SubType() const { return element_; }

  // "void", "string", ..., "array of map of string"; "Unknown type" for a
  // number outside the enumeration.
  std::string TypeName() const;

  // Answers 0 and changes nothing for a number outside 0..5 or for an element
  // type given to a type that has no elements; otherwise stores t and a deep
  // copy of the element type (arrays and maps only) and answers 1.
  int SetType(basic_type t, const DataType* subType = nullptr);

 private:
  basic_type type_;
  DataType* element_;  // owned
};
