// Typed access to the records of a transmission-information tree, for the
// chain and its steps. A record is answered only when it is long enough for
// its type: a step given a tree reads nothing past a record's stated length.
#pragma once

#include "component/transmission_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// The root's status record, or null when there is no whole one.
TransmissionStatusRecord* StatusRecordOf(ITransmissionInfo* info);
// A copy of the root's key record, or nothing when there is no whole one.
std::optional<TransmissionKeyRecord> KeyRecordOf(ITransmissionInfo* info);
// A file node's record, or null when its data is not a whole one.
ReceivedFileRecord* FileRecordOf(ITransmissionInfo* info, TINode file);
// Whether a file node is marked as kept from an earlier sending: its data is
// what the chain made of it then.
bool HoldsKeptData(ITransmissionInfo* info, TINode file);

// A text record of the root: its bytes up to the first NUL or the record's
// end; nothing when the record is missing.
std::optional<std::string> TextRecord(ITransmissionInfo* info, std::uint32_t id);
// Sets a text record of the parent (null: the root), its NUL included.
void SetTextRecord(ITransmissionInfo* info, TINode parent, std::uint32_t id, const std::string& text);
inline void SetTextRecord(ITransmissionInfo* info, std::uint32_t id, const std::string& text) {
  SetTextRecord(info, nullptr, id, text);
}

// The children of a node (null: the root) in the tree's order, newest first.
std::vector<TINode> ChildrenOf(ITransmissionInfo* info, TINode parent);

// A text field of a file record: empty for a null pointer.
inline std::string FieldText(const char* text) { return text ? text : ""; }

}  // namespace tovra
