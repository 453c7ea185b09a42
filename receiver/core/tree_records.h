// Typed access to the records of a transmission-information tree: the
// receivers write a transmission's records through one writer, the chain and
// its steps read them. A record is answered only when it is long enough for
// its type: a step given a tree reads nothing past a record's stated length.
#pragma once

#include "component/transmission_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// One file as a receiver hands it to the chain: its record and what lies
// under its node. Each block is written only when it has bytes.
struct FileNodeRecords {
  ReceivedFileRecord record{};  // its texts are the receiver's, alive until it closes
  std::span<const std::uint8_t> steps;   // TI_StepList
  std::span<const std::uint8_t> codes;   // TI_Codes
  std::span<const std::uint8_t> bitmap;  // TI_PacketBitmap
  bool kept_data = false;                // TI_KeptData
};

// A transmission as a receiver hands it to the chain.
struct TransmissionRecords {
  TransmissionKeyRecord key{};
  TransmissionStatusRecord status{};    // written with the file count of `files`
  std::string_view publication_name;    // TI_PublicationName, when not empty
  std::vector<FileNodeRecords> files;   // children 0, 1, ... of TI_FileList
  std::span<const std::uint8_t> steps;  // the root's TI_StepList, when not empty
  std::span<const std::uint8_t> codes;  // the root's TI_Codes, when not empty
};

// Writes a transmission's records into a tree, after any the receiver set
// there first. The order is fixed, because a walk meets children newest
// first: key, status, name, the file list with each file's record followed
// by its steps, codes, bitmap and kept mark, then the root's steps and
// codes. A file record's empty virtual path is written as null.
void WriteTransmissionRecords(ITransmissionInfo* info, const TransmissionRecords& records);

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
