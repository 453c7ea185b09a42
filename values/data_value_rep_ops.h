// Operations on representations, shared by the members of DataValue.
#pragma once

#include "values/data_value_rep.h"

class DataValue;

// A new representation with count 1.
DataValueRep* NewRep(basic_type type, void* payload);
// The empty value of a type: "", 0, {}, []; void for anything else.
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
