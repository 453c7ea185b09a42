// Operations on representations, shared by the members of DataValue.
#pragma once

#include <cstdint>
#include <string>

#include "values/data_value_rep.h"

class DataValue;

// A new representation with count 1 (not for texts: NewTextRep).
DataValueRep* NewRep(basic_type type, void* payload);
// A text's representation: the representation and its std::string payload
// share one block.
DataValueRep* NewTextRep(std::string&& text);
// An int too wide for the handle, and the int such a representation holds.
DataValueRep* NewIntRep(std::int64_t value);
std::int64_t IntOfRep(const DataValueRep* rep);
// The empty text, array or map; null (void or 0, which live in the handle)
// for anything else.
DataValueRep* NewEmptyRep(basic_type type);
// A one-level copy: container elements share their representations.
DataValueRep* CloneRep(const DataValueRep* rep);
void AddRef(DataValueRep* rep);
// Drops one reference and frees the representation and its payload at zero,
// with every element that dies with it, on a work list rather than the stack.
void DropRef(DataValueRep* rep);
// Takes the representation out of a handle, which is left empty (null).
DataValueRep* TakeRep(DataValue& handle);
bool IsShared(const DataValueRep* rep);
