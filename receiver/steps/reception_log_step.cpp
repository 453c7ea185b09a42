/*
 * Turns one finished transmission into rows for an outside recorder. Process copies the key and
 * status out of the tree, fills in missing texts and times, and then writes the rows that the
 * status calls for: the transmission row first, then the announcement and one row per extracted
 * file if the transmission arrived whole. The recorder is held from construction to destruction,
 * and a missing one is asked for again on each run. Results of single rows are not looked at; only
 * the end of a batch decides whether the rows are written twice.
 */
#include "receiver/steps/post_processing_steps.h"
#include "receiver/core/file_time.h"
#include "receiver/core/tree_records.h"

#include <cstring>
#include <ctime>

namespace tovra {
namespace {

// Zero stands for a time that was not recorded and becomes the current time.
std::uint32_t OrNow(std::uint32_t seconds) {
  return seconds ? seconds : static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

ReceptionLogStep::ReceptionLogStep() : recorder_(CreateOutsideComponent<IReceptionRecorder>(CLSID_ReceptionLog)) {}

ReceptionLogStep::~ReceptionLogStep() {
  if (recorder_) recorder_->Release();
}

int ReceptionLogStep::Process(ITransmissionInfo* info, TINode, const void*, std::int32_t) {
  // A recorder that could not be created at construction may be available by now, so one step
  // object can recover between runs.
  if (!recorder_) recorder_ = CreateOutsideComponent<IReceptionRecorder>(CLSID_ReceptionLog);
  if (!recorder_ || !info) return PP_E_FAIL;
  const std::optional<TransmissionKeyRecord> key_record = KeyRecordOf(info);
  if (!key_record) return PP_E_FAIL;
  const TransmissionKeyRecord key = *key_record;
  const TransmissionStatusRecord* record = StatusRecordOf(info);
  if (!record) return PP_E_FAIL;
  const TransmissionStatusRecord status = *record;

  const std::string name = TextRecord(info, TI_PublicationName).value_or("");
  const std::string main = TextRecord(info, TI_MainFilePath).value_or("");
  // The transmission start is already in seconds, while the two reception times are file times and
  // need converting first.
  const std::uint32_t tx_start = OrNow(status.transmission_start);
  const std::uint32_t rx_start = OrNow(LocalSeconds(status.reception_start));
  const std::uint32_t rx_stop = OrNow(LocalSeconds(status.reception_stop));

  const auto write_rows = [&] {
    switch (status.status) {
      case RS_Incomplete:
        recorder_->RecordTransmission(key.transmission_id, RS_Incomplete, name.c_str(), main.c_str(), tx_start,
                                      rx_start, rx_stop);
        break;
      case RS_Complete:
      case RS_Repaired: {
        recorder_->RecordTransmission(key.transmission_id, status.status, name.c_str(), main.c_str(), tx_start,
                                      rx_start, rx_stop);
        std::int32_t length = 0;
        void* data = nullptr;
        if (info->GetRecord(nullptr, TI_AnnouncementGuid, &length, &data, nullptr) == 0 && data &&
            length >= static_cast<std::int32_t>(sizeof(zqID))) {
          recorder_->RecordAnnouncement(data, status.status);
        }
        TINode extracted = nullptr;
        // This break leaves the switch: without an extracted-files node the transmission and
        // announcement rows stand alone.
        if (info->FindRecord(nullptr, TI_ExtractedFiles, &extracted) != 0) break;
        for (TINode child : ChildrenOf(info, extracted)) {
          if (info->GetNode(child, nullptr, &length, &data) != 0 || !data || length <= 0) continue;
          // The stored text may lack its NUL, so the scan stops at the record's length.
          const std::string path(static_cast<const char*>(data),
                                 strnlen(static_cast<const char*>(data), static_cast<std::size_t>(length)));
          if (path.empty()) continue;
          recorder_->RecordFile(key.transmission_id, status.status, path.c_str(), 0, rx_start, rx_stop);
        }
        break;
      }
      default:  // nothing received, or nothing new
        break;
    }
  };
  // The rows of one run land in one transaction where the recorder can; a
  // recorder that can neither commit them nor keep them for later is given
  // them again row by row.
  IReceptionBatch* batch = nullptr;
  if (recorder_->QueryInterface(IReceptionBatch::IID, reinterpret_cast<void**>(&batch)) != 0) batch = nullptr;
  if (batch && batch->BeginRecords() == 0) {
    write_rows();
    if (batch->EndRecords() < 0) write_rows();
  } else {
    write_rows();
  }
  if (batch) batch->Release();
  return PP_OK;
}

}  // namespace tovra
