// ReceptionLog: the receive log component over "TovraReceive" (interfaces in
// component/reception_log.h). Recording updates the row of a transmission or
// file that is there already (a retransmission completes what an earlier one
// left incomplete) and adds one otherwise.
//
// No row is lost to the database: a row it does not take waits in the
// pending journal (pending_rows.h) and is written, in order and once, at the
// next chance (the next row recorded, the next batch), before any newer row.
// While rows wait, newer ones join them, so that a later state of a
// transmission never lands before an earlier one. A batch in which one
// statement failed is rolled back and its rows wait. A statement waits at
// most kBusyBoundMs for another writer of a SQLite file, so that a stop
// never waits long on a locked database. The diagnostic log has one line
// when rows start to wait (with the database's reason) and one when they
// are written.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "component/diagnostic_log.h"
#include "component/reception_log.h"
#include "outside/reception_log/pending_rows.h"
#include "receive_db/receive_database.h"

namespace tovra {

inline constexpr int kBusyBoundMs = 2000;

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

  // Recording answers 0 for a row written (or taken into the open batch), 1
  // for one kept in the pending journal, -1 for one that could not be kept.
  int BeginRecords() override;
  int EndRecords() override;

  int DeleteFileEntry(const char* file_path) override;
  int DeleteTransmissionEntries(const DataValue* trans_ids) override;
  int QueryTransmissions(const DataValue* params, DataValue* result) override;
  int GetTransmissionInfo(std::int64_t trans_id, DataValue* info) override;

 private:
  ~ReceptionLog();

  // Writes the row now: false with the reason in reason_.
  bool Write(const PendingRow& row);
  // Takes a row outside a batch: written after any that wait, or kept.
  int Take(const PendingRow& row);
  // Writes the waiting rows in one transaction: true when none wait now.
  bool WritePending();
  // Keeps rows in the journal after those that wait: false when they could
  // not be kept.
  bool Keep(const std::vector<PendingRow>& rows);
  template <class... Args>
  void Log(const char* format, Args... args) {
    if (log_) log_->Log(100, format, args...);
  }

  std::atomic<int> refs_{0};
  ReceiveDatabase database_{kBusyBoundMs};
  IDiagnosticLog* log_ = nullptr;
  std::string reason_;  // why the database did not take the last row
  // The rows of the open batch, kept for the journal until it commits; set
  // when one of them failed (the batch is not committed then).
  std::vector<PendingRow> batch_rows_;
  bool batch_failed_ = false;
  bool batch_began_ = false;
  // Within BeginRecords and EndRecords: the open transaction, and the file
  // statements prepared once for all of its rows.
  bool in_batch_ = false;
  std::optional<DbStatement> file_update_, file_insert_;
};

}  // namespace tovra
