// The receive state of one transmission and of each of its files: where each
// file lands, its temporary data file and bitmap of received packets, and
// the resume file that lets a retransmission fill in only what is missing.
//
// - Setup maps every file (refusing what the receive-directory map refuses),
//   leaves out files already present (same size and time within 2 seconds)
//   or newer at the destination, opens the resume file, restoring the
//   bitmaps (or the kept files) of a matching one, then prepares the
//   temporary data files still to be received. A file of no packets is
//   complete at once. Nothing is made for a control record whose sizes and
//   counts disagree (SizesAgree), nor while the disk of a temporary data
//   file keeps less than the free-space floor besides the file's first region
//   once transmissions at rest gave way (reception_shares.h); a set-up that
//   fails after making files removes the data and resume files it made.
// - The data files are sparse: their space is reserved a region at a time
//   as the data comes, above the floor. A file whose disk has no more room
//   stops the reception: no packet is written after it, and the resume file
//   keeps what came. A packet counts as received once it is taken; one
//   whose gathered bytes then fail to reach the file is missing again.
//   EndWrite and Finish write what is gathered before a bitmap is saved or
//   the file is let go.
// - A resume file that does not match in every file, or does not read as
//   one, is emptied: the reception starts afresh.
// - Finish writes the resume file of an incomplete transmission (from the
//   bitmaps as they are, no copy of them) and deletes that of a complete one.
//
// The state keeps views into the control record: its bytes must outlive it.
// One receiver thread owns a state.
#pragma once

#include "receiver/core/control_record.h"
#include "receiver/core/packet_bitmap.h"
#include "receiver/core/receive_budget.h"
#include "component/receive_results.h"
#include "receiver/core/resume_file.h"
#include "receiver/core/temp_data_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

class ReceiveDirectoryMap;
class RefusalLog;
class TransmissionReceiveState;

// The bitmaps of one transmission may take this much of a resume file at
// most; a control record that states more is refused at set-up.
inline constexpr std::uint64_t kMaxResumeFileSize = 64u << 20;

class FileReceiveState {
 public:
  FileReceiveState() = default;
  FileReceiveState(const FileReceiveState&) = delete;
  FileReceiveState& operator=(const FileReceiveState&) = delete;

  // RCV_OK, or RCV_E_FAIL when already set up, the path is empty or refused,
  // or the temporary folder cannot be made.
  int Setup(TransmissionReceiveState& owner, const ControlFileEntry& entry);
  // Opens the temporary data file when the first packet of a cycle arrives;
  // nothing to do for a file that is not received. RCV_OK / RCV_E_FAIL.
  int BeginWrite();
  // Packet index of the file; a repeat is counted but not written again.
  // RCV_E_FAIL when the packet cannot be written: no open file, an index past
  // the file's packets, a payload longer than a packet or past the file's
  // end (the first such packet of a file is logged, not every one).
  int WritePacket(std::uint64_t index, const void* payload, std::int32_t length);
  // Closes the file and works out its status and counters. RCV_OK.
  int EndWrite();
  // Another file's packets come: the reception of this one stops for now
  // (its stop time is now), its data file left open for its next packets
  // or EndWrite.
  void SetAside();

