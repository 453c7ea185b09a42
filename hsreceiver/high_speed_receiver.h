// HighSpeedReceiver: the receiver of one high-speed transmission (type 69,
// RTTCID "69"), which carries one file (packets: hs_packet.h).
//
// - OnControlPacket takes the first control packet as an object serving
//   IControlPacket whose data is the raw packet: RCV_OK accepted, RCV_E_FAIL
//   refused (receive_results.h)
//   (not packet 1, too short, no marker, not type 5 to 8, a zero packet
//   size, a station range upside down, an extra block that does not fit,
//   or this station outside the addressed range). A refused packet leaves
//   the receiver new, so a later packet 1 may still be taken.
// - OnDataPacket takes every later packet, control or data, as raw bytes.
//   While the control packets are read it looks for this station's
//   addressing bit (a clear bit: nothing is received, for good) and
//   collects the extra block; then the file is set up (data_file.cpp) and
//   each new data packet is written once. RCV_MORE more expected; RCV_OK the
//   transmission ended (payload length 0, or the last packet of the last
//   pass and copy). Packets that do not read, numbers past the last packet
//   and payloads longer than a packet are not written.
// - PostProcess (hand_off.cpp) runs the chain once the file's destination
//   is known, then writes the resume file of an incomplete transmission or
//   deletes it.
// - Close without PostProcess writes the resume file of what was received,
//   so that a retransmission completes it.
// - A file the chain left complete or repaired but could not deliver is
//   kept as it stands (its resume file says so): a retransmission neither
//   receives nor repairs it again, and delivers it. A retransmission finding
//   a data file neither of its prepared size nor kept receives it afresh.
// - Only a reception that set its file up writes or deletes the resume
//   file; one that failed lets go of it as it found it, and removes the data
//   and resume files it made.
// - The data file is sparse: its space is reserved a region at a time as the
//   data comes, above the free-space floor (MinimumFreeSpaceMB). A set-up
//   below the floor fails; a disk without more room stops the writing, and
//   the resume file keeps what came. A packet counts as received once it is
//   taken; one whose gathered bytes then fail to reach the file is missing
//   again. The data file is written and closed before the resume file is
//   saved and before the chain runs.
//
// Diagnostic lines go to the DiagnosticLog component only; every refusal,
// and every set-up that fails, says why in one where it is decided. One
// protocol-manager thread drives a receiver; it takes no lock.
#pragma once

#include "component/diagnostic_log.h"
#include "component/receiver.h"
#include "hsreceiver/hs_packet.h"
#include "plugin/module.h"
#include "receiver/core/packet_bitmap.h"
#include "receiver/core/receive_budget.h"
#include "component/receive_results.h"
#include "receiver/core/temp_data_file.h"

#include <cstdint>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

class ITransmissionInfo;
class ReceiveDirectoryMap;

