#include "receiver/core/post_processing_chain.h"

#include "component/repository.h"
#include "plugin/class_id_list.h"
#include "platform/little_endian.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tree_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tovra {
namespace {

bool Claimed(ITransmissionInfo* info) {
  TINode node = nullptr;
  return info->FindRecord(nullptr, TI_Claimed, &node) == 0;
}

// Creates the step of that class and runs it once.
void RunStep(const zqID& clsid, ITransmissionInfo* info, TINode file, const void* data, std::int32_t length) {
  IPostProcessor* step = nullptr;
  if (Repository::CreateInstance(clsid, nullptr, IPostProcessor::IID, reinterpret_cast<void**>(&step)) != REP_OK ||
      !step) {
    return;
  }
  step->Process(info, file, data, length);
  step->Release();
}

// Looked up afresh each time: a step may have replaced the record.
void WriteTransmissionStatus(ITransmissionInfo* info, TINode file_list) {
  const std::int32_t status = MinFileStatus(info, file_list);
  if (TransmissionStatusRecord* record = StatusRecordOf(info)) {
    std::memcpy(&record->status, &status, sizeof status);
  }
}

// Runs the step list stored under node (null: the root), when it has one.
int RunListOf(ITransmissionInfo* info, TINode node, TINode file, const ChainLists& lists) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(node, TI_StepList, &length, &data, nullptr) != 0) return 0;
  return RunStepList(data, length, info, file, lists);
}

}  // namespace

ChainLists ModuleChainLists() { return {RSPPCID, RSLPPCID}; }

int RunPostProcessors(ITransmissionInfo* info) { return RunPostProcessors(info, ModuleChainLists()); }

int RunPostProcessors(ITransmissionInfo* info, const ChainLists& lists) {
  if (!info) return -1;
  // A step is created for each file whose list names it: its module is
  // looked up once a run, not once a file.
  const Repository::LookupScope lookups;
  TransmissionStatusRecord* status = StatusRecordOf(info);
  TINode file_list = nullptr;
  if (!status || info->FindRecord(nullptr, TI_FileList, &file_list) != 0) return -1;
  std::uint32_t file_count = 0;
  std::memcpy(&file_count, &status->file_count, sizeof file_count);

  // Files 0 .. count - 1 in id order, found among the children that exist,
  // so that a large stated count costs nothing.
  std::vector<std::uint32_t> ids;
  TINode child = file_list;
  std::uint32_t id = 0;
  for (int r = info->FirstChild(&child, &id, nullptr, nullptr); r == 0 && child;
       r = info->NextSibling(&child, &id, nullptr, nullptr)) {
    if (id < file_count) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (std::uint32_t file_id : ids) {
    TINode file = nullptr;
    if (info->FindRecord(file_list, file_id, &file) != 0) continue;  // a step removed it
    if (int r = RunListOf(info, file, file, lists); r != 0) return r;
  }
  WriteTransmissionStatus(info, file_list);

  TINode probe = nullptr;
  if (info->FindRecord(nullptr, TI_StepList, &probe) == 0) {
    if (int r = RunListOf(info, nullptr, nullptr, lists); r != 0) return r;
    WriteTransmissionStatus(info, file_list);
  }

  for (int position = 0; !Claimed(info); ++position) {
    zqID clsid{};
    if (lists.closing.Lookup(position, &clsid) != 0 || clsid == zqID{}) break;
    RunStep(clsid, info, nullptr, nullptr, 0);
  }
  return 0;
}

int RunStepList(const void* list, std::int32_t length, ITransmissionInfo* info, TINode file) {
  return RunStepList(list, length, info, file, ModuleChainLists());
}

int RunStepList(const void* list, std::int32_t length, ITransmissionInfo* info, TINode file,
                const ChainLists& lists) {
  if (!list || length == 0) return 0;
  if (length < 4 || !info) return -1;
  // The list lives in the tree, which the steps may change: walk a copy.
  const auto* bytes = static_cast<const std::uint8_t*>(list);
  const std::vector<std::uint8_t> copy(bytes, bytes + length);
  if (LoadU32(copy.data()) == 0) return 0;
  std::vector<TaggedEntry> entries;
  if (!ReadTaggedList(copy.data(), copy.size(), entries) || TaggedListHeaderSize(entries.size()) >= copy.size()) {
    return -1;  // not whole, or without data: a list must carry some
  }
  for (const TaggedEntry& e : entries) {
    if (Claimed(info)) break;
    zqID clsid{};
    if (lists.steps.Lookup(e.id, &clsid) != 0) continue;
    RunStep(clsid, info, file, e.data.data(), static_cast<std::int32_t>(e.data.size()));
  }
  return 0;
}

ReceptionStatus MinFileStatus(ITransmissionInfo* info, TINode file_list) {
  std::int32_t lowest = 0x0FFFFFFF;
  TINode child = file_list;
  std::int32_t length = 0;
  void* data = nullptr;
  if (info && file_list) {
    for (int r = info->FirstChild(&child, nullptr, &length, &data); r == 0 && child;
         r = info->NextSibling(&child, nullptr, &length, &data)) {
      std::int32_t status = RS_None;
      if (data && length >= static_cast<std::int32_t>(sizeof status)) std::memcpy(&status, data, sizeof status);
      lowest = std::min(lowest, status);
    }
  }
  if (lowest <= 0) return RS_None;
  if (lowest > RS_KeptNewer) return RS_Complete;
  return static_cast<ReceptionStatus>(lowest);
}

}  // namespace tovra
