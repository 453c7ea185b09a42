// ReceptionLog: the receive log component over "TovraReceive" (interfaces in
// component/reception_log.h). Recording updates the row of a transmission or
// file that is there already (a retransmission completes what an earlier one
// left incomplete) and adds one otherwise.
#pragma once

#include <atomic>
#include <optional>

#include "component/reception_log.h"
#include "receive_db/receive_database.h"

namespace tovra {

class ReceptionLog final : public IReceptionRecorder, public IReceptionLog, public IReceptionBatch {
 public:
  ReceptionLog();
  ReceptionLog(const ReceptionLog&) = delete;
  ReceptionLog& operator=(const ReceptionLog&) = delete;

  // ISupport, for every interface: ISupport and IReceptionRecorder give the
  // object, IReceptionLog and IReceptionBatch their own tables.
  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override;
  int Release() override;

  int RecordTransmission(std::uint32_t transmission_id, int status, const char* publication_name, const char* main_file,
                         std::uint32_t tx_start, std::uint32_t rx_start, std::uint32_t rx_stop) override;
  int RecordFile(std::uint32_t transmission_id, int status, const char* path, int reserved, std::uint32_t rx_start,
                 std::uint32_t rx_stop) override;
  int RecordAnnouncement(const void* guid16, int status) override;

  int BeginRecords() override;
  int EndRecords() override;

  int DeleteFileEntry(const char* file_path) override;
  int DeleteTransmissionEntries(const DataValue* trans_ids) override;
  int QueryTransmissions(const DataValue* params, DataValue* result) override;
  int GetTransmissionInfo(std::int64_t trans_id, DataValue* info) override;

 private:
  ~ReceptionLog();

  std::atomic<int> refs_{0};
  ReceiveDatabase database_;
  // Within BeginRecords and EndRecords: the open transaction, and the file
  // statements prepared once for all of its rows.
  bool in_batch_ = false;
  std::optional<DbStatement> file_update_, file_insert_;
};

}  // namespace tovra
