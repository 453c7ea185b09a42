// Operations on representations, shared by the members of DataValue.
#pragma once

#include "values/data_value_rep.h"

// A new representation with count 1.
DataValueRep* NewRep(basic_type type, void* payload);
// The empty value of a type: "", 0, {}, []; void for anything else.
DataValueRep* NewEmptyRep(basic_type type);
// A one-level copy: container elements share their representations.
DataValueRep* CloneRep(const DataValueRep* rep);
void AddRef(DataValueRep* rep);
// Drops one reference and frees the representation and its payload at zero.
void DropRef(DataValueRep* rep);
bool IsShared(const DataValueRep* rep);