// The high-speed receiver of the Velarin module, RTTCID "69".
inline constexpr zqID CLSID_HighSpeedReceiver = {0x5EC4B7A0, 0xC78D, 0x11D2,
                                                 {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

class HighSpeedReceiver final : public Component<HighSpeedReceiver, IReceiver, IReceptionOutcome> {
 public:
  enum State { kNew = 0, kReadingControl = 1, kReceiving = 2, kFailed = 3 };

  // With the module's receive directories and resume folder.
  HighSpeedReceiver();
  HighSpeedReceiver(ReceiveDirectoryMap& directories, std::string resume_folder);
  ~HighSpeedReceiver();
  HighSpeedReceiver(const HighSpeedReceiver&) = delete;
  HighSpeedReceiver& operator=(const HighSpeedReceiver&) = delete;

  int OnControlPacket(std::uint32_t transmission_id, ISupport* object, std::int32_t reserved) override;
  int GetTimeout() override { return kReceiverTimeoutSeconds; }
  int OnDataPacket(const void* buffer, std::int32_t length) override;
  int PostProcess() override;
  int Close() override;
  // The verdict after the chain, for the protocol manager's line.
  std::int32_t TransmissionStatus() override { return post_processed_ ? status_ : 0; }
  // Its sending ends with its last pass; nothing ends it sooner.
  bool HasAll() override { return false; }

  State CurrentState() const { return state_; }
  std::int32_t Status() const { return status_; }
  std::uint32_t StationId() const { return station_id_; }
  const hs::ControlHeader& Header() const { return header_; }
  const PacketBitmap& Bitmap() const { return bitmap_; }
  const std::string& LocalPath() const { return local_path_; }
  const std::string& TempDataPath() const { return temp_path_; }
  const std::string& ResumePath() const { return resume_path_; }
  std::uint64_t Arrived() const { return arrived_; }

 private:
  void HandleControl(const hs::Packet& packet);
  void WriteData(const hs::Packet& packet);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Logs why and answers RCV_E_FAIL.
  int Refused(const char* format, ...) __attribute__((format(printf, 2, 3), cold, noinline));
  int RefusePostProcess();

  // data_file.cpp: the set-up and the data file.
  int SetUp();
  int MapDestination();
  int OpenDataFile();
  // A retransmission's data file as found: true when it is kept from an
  // earlier sending (then nothing is received into it); otherwise a file
  // not of its prepared size is received afresh.
  bool TakeFoundData(const struct stat& found);
  // Writes what the data file gathered, then closes it: before the resume
  // file is saved or the chain reads the file.
  void CloseDataFile();
  // The packets that failed writes of the data file dropped are missing
  // again (error: the failure's errno), with a line.
  void ForgetLost(int error);
  // A set-up that failed: removes the data and resume files it made.
  void AbandonSetUp();
  // resume.cpp
  int TakeBudgets();
  int OpenResumeFile();
  int LoadResumeFile();
  int SaveResumeFile();
  void CloseResumeFile();
  void DeleteResumeFile();
  // hand_off.cpp
  void BuildTree(ITransmissionInfo* info);
  // After the chain of an incomplete transmission.
  void KeepWhatTheChainMade(ITransmissionInfo* info);

  ReceiveDirectoryMap& directories_;
  std::string resume_folder_;
  IDiagnosticLog* log_ = nullptr;
  State state_ = kNew;
  std::int32_t status_ = 1;
  std::uint32_t site_value_ = 0;  // the station identifier (key 0)
  std::uint32_t station_id_ = 0;  // the second one, this station's id here
  std::uint32_t id_ = 0;
  std::uint32_t sender_ = 0;
  hs::ControlHeader header_;

  bool authorized_ = false;
  std::optional<hs::StationBit> station_bit_;
  std::vector<std::uint8_t> extra_;
  std::uint8_t extra_seen_ = 0;  // bit k: packet start + k was copied
  bool extra_complete_ = false;

  std::string virtual_path_;
  std::string local_path_;
  std::string local_folder_;
  std::string file_name_;
  std::string temp_path_;
  std::uint32_t file_size_ = 0;
  std::uint32_t transmission_size_ = 0;

  TempDataFile data_;
  BitmapGrant bitmap_grant_;  // before the bitmap: given back once it is gone
  ResumeGrant resume_grant_;
  bool data_created_ = false;  // the set-up made the data file
  std::uint64_t floor_ = 0;    // bytes the data file's disk keeps free
  PacketBitmap bitmap_;
  int resume_fd_ = -1;
  bool resume_created_ = false;  // the set-up made the resume file
  std::string resume_path_;
  bool post_processed_ = false;
  // RS_Complete or RS_Repaired while the data file holds the file as the
  // chain made it, waiting only for its delivery (kept across sendings in
  // the resume file); 0 otherwise.
  std::int32_t kept_status_ = 0;

  std::uint64_t arrived_ = 0;
  std::uint64_t creation_ = 0;
  std::uint64_t reception_start_ = 0;
  std::uint64_t reception_stop_ = 0;
};

}  // namespace tovra