  // Writes the resume entry.
  void SaveTo(ResumeFileWriter& out) const;
  std::uint64_t SavedSize() const;
  // Whether a stored entry describes this file as the control record does.
  bool Matches(const ResumeEntry& stored) const;
  // Takes the stored bitmap, once, for a file still to be received and only
  // when the stored one is as long as this file's and the temporary data file
  // still has its prepared size; a bitmap of every packet makes the file
  // complete. A kept entry (see MarkKept) whose data file has the file's size
  // makes the file complete or repaired at once, kept. 0.
  int RestoreFrom(const ResumeEntry& stored);
  // After the post-processing of an incomplete transmission: a file it left
  // complete or repaired has its temporary data as the chain made it, and is
  // saved as kept, so that a retransmission neither receives nor repairs it
  // again.
  void MarkKept();
  bool Kept() const { return kept_; }
  // A repair that makes the file that was sent of the data ahead of the
  // chain (receiver/file/early_repair.h): while it runs the file takes no
  // packets. Begin is false for a file that is open, kept, or not (yet)
  // received. End tells whether the repair made the file (and whether it
  // rebuilt packets for it): then the file is complete or repaired and kept,
  // as after a repair in an earlier sending; otherwise it is as it was.
  bool BeginEarlyRepair();
  void EndEarlyRepair(bool made, bool rebuilt);
  // Counts, from now on, what the file still needs before it has all it
  // can use: every packet (group 0), or, for a file in groups of `group`
  // packets any `data` of which rebuild the rest, a group's packets until
  // it has that many. HasAll is false until this is called, and again after
  // a failed write took packets back.
  void CountNeed(std::uint32_t group, std::uint32_t data);
  bool NeedCounted() const { return need_counted_; }
  bool HasAll() const { return need_counted_ && need_ == 0; }

  const ControlFileEntry& Entry() const { return entry_; }
  std::int32_t Status() const { return status_; }
  void SetStatus(std::int32_t status) { status_ = status; }
  const std::string& LocalPath() const { return local_path_; }
  const std::string& LocalFolder() const { return local_folder_; }
  const std::string& TempDataPath() const { return temp_path_; }
  std::uint64_t ReceptionStart() const { return reception_start_; }
  std::uint64_t ReceptionStop() const { return reception_stop_; }
  std::uint64_t Received() const { return received_; }
  std::uint64_t Missing() const { return missing_; }
  std::uint64_t Lost() const { return lost_; }
  std::uint64_t Arrived() const { return arrived_; }
  PacketBitmap& Bitmap() { return bitmap_; }
  const PacketBitmap& Bitmap() const { return bitmap_; }
  bool Restored() const { return restored_; }
  const TempDataFile& DataFile() const { return file_; }

 private:
  friend class TransmissionReceiveState;
  // The bitmap of a file still to be received; RCV_E_FAIL without memory.
  int MakeBitmap();
  void ForgetRestore();
  // Sizes the temporary data file for the reception (not a kept one), when
  // its disk keeps the floor free.
  int PrepareData();
  // -1 when there is no such regular file.
  std::int64_t TempDataSize() const;
  void LogWriteRefusal(std::uint64_t index, const char* why);
  // Writes what the data file gathered; RCV_E_FAIL when it could not.
  int FlushData();
  // The packets that failed writes of the data file dropped are missing
  // again (error: the failure's errno), with a line.
  void ForgetLost(int error);

  TransmissionReceiveState* owner_ = nullptr;
  ControlFileEntry entry_;
  std::int32_t status_ = 0;
  std::string local_path_;
  std::string local_folder_;
  std::string file_name_;
  std::string temp_path_;
  TempDataFile file_;
  std::uint64_t reception_start_ = 0;
  std::uint64_t reception_stop_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t missing_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t arrived_ = 0;
  PacketBitmap bitmap_;
  bool restored_ = false;
  bool kept_ = false;
  bool write_refusal_logged_ = false;
  bool aside_ = false;  // set aside and not written since
  bool data_created_ = false;  // the set-up made the temporary data file
  bool repairing_ = false;  // an early repair began and has not ended
  std::int32_t status_before_repair_ = 0;
  bool need_counted_ = false;
  std::uint32_t need_group_ = 0;  // CountNeed's
  std::uint32_t need_data_ = 0;
  std::uint64_t need_ = 0;  // packets, or groups, still short
};

class TransmissionReceiveState {
 public:
  // With the module's receive-directory map and resume folder.
  TransmissionReceiveState();
  TransmissionReceiveState(ReceiveDirectoryMap& directories, std::string resume_folder);
  ~TransmissionReceiveState();
  TransmissionReceiveState(const TransmissionReceiveState&) = delete;
  TransmissionReceiveState& operator=(const TransmissionReceiveState&) = delete;

