/*
 * Turns the records of a transmission-information tree into a linked list of typed variables for
 * scripts. BuildReceiveVariables reads the tree and appends through ListTail, while ReadCodes and
 * UserString decode the variable-length records and the two map builders copy the fixed ones field
 * by field. An optional value that is missing or malformed leaves its variable out, but a missing
 * key or status record ends the build with -1. The nodes come from new and belong to the caller,
 * who gives them back through FreeReceiveVariables.
 */
#include "receiver/steps/receive_variables.h"

#include "receiver/core/code_list.h"
#include "receiver/core/file_time.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tree_records.h"

#include <cstring>
#include <optional>

namespace tovra {
namespace {

// Appends nodes at the end of a list.
class ListTail {
 public:
  // at_ holds the address of the pointer to fill next, not of a node. For an empty list that is
  // the caller's own head pointer, so the first Add sets the head with no special case; for a list
  // of two nodes it is the second node's next.
  explicit ListTail(ScriptVariable** list) : at_(list) {
    while (*at_) at_ = &(*at_)->next;
  }
  void Add(const char* name, basic_type type, DataValue value) {
    // The null next keeps the list terminated after each Add, so it can be freed wherever the
    // build stops.
    auto* node = new ScriptVariable{name, DataType(), std::move(value), nullptr};
    node->type.SetType(type);
    *at_ = node;
    at_ = &node->next;
  }

 private:
  ScriptVariable** at_;
};

// The unsigned parameter widens a 32-bit field without its sign: 0xFFFFFFFF becomes 4294967295
// here, while the same bits passed to Signed as an int32 become -1.
DataValue Int(std::uint64_t value) { return DataValue(static_cast<std::int64_t>(value)); }
DataValue Signed(std::int32_t value) { return DataValue(static_cast<std::int64_t>(value)); }

DataValue NewOf(basic_type t) {
  DataType type;
  type.SetType(t);
  return DataValue(type);
}

// Optional fields keep an absent code apart from a code of 0: a user code of 0 still yields
// $UserCode, an absent one yields no variable.
struct Codes {
  std::optional<std::uint32_t> filter, user, system;
};

Codes ReadCodes(ITransmissionInfo* info) {
  Codes codes;
  std::int32_t length = 0;
  void* data = nullptr;
  // The length is signed, so zero and negative values are refused before the cast to size_t, where
  // -1 would become a huge size.
  if (info->GetRecord(nullptr, TI_Codes, &length, &data, nullptr) != 0 || !data || length <= 0) return codes;
  CodeListReader reader(data, static_cast<std::size_t>(length));
  CodeItem item;
  // The loop does not stop at a match, so when a tag occurs twice the later item wins.
  while (reader.Next(item)) {
    if (item.tag == CL_Filter) codes.filter = item.Number();
    if (item.tag == CL_UserCode) codes.user = item.Number();
    if (item.tag == CL_SystemCode) codes.system = item.Number();
  }
  return codes;
}

// The user string: entry UD_UserString of TI_UserData without its last
// byte, which must be its NUL.
std::optional<std::string> UserString(ITransmissionInfo* info) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(nullptr, TI_UserData, &length, &data, nullptr) != 0 || !data || length <= 0) return std::nullopt;
  std::vector<TaggedEntry> entries;
  if (!ReadTaggedList(data, static_cast<std::size_t>(length), entries)) return std::nullopt;
  // The first non-empty entry with the right id decides: if it lacks its final NUL the answer is
  // none, even when a later entry would do. The bytes 'a', 'b', 0 give "ab"; with an earlier NUL
  // inside, as in 'a', 0, 'b', 0, the text ends there and gives "a".
  for (const TaggedEntry& e : entries) {
    if (e.id != UD_UserString || e.data.empty()) continue;
    if (e.data.back() != 0) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(e.data.data());
    return std::string(text, strnlen(text, e.data.size() - 1));
  }
  return std::nullopt;
}

DataValue TransmissionInfoMap(const TransmissionKeyRecord& key, const TransmissionStatusRecord& s,
                              const std::string& publication) {
  DataValue map = NewOf(bt_map);
  map.SetAt("TransmissionID", Int(key.transmission_id));
  map.SetAt("SourceFileCount", Int(s.file_count));
  map.SetAt("CyclePacketCount", Int(s.cycle_packets));
  map.SetAt("TransmissionPacketCount", Int(s.packets));
  map.SetAt("PublicationName", DataValue(publication));
  map.SetAt("CreationTime", Int(s.creation));
  map.SetAt("TxStart", Int(FileTimeOfSeconds(s.transmission_start)));
  map.SetAt("RxStart", Int(s.reception_start));
  map.SetAt("RxStop", Int(s.reception_stop));
  map.SetAt("Status", Signed(s.status));
  // Despite its key, this is the number of bytes in one packet, not the size of the transmission.
  map.SetAt("DataSize", Int(s.bytes_per_packet));
  map.SetAt("ReceivedPacketCount", Int(s.received));
  map.SetAt("MissingPacketCount", Int(s.missing));
  map.SetAt("LostPacketCount", Int(s.lost));
  return map;
}

