// Operations on representations, shared by the members of DataValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "values/data_value_rep.h"

class DataValue;

// A new representation with count 1 (not for texts: NewTextRep).
DataValueRep* NewRep(basic_type type, void* payload);
// A text's representation: the representation, its TextPayload and its
// characters share one block of exactly the text's size.
DataValueRep* NewTextRep(std::string_view text);
// The same for the two texts one after the other.
DataValueRep* NewTextRep(std::string_view first, std::string_view second);
// A representation for each of count texts, into out: the short ones share
// one block, the others have their own. All or none are made.
void NewTextReps(const std::string_view* texts, int count, DataValueRep** out);
TextPayload* TextOf(const DataValueRep* rep);
// Makes room in a text held once for at least `room` characters, moving its
// block when it must grow: the representation to use from now on.
DataValueRep* GrowText(DataValueRep* rep, std::size_t room);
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
