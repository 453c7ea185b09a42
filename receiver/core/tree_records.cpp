/*
 * Turns a transmission's records into nodes of the information tree and reads them back with their
 * lengths checked. The writer puts the records of the transmission under the root and gives each
 * file a node under the file list, with its blocks and kept mark below that node. The readers
 * start either from the root, named by a null parent, or from a file node that ChildrenOf or a
 * lookup gave. A missing or unfit record is answered with null, nothing or false, so a caller
 * tests the answer before it uses it.
 */
#include "receiver/core/tree_records.h"

#include <cstring>

namespace tovra {
namespace {

// An empty block leaves no record behind, so a reader finds it missing and not present with length
// 0.
void SetBlock(ITransmissionInfo* info, TINode parent, std::uint32_t id, std::span<const std::uint8_t> block) {
  if (!block.empty()) info->SetRecord(parent, id, static_cast<std::int32_t>(block.size()), block.data(), nullptr);
}

}  // namespace

void WriteTransmissionRecords(ITransmissionInfo* info, const TransmissionRecords& records) {
  info->SetRecord(nullptr, TI_TransmissionKey, sizeof records.key, &records.key, nullptr);
  // The chain walks the file list by the status record's count.
  TransmissionStatusRecord status = records.status;
  // The count is taken from the files really written, in a copy, so a stale count in the caller's
  // status has no effect.
  status.file_count = static_cast<std::uint32_t>(records.files.size());
  info->SetRecord(nullptr, TI_TransmissionStatus, sizeof status, &status, nullptr);
  if (!records.publication_name.empty()) {
    SetTextRecord(info, TI_PublicationName, std::string(records.publication_name));
  }

  // The list node carries no data of its own; it is made for the handle that comes back in
  // file_list, the parent of the file nodes.
  TINode file_list = nullptr;
  info->SetRecord(nullptr, TI_FileList, 0, nullptr, &file_list);
  std::uint32_t index = 0;
  for (const FileNodeRecords& f : records.files) {
    ReceivedFileRecord r = f.record;
    // The record holds pointers to its texts, and only this copy's pointer is changed; the
    // caller's record stays as it was.
    if (r.virtual_path && !*r.virtual_path) r.virtual_path = nullptr;
    TINode node = nullptr;
    // A file's id is its position in records.files, so whoever reads a file's outcome back must
    // count through the same files in the same order.
    info->SetRecord(file_list, index++, sizeof r, &r, &node);
    SetBlock(info, node, TI_StepList, f.steps);
    SetBlock(info, node, TI_Codes, f.codes);
    SetBlock(info, node, TI_PacketBitmap, f.bitmap);
    // The mark has no data: that the record exists is the whole message, and HoldsKeptData asks
    // for nothing more.
    if (f.kept_data) info->SetRecord(node, TI_KeptData, 0, nullptr, nullptr);
  }
  SetBlock(info, nullptr, TI_StepList, records.steps);
  SetBlock(info, nullptr, TI_Codes, records.codes);
}

TransmissionStatusRecord* StatusRecordOf(ITransmissionInfo* info) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (!info || info->GetRecord(nullptr, TI_TransmissionStatus, &length, &data, nullptr) != 0 || !data ||
      length < static_cast<std::int32_t>(sizeof(TransmissionStatusRecord))) {
    return nullptr;
  }
  return static_cast<TransmissionStatusRecord*>(data);
}

std::optional<TransmissionKeyRecord> KeyRecordOf(ITransmissionInfo* info) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (!info || info->GetRecord(nullptr, TI_TransmissionKey, &length, &data, nullptr) != 0 || !data ||
      length < static_cast<std::int32_t>(sizeof(TransmissionKeyRecord))) {
    return std::nullopt;
  }
  TransmissionKeyRecord key;
  // The bytes are copied out, so the answer does not depend on how long the record lives or how
  // its data is aligned.
  std::memcpy(&key, data, sizeof key);
  return key;
}

ReceivedFileRecord* FileRecordOf(ITransmissionInfo* info, TINode file) {
  std::int32_t length = 0;
  void* data = nullptr;
  // The length must match exactly here, while the status and key records may be longer. A null
  // file is turned away first, because a null node stands for the root elsewhere in the tree's
  // interface.
  if (!info || !file || info->GetNode(file, nullptr, &length, &data) != 0 || !data ||
      length != static_cast<std::int32_t>(sizeof(ReceivedFileRecord))) {
    return nullptr;
  }
  return static_cast<ReceivedFileRecord*>(data);
}

bool HoldsKeptData(ITransmissionInfo* info, TINode file) {
  TINode kept = nullptr;
  return info && file && info->FindRecord(file, TI_KeptData, &kept) == 0;
}

std::optional<std::string> TextRecord(ITransmissionInfo* info, std::uint32_t id) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (!info || info->GetRecord(nullptr, id, &length, &data, nullptr) != 0) return std::nullopt;
  // A record that is there but has no bytes gives an empty text, which a caller can tell from the
  // missing record above.
  if (!data || length <= 0) return std::string();
  const char* text = static_cast<const char*>(data);
  const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(length));
  // Five bytes holding "ab", a NUL and "cd" give "ab"; five bytes without a NUL give all five.
  return std::string(text, nul ? static_cast<const char*>(nul) - text : length);
}

void SetTextRecord(ITransmissionInfo* info, TINode parent, std::uint32_t id, const std::string& text) {
  // "abc" is written as 4 bytes, and an empty text still makes a record of 1 byte.
  info->SetRecord(parent, id, static_cast<std::int32_t>(text.size() + 1), text.c_str(), nullptr);
}

std::vector<TINode> ChildrenOf(ITransmissionInfo* info, TINode parent) {
  std::vector<TINode> out;
  // The variable goes in as the parent and comes out as its first child, then steps from sibling
  // to sibling until a call fails or gives null. info must not be null here.
  TINode node = parent;
  for (int r = info->FirstChild(&node, nullptr, nullptr, nullptr); r == 0 && node;
       r = info->NextSibling(&node, nullptr, nullptr, nullptr)) {
    out.push_back(node);
  }
  return out;
}

}  // namespace tovra