DataValue FileInfoMap(const ReceivedFileRecord& r) {
  DataValue map = NewOf(bt_map);
  map.SetAt("Status", Signed(r.status));
  map.SetAt("Flag", Int(r.flags));
  map.SetAt("LocalFilePath", DataValue(FieldText(r.local_path)));
  map.SetAt("VirtualFilePath", DataValue(FieldText(r.virtual_path)));
  map.SetAt("RecvTempFilePath", DataValue(FieldText(r.temp_data_path)));
  map.SetAt("Attribute", Int(r.attributes));
  map.SetAt("ModificationTime", Int(FileTimeOfSeconds(r.modification_time)));
  map.SetAt("Size", Int(r.size));
  map.SetAt("TransmissionSize", Int(r.transmission_size));
  map.SetAt("RxStartTime", Int(r.reception_start));
  map.SetAt("RxStopTime", Int(r.reception_stop));
  map.SetAt("FilePacketCount", Int(r.packets));
  map.SetAt("ReceivedPacketCount", Int(r.received));
  map.SetAt("MissingPacketCount", Int(r.missing));
  map.SetAt("LostPacketCount", Int(r.lost));
  return map;
}

}  // namespace

int BuildReceiveVariables(ITransmissionInfo* info, ScriptVariable** list) {
  if (!info || !list) return -1;
  ListTail tail(list);
  tail.Add("$MainFilePath", bt_string, DataValue(TextRecord(info, TI_MainFilePath).value_or("")));
  if (std::optional<std::string> autoscript = TextRecord(info, TI_AutoScriptPath)) {
    tail.Add("$AutoScript", bt_string, DataValue(*autoscript));
  }
  const Codes codes = ReadCodes(info);
  if (codes.filter && *codes.filter != 0) tail.Add("$Filter", bt_int, Int(*codes.filter));
  if (codes.user) tail.Add("$UserCode", bt_int, Int(*codes.user));
  if (codes.system) tail.Add("$SystemCode", bt_int, Int(*codes.system));
  if (std::optional<std::string> user = UserString(info)) tail.Add("$UserString", bt_string, DataValue(*user));

  const std::optional<TransmissionKeyRecord> key = KeyRecordOf(info);
  const TransmissionStatusRecord* status = StatusRecordOf(info);
  if (!key || !status) return -1;
  tail.Add("$TransmissionInfo", bt_map,
           TransmissionInfoMap(*key, *status, TextRecord(info, TI_PublicationName).value_or("")));

  std::int32_t length = 0;
  void* data = nullptr;
  DataValue paths = NewOf(bt_array);
  TINode extracted = nullptr;
  if (info->FindRecord(nullptr, TI_ExtractedFiles, &extracted) == 0) {
    for (TINode child : ChildrenOf(info, extracted)) {
      // A child without data is skipped and leaves no gap, because Add appends; an index in
      // $FilePaths is therefore not a file id.
      if (info->GetNode(child, nullptr, &length, &data) != 0 || !data || length <= 0) continue;
      const auto* text = static_cast<const char*>(data);
      paths.Add(DataValue(std::string(text, strnlen(text, static_cast<std::size_t>(length)))));
    }
  }
  tail.Add("$FilePaths", bt_array, std::move(paths));

  DataValue files = NewOf(bt_array);
  TINode file_list = nullptr;
  if (info->FindRecord(nullptr, TI_FileList, &file_list) == 0) {
    for (TINode child : ChildrenOf(info, file_list)) {
      std::uint32_t id = 0;
      const ReceivedFileRecord* record = FileRecordOf(info, child);
      // Ids past the file count name no file of the transmission.
      if (!record || info->GetNode(child, &id, nullptr, nullptr) != 0 || id >= status->file_count) continue;
      // The index is the file's own id, whatever the order of the children. With a file count of 3
      // and usable records for ids 2 and 0, positions 2 and 0 are written and position 1 is not; a
      // record with id 3 was skipped above.
      files.SetAt(static_cast<int>(id), FileInfoMap(*record));
    }
  }
  tail.Add("$RecvFileInfo", bt_array, std::move(files));
  return 0;
}

void FreeReceiveVariables(ScriptVariable* list) {
  while (list) {
    // The link is read before the delete, since the node is gone afterwards.
    ScriptVariable* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace tovra
