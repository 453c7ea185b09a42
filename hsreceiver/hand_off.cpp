// The end of a high-speed transmission: its one file described in a
// TransmissionInfo tree, the chain run on it, and the resume file kept for
// an incomplete transmission.
#include "hsreceiver/high_speed_receiver.h"

#include "component/post_processor.h"
#include "component/repository.h"
#include "component/transmission_info.h"
#include "hsreceiver/ack_parameters.h"
#include "platform/little_endian.h"
#include "receiver/core/post_processing_chain.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tree_records.h"
#include "script/builtins/script_time.h"

#include <cstring>

namespace tovra {

int HighSpeedReceiver::PostProcess() {
  if (local_path_.empty() || post_processed_) return RefusePostProcess();
  // The steps read and move the data: it is all on disk and let go first.
  CloseDataFile();
  if (reception_stop_ == 0) reception_stop_ = static_cast<std::uint64_t>(CurrentFileTime());
  if (status_ == RS_None || status_ == RS_Incomplete) {
    status_ = bitmap_.CountSet() == header_.data_packets ? RS_Complete : RS_Incomplete;
  }
  Log("Velarin <%d> Post Processing start as <%d>", static_cast<int>(id_), static_cast<int>(status_));
  void* out = nullptr;
  if (Repository::CreateInstance(kTransmissionInfoClass, nullptr, ITransmissionInfo::IID, &out) != REP_OK || !out) {
    return Refused("Velarin <%d> Post Processing refused: no transmission information could be made",
                   static_cast<int>(id_));
  }
  auto* info = static_cast<ITransmissionInfo*>(out);
  BuildTree(info);
  RunPostProcessors(info);
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(nullptr, TI_TransmissionStatus, &length, &data, nullptr) == 0 && data &&
      length >= static_cast<std::int32_t>(sizeof(std::int32_t))) {
    std::memcpy(&status_, data, sizeof status_);
  }
  if (status_ == RS_None || status_ == RS_Incomplete) KeepWhatTheChainMade(info);
  post_processed_ = true;
  int saved = 0;
  if (status_ == RS_None || status_ == RS_Incomplete) {
    Log("Velarin <%d> Incomplete transmission save ZTI file", static_cast<int>(id_));
    saved = SaveResumeFile();
  }
  if (status_ > RS_Incomplete || saved != 0) DeleteResumeFile();
  CloseResumeFile();
  info->Release();
  return RCV_OK;
}

void HighSpeedReceiver::KeepWhatTheChainMade(ITransmissionInfo* info) {
  // The file's own status, not only the transmission's: one the chain left
  // complete or repaired (its delivery failed) is kept as it stands.
  kept_status_ = 0;
  TINode list = nullptr;
  TINode node = nullptr;
  if (info->FindRecord(nullptr, TI_FileList, &list) != 0 || info->FindRecord(list, 0, &node) != 0) return;
  // The packets the chain left counted as received: a step that found the
  // data gone, or made it into something else, cleared them, and they must
  // come again rather than stand as received in the resume file.
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(node, TI_PacketBitmap, &length, &data, nullptr) == 0 && data &&
      length == static_cast<std::int32_t>(bitmap_.Size())) {
    bitmap_.Assign(static_cast<const std::uint8_t*>(data));
  }
  const ReceivedFileRecord* r = FileRecordOf(info, node);
  if (!r || (r->status != RS_Complete && r->status != RS_Repaired)) return;
  kept_status_ = r->status;
  bitmap_.SetAll();
}

void HighSpeedReceiver::BuildTree(ITransmissionInfo* info) {
  TransmissionRecords records;
  records.key = {id_, 0, 0, station_id_};

  const auto missing = static_cast<std::uint64_t>(static_cast<std::int64_t>(header_.data_packets) - bitmap_.CountSet());
  TransmissionStatusRecord& status = records.status;
  status.status = status_;
  status.bytes_per_packet = header_.payload_size;
  status.transmission_start = header_.start;
  status.creation = creation_;
  status.reception_start = reception_start_;
  status.reception_stop = reception_stop_;
  status.packets = header_.packet_total;
  status.cycle_packets = header_.pass_packets;
  status.received = arrived_;
  status.missing = missing;
  status.lost = missing;

  FileNodeRecords& file = records.files.emplace_back();
  ReceivedFileRecord& r = file.record;
  r.status = status_;
  r.virtual_path = virtual_path_.c_str();
  r.local_path = local_path_.c_str();
  r.local_folder = local_folder_.c_str();
  r.temp_data_path = temp_path_.c_str();
  r.flags = header_.flags;
  r.attributes = 0;
  r.modification_time = header_.modification_time;
  r.size = file_size_;
  r.transmission_size = transmission_size_;
  r.packets = header_.pass_packets;
  r.received = arrived_;
  r.missing = missing;
  r.lost = missing;
  r.reception_start = reception_start_;
  r.reception_stop = reception_stop_;
  std::vector<std::uint8_t> file_steps;
  if (header_.fec_code != 0) {
    std::uint8_t code[4];
    StoreU32(code, header_.fec_code);
    TaggedListWriter steps;
    steps.Add(PPID_FecRepair, code);
    file_steps = steps.Bytes();
  }
  file.steps = file_steps;
  file.bitmap = {bitmap_.Data(), bitmap_.Size()};
  file.kept_data = kept_status_ != 0;

  const std::vector<std::uint8_t> ack = hs::AcknowledgementParameters(header_.flags);
  std::vector<std::uint8_t> root_steps;
  if (!ack.empty()) {
    TaggedListWriter steps;
    steps.Add(PPID_Acknowledge, ack);
    root_steps = steps.Bytes();
  }
  records.steps = root_steps;
  if (extra_complete_) records.codes = extra_;
  WriteTransmissionRecords(info, records);
}

int HighSpeedReceiver::Close() {
  Log("Velarin <%d> CLOSE()", static_cast<int>(id_));
  CloseDataFile();
  // What was received stays known, so that a retransmission completes it
  // instead of finding an empty resume file.
  if (!post_processed_) SaveResumeFile();
  CloseResumeFile();
  return RCV_OK;
}

}  // namespace tovra
