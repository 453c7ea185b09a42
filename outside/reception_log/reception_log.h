// ReceptionLog: the receive log component over "TovraReceive" (interfaces in
// component/reception_log.h). Recording updates the row of a transmission or
// file that is there already (a retransmission completes what an earlier one
// left incomplete) and adds one otherwise.
#pragma once

#include <atomic>

#include "component/reception_log.h"
#include "receive_db/receive_database.h"

namespace tovra {

class ReceptionLog final : public IReceptionRecorder, public IReceptionLog {
 public:
  ReceptionLog();
  ReceptionLog(const ReceptionLog&) = delete;
  ReceptionLog& operator=(const ReceptionLog&) = delete;

  // ISupport, for both interfaces: ISupport and IReceptionRecorder give the
  // object, IReceptionLog its second table.
  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override;
  int Release() override;

  int RecordTransmission(std::uint32_t transmissionId, int status, const char* publicationName, const char* mainFile,
                         std::uint32_t txStart, std::uint32_t rxStart, std::uint32_t rxStop) override;
  int RecordFile(std::uint32_t transmissionId, int status, const char* path, int reserved, std::uint32_t rxStart,
                 std::uint32_t rxStop) override;
  int RecordAnnouncement(const void* guid16, int status) override;

  int DeleteFileEntry(const char* filePath) override;
  int DeleteTransmissionEntries(const DataValue* transIds) override;
  int QueryTransmissions(const DataValue* params, DataValue* result) override;
  int GetTransmissionInfo(std::int64_t transId, DataValue* info) override;

 private:
  ~ReceptionLog();

  std::atomic<int> refs_{0};
  ReceiveDatabase database_;
};

}  // namespace tovra