  // RCV_OK; RCV_E_FAIL when already set up, when a file's set-up fails, the
  // bitmaps or the resume file would pass the process's budgets
  // (receive_budget.h) or the resume file cannot be opened; RCV_E_NOMEMORY when memory is short;
  // RCV_E_NOCONTROL without a control record. Each refusal is logged where it
  // is decided, through the refusal log when one is given.
  int Setup(std::uint32_t transmission_id, const ControlTransmission* control);
  // Writes the resume file of an incomplete transmission, deletes that of a
  // complete one (or one that could not be written). Once; RCV_OK.
  int Finish();
  // Where the refusals are told (the receiver's); none: not told.
  void SetRefusalLog(RefusalLog* log) { log_ = log; }

  std::int32_t Status() const { return status_; }
  void SetStatus(std::int32_t status) { status_ = status; }
  std::uint32_t TransmissionId() const { return id_; }
  const ControlTransmission& Control() const { return control_; }
  std::vector<FileReceiveState>& Files() { return files_; }
  std::uint64_t Creation() const { return creation_; }
  std::uint64_t ReceptionStart() const { return reception_start_; }
  std::uint64_t ReceptionStop() const { return reception_stop_; }
  void SetReceptionStop(std::uint64_t time) { reception_stop_ = time; }
  std::uint64_t SumReceived() const;
  std::uint64_t SumMissing() const;
  std::uint64_t SumLost() const;
  const std::string& ResumePath() const { return resume_path_; }
  // True while the resume file is new or was emptied; false once read back.
  bool NewResumeFile() const { return new_resume_file_; }
  // Whether writes failed: a disk without room, or packets taken back as
  // missing after they were counted.
  bool WritesFailed() const { return no_room_ || taken_back_; }

 private:
  friend class FileReceiveState;
  int OpenResumeFile();
  // Files whose data files would share one name (one name in two folders)
  // each get the indexed form instead; the others keep the plain one, so
  // that what earlier sendings left is found again.
  void NameSharedDataFiles();
  bool ReadBack();
  // A set-up that failed: removes the data and resume files it made.
  void Abandon();
  std::uint64_t ResumeSize() const;
  int TakeBudgets();
  // KeepsFloorFor (reception_shares.h) for one file of the set-up, asked of
  // the disk once per folder: each file it passes is counted as if its first
  // region were taken already, and the disk is asked again only when what is
  // left of the answer would not pass the next one, so that a refusal is
  // decided on a fresh answer only.
  bool FloorKeptFor(const std::string& folder, std::uint64_t need, std::int64_t* free);

  ReceiveDirectoryMap& directories_;
  std::string resume_folder_;
  // The temporary folder the set-up of the last file made (or found): the
  // next file of the same folder does not walk it again.
  std::string made_temp_folder_;
  RefusalLog* log_ = nullptr;
  bool set_up_ = false;
  bool finished_ = false;
  std::uint64_t floor_ = 0;  // bytes each temporary data file's disk keeps free
  // Per temporary folder of the set-up (a few at most: one per setting): the
  // free bytes its disk last told, less the first regions of the files
  // passed since.
  struct FloorLeft {
    std::string folder;
    std::uint64_t bytes = 0;
  };
  std::vector<FloorLeft> floor_left_;
  bool no_room_ = false;     // a disk had no more room: nothing more is written
  bool taken_back_ = false;  // a failed write made packets missing again
  std::int32_t status_ = 0;
  std::uint32_t id_ = 0;
  ControlTransmission control_;
  std::uint64_t creation_ = 0;
  std::uint64_t reception_start_ = 0;
  std::uint64_t reception_stop_ = 0;
  // Before the files: given back once their bitmaps are gone.
  BitmapGrant bitmap_grant_;
  ResumeGrant resume_grant_;
  std::vector<FileReceiveState> files_;
  int resume_fd_ = -1;
  std::string resume_path_;
  bool new_resume_file_ = true;
  bool resume_created_ = false;
};

}  // namespace tovra
