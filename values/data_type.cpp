/*
 * Keeps a declared type as a chain in which each type owns its element type. Copying, deleting and
 * naming recurse along that chain until a null element ends it, so no two types share a link.
 */
#include "values/data_type.h"

namespace {

DataType* CopyChain(const DataType* type) { return type ? new DataType(*type) : nullptr; }

}  // namespace

DataType::DataType() : type_(bt_void), element_(nullptr) {}

DataType::DataType(const DataType& other)
    : type_(other.type_), element_(CopyChain(other.element_)) {}

DataType& DataType::operator=(const DataType& other) {
  if (this == &other) return *this;
  // Copy before freeing: the source may be part of our own chain.
  DataType* element = CopyChain(other.element_);
  basic_type type = other.type_;
  delete element_;
  element_ = element;
  type_ = type;
  return *this;
}

DataType::~DataType() { delete element_; }

std::string DataType::TypeName() const {
  std::string name;
  switch (type_) {
    case bt_void: name = "void"; break;
    case bt_string: name = "string"; break;
    case bt_int: name = "int"; break;
    case bt_dynamic: name = "dynamic"; break;
    case bt_array: name = "array"; break;
    case bt_map: name = "map"; break;
    default: return "Unknown type";
  }
  if (element_) name += " of " + element_->TypeName();
  return name;
}

int DataType::SetType(basic_type t, const DataType* subType) {
  if (t < bt_void || t > bt_map) return 0;
  if (subType && t != bt_array && t != bt_map) return 0;
  // Copied before the old chain is freed, since subType may come from this object's own SubType().
  // On a map of array of string, SetType(bt_array, SubType()) gives array of array of string.
  DataType* element = CopyChain(subType);
  delete element_;
  element_ = element;
  type_ = t;
  return 1;
}
