// FileReceiver: the receiver of one file transmission (type 2, RTTCID "2").
//
// - OnControlPacket reads the control record through IControlPacket (record
//   type 2, then the transmission part, every length bounded by the record)
//   and sets the reception up: RCV_OK, RCV_NOTHINGTORECEIVE (-17) when every
//   file is already there (the receiver still takes PostProcess),
//   RCV_E_BADCONTROL (-15) for a bad record, RCV_E_FAIL (-1) when not new or
//   the set-up failed, RCV_E_NOMEMORY/RCV_E_NOCONTROL from the set-up
//   (RCV_E_NOMEMORY also when the files' packet table does not fit)
//   (receive_results.h).
// - OnDataPacket takes {uint64 packet number; payload}: RCV_MORE, RCV_OK the
//   transmission's last packet (or one past the last file of its cycle),
//   RCV_E_FAIL refused (not receiving, shorter than its number, 0 packets per
//   cycle, a write that fails).
// - PostProcess describes the reception in a TransmissionInfo tree, runs the
//   chain on it, takes the files' statuses and bitmaps back and keeps the
//   resume file only for an incomplete transmission. The transmission status
//   that the steps see is derived from the files' statuses at that moment.
// - Close without PostProcess keeps the temporary data and writes the resume
//   file of an incomplete transmission.
// - A packet of another file sets the current one aside, its data file
//   still open, so that a sender taking turns among a few files costs no
//   opening and closing a packet (about 10 us each, twenty times a packet's
//   write); the least lately written of more than kSetAside files set aside
//   is ended. The transmission's last packet, PostProcess and Close end
//   them all.
// - A file in the error-correction form is repaired on a thread of the
//   reception's own once the sending has passed it (early_repair.h), so that
//   the chain does not repair every file after the last packet; PostProcess
//   and Close wait for those repairs first.
// - Every refusal says why in a diagnostic line (refusal_log.h), where it is
//   decided, the receive storage's included; a refused data packet is told
//   once a cause, not once a packet.
//
// One protocol-manager thread drives a receiver; it takes no lock.
#pragma once

#include "codec/pavick/fec_layout.h"
#include "component/logger.h"
#include "component/receiver.h"
#include "receiver/core/control_record.h"
#include "receiver/core/packet_location.h"
#include "plugin/module.h"
#include "component/receive_results.h"
#include "receiver/core/receive_state.h"
#include "receiver/core/refusal_log.h"
#include "receiver/file/early_repair.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tovra {

class ITransmissionInfo;

class FileReceiver final : public Component<FileReceiver, IReceiver, IReceptionOutcome> {
 public:
  enum State { kNew = 0, kReceiving = 1, kPostProcessed = 2, kFailed = 3 };
  // Files set aside with their data files open, besides the current one.
  static constexpr std::size_t kSetAside = 3;

  // With the module's receive directories and resume folder.
  FileReceiver();
  // With a receive state of the caller's making.
  explicit FileReceiver(std::unique_ptr<TransmissionReceiveState> receive);
  ~FileReceiver();
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  int OnControlPacket(std::uint32_t transmission_id, ISupport* packet, std::int32_t reserved) override;
  int GetTimeout() override { return kReceiverTimeoutSeconds; }
  int OnDataPacket(const void* packet, std::int32_t length) override;
  int PostProcess() override;
  int Close() override;
  // The verdict after the chain, for the protocol manager's line.
  std::int32_t TransmissionStatus() override { return state_ == kPostProcessed ? receive_->Status() : 0; }
  // Whether every file is complete, or whole enough to be rebuilt (at least
  // k packets of each of its groups), or not to be received: later packets
  // of the sending would add nothing.
  bool HasAll() override;

  State CurrentState() const { return state_; }
  TransmissionReceiveState& Receive() { return *receive_; }

 private:
  // The refusal causes of data packets, each told once.
  enum DataRefusal : unsigned { kDataNotReceiving = 1, kDataShort = 2, kDataNoCycles = 4, kDataNotWritten = 8 };
  int RefuseData(DataRefusal cause, std::uint64_t n) __attribute__((cold, noinline));
  // Ends the current file and every file set aside; passed: the sending has
  // passed them, which may then be repaired early.
  void EndCurrentFile(bool passed = false);
  // Sets the current file aside, ending the least lately written one set
  // aside when there are kSetAside already. A file the sending has passed
  // (its last packet came) that can be repaired early is ended instead.
  void SetCurrentAside();
  // The layout of the code of the repair that file's step list starts with,
  // when that is the error-correction repair of data sent as it is (not
  // compressed), in packets this transmission's size; nothing otherwise.
  std::optional<fec::Layout> EarlyRepairLayout(const FileReceiveState& file) { return RepairLayout(file, false); }
  // The same for data compressed first, too, with compressed.
  std::optional<fec::Layout> RepairLayout(const FileReceiveState& file, bool compressed);
  // Has the file count what it needs, by the layout of its repair.
  void CountNeed(FileReceiveState& file);
  // Hands an ended file the sending has passed to the early repairs, when
  // it is in that layout and every group of it can be rebuilt.
  void RepairEarly(FileReceiveState& file, const fec::Layout& layout);
  void RecordStop();
  void BuildTree(ITransmissionInfo* info);
  void ReadVerdicts(ITransmissionInfo* info);

  State state_ = kNew;
  std::uint32_t id_ = 0;
  IControlPacket* packet_ = nullptr;
  ILogger* logger_ = nullptr;
  RefusalLog refusals_;
  unsigned data_refusals_told_ = 0;  // DataRefusal bits
  ControlTransmission control_;
  PacketLocator locator_;
  std::unique_ptr<TransmissionReceiveState> receive_;
  bool stop_recorded_ = false;
  FileReceiveState* current_ = nullptr;
  std::uint64_t file_first_ = 0;  // the current file's packets [first, end)
  std::uint64_t file_end_ = 0;
  // The files set aside, the least lately written first.
  std::array<FileReceiveState*, kSetAside> aside_{};
  std::size_t aside_count_ = 0;
  // Whether the step of the id step lists start with is the repair, looked
  // up once a reception (-1: none looked up yet).
  int repair_step_id_ = -1;
  bool repair_step_ = false;
  EarlyRepairs early_;
  std::size_t settled_ = 0;  // the files before it have all they need (HasAll)
};

}  // namespace tovra
