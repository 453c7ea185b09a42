/*
 * Tracks which packets of a transmission have arrived, file by file, and carries that knowledge to
 * a later sending through a resume file. The transmission's Setup takes its files through path
 * mapping, naming, budgets, bitmaps, resume file and data files, in that order, because later
 * steps use what earlier ones decided. Packets then pass through BeginWrite, WritePacket and
 * EndWrite, and Finish saves or deletes the resume file. Files reach back to their transmission
 * for the packet size, the log and the free-space floor, and they share its no_room_ flag, so one
 * full disk stops the writing for the others too.
 */
#include "receiver/core/receive_state.h"

#include "receiver/core/reception_shares.h"

#include "component/transmission_info.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/refusal_log.h"
#include "platform/whole_io.h"
#include "script/builtins/script_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr unsigned kPathBuffer = 260;

// The file that is furthest behind decides for the whole transmission. A lowest status above
// RS_KeptNewer is reported as plain RS_Complete, since the finer distinctions mean something for a
// single file only.
std::int32_t DerivedStatus(std::int32_t lowest) {
  if (lowest <= 0) return RS_None;
  return lowest > RS_KeptNewer ? RS_Complete : lowest;
}

}  // namespace

// ---- one file ----

int FileReceiveState::Setup(TransmissionReceiveState& owner, const ControlFileEntry& entry) {
  if (owner_) {
    RefusalLog::To(owner.log_, "Receiver <%u> File state set up twice", owner.id_);
    return RCV_E_FAIL;
  }
  if (entry.virtual_path.empty()) {
    RefusalLog::To(owner.log_, "Receiver <%u> A file without a virtual path", owner.id_);
    return RCV_E_FAIL;
  }
  // PacketBitmap::Resize takes a 32-bit signed count, so MakeBitmap can narrow entry_.packets only
  // because of this limit.
  if (entry.packets > static_cast<std::uint64_t>(INT32_MAX)) {
    RefusalLog::To(owner.log_, "Receiver <%u> File <%.*s> of %llu packets, more than a bitmap holds", owner.id_,
                   static_cast<int>(entry.virtual_path.size()), entry.virtual_path.data(),
                   static_cast<unsigned long long>(entry.packets));
    return RCV_E_FAIL;
  }
  // From here on the file counts as set up, even if a later step fails: a second Setup on the same
  // object is refused.
  owner_ = &owner;
  entry_ = entry;
  const std::string virtual_path(entry.virtual_path);
  char path[kPathBuffer];
  bool names_folder = false;
  if (owner.directories_.MapVirtualPath(path, sizeof path, virtual_path.c_str(), &names_folder) != 0) {
    if (names_folder) {
      RefusalLog::To(owner.log_, "Receiver <%u> Virtual path <%s> refused: it names a receive folder itself",
                     owner.id_, virtual_path.c_str());
    } else {
      RefusalLog::To(owner.log_, "Receiver <%u> No receive directory for <%s>", owner.id_, virtual_path.c_str());
    }
    return RCV_E_FAIL;
  }
  local_path_ = path;
  // Splits the mapped path at its last slash: "/in/a/b.txt" gives the folder "/in/a" and the name
  // "b.txt". The name is used again for the temporary data file.
  const std::size_t slash = local_path_.find_last_of('/');
  local_folder_ = local_path_.substr(0, slash);
  file_name_ = local_path_.substr(slash + 1);

  status_ = RS_Incomplete;
  received_ = missing_ = lost_ = arrived_ = 0;
  struct stat st;
  // Only a regular file at the destination can spare the reception; with kFileNoCompare the disk
  // is not asked at all.
  if (!(entry.flags & kFileNoCompare) && stat(local_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const std::int64_t sent = entry.modification_time;
    const std::int64_t there = st.st_mtim.tv_sec;
    // Tested before the tolerance, so it wins when both apply. With sent = 1000 and there = 1001,
    // a file flagged kFileKeepNewer becomes RS_KeptNewer; without the flag, and with equal sizes,
    // it is RS_AlreadyPresent. At there = 1003 without the flag the difference passes 2 seconds
    // and the file is received.
    if ((entry.flags & kFileKeepNewer) && sent < there) {
      status_ = RS_KeptNewer;
    } else if (sent - there <= 2 && there - sent <= 2 && static_cast<std::uint64_t>(st.st_size) == entry.size) {
      status_ = RS_AlreadyPresent;
    }
  }
  // Leaves temp_path_ empty, which is the mark the later steps go by: MakeBitmap, PrepareData,
  // TakeBudgets and NameSharedDataFiles skip such a file.
  if (status_ != RS_Incomplete) return RCV_OK;

  char folder[kPathBuffer];
  if (owner.directories_.MapTempFolder(folder, sizeof folder, local_path_.c_str()) != 0) {
    RefusalLog::To(owner.log_, "Receiver <%u> No temporary folder for <%s>", owner.id_, local_path_.c_str());
    return RCV_E_FAIL;
  }
  if (owner.made_temp_folder_ != folder && !CreateDirectoryTree(folder)) {
    RefusalLog::To(owner.log_, "Receiver <%u> Temporary folder <%s> cannot be made: %s", owner.id_, folder,
                   std::strerror(errno));
    return RCV_E_FAIL;
  }
  owner.made_temp_folder_ = folder;
  // Set for a file of no packets too, so PrepareData still makes its data file although MakeBitmap
  // gives it no bitmap. NameSharedDataFiles may replace this name before anything is opened under
  // it.
  temp_path_ = TempDataFile::PathFor(folder, file_name_, owner.id_);
  // A file of no packets has all it will get: its (empty) data is complete.
  if (entry.packets == 0) status_ = RS_Complete;
  return RCV_OK;
}

// Runs after TakeBudgets, so the memory is granted before it is allocated, and before the resume
// file is read, because RestoreFrom fills this bitmap.
int FileReceiveState::MakeBitmap() {
  if (temp_path_.empty() || entry_.packets == 0) return RCV_OK;
  if (bitmap_.Resize(static_cast<std::int32_t>(entry_.packets))) return RCV_OK;
  RefusalLog::To(owner_->log_, "Receiver <%u> No memory for the bitmap of <%.*s>", owner_->id_,
                 static_cast<int>(entry_.virtual_path.size()), entry_.virtual_path.data());
  return RCV_E_FAIL;
}

int FileReceiveState::PrepareData() {
  // A kept file already holds its final data; sizing it again to transmission_size would damage
  // it.
  if (temp_path_.empty() || kept_) return RCV_OK;
  std::int64_t free = 0;
  const std::uint64_t need = TempDataFile::FirstRegionNeed(temp_path_, entry_.transmission_size);
  if (!owner_->FloorKeptFor(temp_path_.substr(0, temp_path_.find_last_of('/')), need, &free)) {
    RefusalLog::To(owner_->log_,
                   "Receiver <%u> Transmission <%.*s> refused: the disk of <%s> has %lld bytes free, less than"
                   " MinimumFreeSpaceMB (%llu MB) besides the %llu bytes its data starts with",
                   owner_->id_, static_cast<int>(owner_->control_.name.size()), owner_->control_.name.data(),
                   temp_path_.c_str(), static_cast<long long>(free),
                   static_cast<unsigned long long>(owner_->floor_ >> 20), static_cast<unsigned long long>(need));
    return RCV_E_FAIL;
  }
  // data_created_ records whether this set-up made the file, which is what lets Abandon remove it
  // without touching one left by an earlier sending.
  if (TempDataFile::Prepare(temp_path_, entry_.transmission_size, &data_created_) == 0) return RCV_OK;
  // Such as no room for it on its disk.
  RefusalLog::To(owner_->log_, "Receiver <%u> Temporary data file <%s> cannot be prepared: %s", owner_->id_,
                 temp_path_.c_str(), std::strerror(errno));
  return RCV_E_FAIL;
}

// Uses lstat, so a symbolic link under the temporary name gives -1 instead of the size of its
// target. RestoreFrom compares the result with the expected size, and -1 matches none.
std::int64_t FileReceiveState::TempDataSize() const {
  struct stat st;
  if (temp_path_.empty() || lstat(temp_path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// Also the way back from SetAside: the file is then still open, and clearing aside_ makes EndWrite
// take a fresh stop time. The start time is set by the first call that gets this far and stays the
// same over later cycles.
int FileReceiveState::BeginWrite() {
  aside_ = false;
  if (status_ > RS_Incomplete || file_.IsOpen()) return RCV_OK;
  if (reception_start_ == 0) reception_start_ = static_cast<std::uint64_t>(CurrentFileTime());
  if (file_.Open(temp_path_, owner_ ? owner_->floor_ : 0) == 0) return RCV_OK;
  // Once a cycle at most: the file is opened when the cycle reaches it.
  RefusalLog::To(owner_ ? owner_->log_ : nullptr, "Receiver <%u> Temporary data file <%s> cannot be opened: %s",
                 owner_ ? owner_->id_ : 0, temp_path_.c_str(), std::strerror(errno));
  return RCV_E_FAIL;
}

void FileReceiveState::LogWriteRefusal(std::uint64_t index, const char* why) {
  // The first refused packet of a file tells why; a full disk would refuse
  // every packet after it for the same reason.
  if (write_refusal_logged_ || !owner_) return;
  write_refusal_logged_ = true;
  RefusalLog::To(owner_->log_, "Receiver <%u> Packet %llu of <%s> not written: %s", owner_->id_,
                 static_cast<unsigned long long>(index), temp_path_.c_str(), why);
}

// Counts the packet in arrived_ before any test, so repeats and refused packets are included
// there, while received_ and the bitmap change only after WriteAt has taken the data.
int FileReceiveState::WritePacket(std::uint64_t index, const void* payload, std::int32_t length) {
  ++arrived_;
  // A repeat, or a packet for a file that takes none at present, is a success for the caller. This
  // test comes before the no-room one, so such packets are not reported as failures on a full
  // disk.
  if (status_ != RS_Incomplete || bitmap_.IsSet(index)) return RCV_OK;
  if (owner_ && owner_->no_room_) [[unlikely]] {
    LogWriteRefusal(index, "the reception stopped for want of room on a disk");
    return RCV_E_FAIL;
  }
  if (!owner_ || index >= static_cast<std::uint64_t>(bitmap_.Bits())) [[unlikely]] {
    LogWriteRefusal(index, "packet number beyond the file's packets");
    return RCV_E_FAIL;
  }
  // The negative test has to come first: cast to unsigned, a length of -1 would be a huge number.
  // A payload of length 0 may have a null pointer.
  if (length < 0 || static_cast<std::uint32_t>(length) > owner_->control_.bytes_per_packet ||
      (length > 0 && !payload)) [[unlikely]] {
    LogWriteRefusal(index, "payload longer than a packet, or missing");
    return RCV_E_FAIL;
  }
  // Every packet has a slot of full packet size, so its place follows from its number alone and
  // packets may come in any order: with 1000 bytes per packet, packet 3 goes to offset 3000.
  const std::uint64_t offset = index * owner_->control_.bytes_per_packet;
  if (file_.WriteAt(offset, payload, static_cast<std::size_t>(length)) != 0) [[unlikely]] {
    // The failed write may have dropped bytes gathered from earlier packets, so their bits are
    // taken back here. The present packet needs no undoing, as it has not been counted yet.
    ForgetLost(errno);
    if (file_.NoRoom()) {
      // The disk is (nearly) full: the whole reception stops, the resume
      // file keeps what came, and a retransmission completes it.
      owner_->no_room_ = true;
      LogWriteRefusal(index, (std::string(file_.NoRoomCause()) + ": the reception stops").c_str());
    } else {
      LogWriteRefusal(index, file_.IsOpen() ? "the write failed, or would pass the file's end"
                                            : "the temporary data file is not open");
    }
    return RCV_E_FAIL;
  }
  ++received_;
  // Set before the group is counted below, since CountRange must include this packet.
  bitmap_.Set(index);
  if (need_counted_ && need_ > 0) {
    // A group is counted once, by the packet that gives it its data-th.
    const std::uint64_t first = need_group_ == 0 ? index : index - index % need_group_;
    // The exact comparison is what counts a group once. With groups of 10 that need 8, packet 27
    // belongs to packets 20 to 29: if it is the eighth there, need_ drops by one, while a ninth
    // finds 9 and changes nothing.
    if (need_group_ == 0 || bitmap_.CountRange(first, first + need_group_) == need_data_) --need_;
  }
  return RCV_OK;
}

// Starts from the bitmap as it stands, so packets restored from a resume file count as present;
// WritePacket then lowers need_ as new ones come.
void FileReceiveState::CountNeed(std::uint32_t group, std::uint32_t data) {
  const auto bits = static_cast<std::uint64_t>(std::max(bitmap_.Bits(), 0));
  // Groups that do not tile the file, or need all they hold, are counted by the packet.
  if (group == 0 || data == 0 || data >= group || bits % group != 0) group = 0;
  // The adjusted group is stored, not the one passed in, so that WritePacket counts in the same
  // unit. For 100 packets, groups of 30 leave a remainder and become 0, which means counting by
  // the packet.
  need_group_ = group;
  need_data_ = data;
  need_ = 0;
  if (group == 0) {
    need_ = bits - static_cast<std::uint64_t>(bitmap_.CountSet());
  } else {
    // With 100 packets in groups of 10 that need 8, ten groups are looked at, and one that already
    // has 8 or more packets adds nothing.
    for (std::uint64_t g = 0; g < bits; g += group) need_ += bitmap_.CountRange(g, g + group) < data ? 1 : 0;
  }
  need_counted_ = true;
}

// Brings bitmap and counters back in line after the data file dropped gathered bytes. TakeLost
// names the packets concerned as a range whose end is exclusive, which is why the log line prints
// end - 1.
void FileReceiveState::ForgetLost(int error) {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  if (!owner_ || !file_.TakeLost(owner_->control_.bytes_per_packet, &first, &end)) return;
  const auto dropped = static_cast<std::uint64_t>(bitmap_.ClearRange(first, end));
  // Restored packets have their bits set without having been added to received_, so more bits can
  // be cleared than were counted. Without the minimum, 3 received and 5 dropped would wrap the
  // unsigned counter; with it the result is 0.
  received_ -= std::min(received_, dropped);
  // What the file had is no longer known; nor is it for the transmission.
  need_counted_ = false;
  owner_->taken_back_ = true;
  // A flush can meet the full disk as well as WritePacket can, so the flag is raised here for
  // both.
  if (file_.NoRoom()) owner_->no_room_ = true;
  // Every such write says so: the packets it took back come again.
  RefusalLog::To(owner_->log_, "Receiver <%u> Packets %llu to %llu of <%s> not written (%llu taken back as missing): %s",
                 owner_->id_, static_cast<unsigned long long>(first), static_cast<unsigned long long>(end - 1),
                 temp_path_.c_str(), static_cast<unsigned long long>(dropped),
                 file_.NoRoom() ? file_.NoRoomCause() : std::strerror(error));
}

int FileReceiveState::FlushData() {
  if (!file_.IsOpen() || file_.Flush() == RCV_OK) return RCV_OK;
  // errno is handed over at once, before another call can change it.
  ForgetLost(errno);
  return RCV_E_FAIL;
}

void FileReceiveState::SetAside() {
  if (!file_.IsOpen()) return;
  reception_stop_ = static_cast<std::uint64_t>(CurrentFileTime());
  aside_ = true;
}

int FileReceiveState::EndWrite() {
  if (!file_.IsOpen()) return RCV_OK;
  // A file that was set aside keeps the stop time SetAside gave it, since its last packets came
  // before then and not at the time of this call.
  if (!aside_) reception_stop_ = static_cast<std::uint64_t>(CurrentFileTime());
  aside_ = false;
  // Must come before the status is worked out: a failed flush clears bits through ForgetLost, and
  // the file is then found incomplete below. That is how the failure shows, so the result is not
  // needed here.
  FlushData();
  file_.Close();
  // Statuses above RS_Complete are left as they are. Otherwise the bitmap decides: with 97 of 100
  // bits set, the file is incomplete and 3 packets are missing.
  if (status_ <= RS_Complete) {
    status_ = bitmap_.FirstMissing() == -1 ? RS_Complete : RS_Incomplete;
    missing_ = static_cast<std::uint64_t>(bitmap_.Bits() - bitmap_.CountSet());
    lost_ = entry_.packets - arrived_;
  }
  return RCV_OK;
}

std::uint64_t FileReceiveState::SavedSize() const {
  return ResumeEntrySize(entry_.virtual_path.size(), PacketBitmap::BytesFor(static_cast<std::int64_t>(entry_.packets)));
}

void FileReceiveState::SaveTo(ResumeFileWriter& out) const {
  ResumeEntry e;
  e.status = status_;
  e.packets = entry_.packets;
  e.flags = entry_.flags;
  e.modification_time = entry_.modification_time;
  e.attributes = entry_.attributes;
  e.kept = kept_ ? 1 : 0;
  e.size = entry_.size;
  const std::size_t bytes = PacketBitmap::BytesFor(static_cast<std::int64_t>(entry_.packets));
  // Only an unfinished file has a bitmap worth storing. The byte count is passed to Entry in
  // either case, in agreement with SavedSize, which also reckons with the full bitmap for every
  // file.
  const bool store = (status_ == RS_None || status_ == RS_Incomplete) && bitmap_.Size() == bytes;
  out.Entry(e, entry_.virtual_path, bytes, store ? bitmap_.Data() : nullptr);
}

// The stored path carries a closing zero byte, so it is one longer than the view it is compared
// with: "a/b" has length 3 here and 4 there. The length test also makes sure that back() has a
// byte to read.
bool FileReceiveState::Matches(const ResumeEntry& s) const {
  return s.packets == entry_.packets && s.flags == entry_.flags && s.modification_time == entry_.modification_time &&
         s.attributes == entry_.attributes && s.size == entry_.size && s.path.size() == entry_.virtual_path.size() + 1 &&
         s.path.back() == '\0' && s.path.substr(0, entry_.virtual_path.size()) == entry_.virtual_path;
}

// Declining an entry is not an error: the file stays to be received and RCV_OK is returned, and
// ReadBack counts it as matched all the same.
int FileReceiveState::RestoreFrom(const ResumeEntry& s) {
  if (restored_ || (status_ != RS_None && status_ != RS_Incomplete)) return RCV_OK;
  if (s.kept) {
    // Processed in an earlier sending (repaired and decoded, say): it is
    // neither received nor processed again, only delivered with the rest.
    // Its data must still be the file it became.
    if ((s.status == RS_Complete || s.status == RS_Repaired) && entry_.packets > 0 &&
        TempDataSize() == static_cast<std::int64_t>(entry_.size)) {
      // The size checked for a kept file is entry_.size, that of the finished file, whereas an
      // unfinished one below must have transmission_size. If the check fails, the file stays
      // incomplete and is received from the start.
      status_ = s.status;
      kept_ = true;
      bitmap_.SetAll();
      restored_ = true;
    }
    return RCV_OK;
  }
  // The stored packets are where they were written only while the data file
  // still has the size it was prepared with; one that a step rewrote (and a
  // crash kept from saying so) or that is gone is received afresh.
  if (s.bitmap.size() < bitmap_.Size() || TempDataSize() != static_cast<std::int64_t>(entry_.transmission_size)) {
    return RCV_OK;
  }
  // Assign is given no length, so the size test above is what keeps it within the stored bytes.
  bitmap_.Assign(s.bitmap.data());
  restored_ = true;
  // Every packet came before, but the file was not delivered: a
  // retransmission needs none of it again.
  if (bitmap_.Bits() > 0 && bitmap_.FirstMissing() == -1) status_ = RS_Complete;
  return RCV_OK;
}

// Assigns in both directions: a file whose status is neither of the two loses an earlier mark.
void FileReceiveState::MarkKept() { kept_ = status_ == RS_Complete || status_ == RS_Repaired; }

// The file must be closed, because the repair works on data that no gathered packet may still
// change. The earlier status is saved for EndEarlyRepair, so the two calls belong in pairs.
bool FileReceiveState::BeginEarlyRepair() {
  if (repairing_ || file_.IsOpen() || kept_ || temp_path_.empty() || entry_.packets == 0 ||
      (status_ != RS_Incomplete && status_ != RS_Complete)) {
    return false;
  }
  repairing_ = true;
  status_before_repair_ = status_;
  status_ = RS_Complete;  // takes no packets, opens nothing
  return true;
}

void FileReceiveState::EndEarlyRepair(bool made, bool rebuilt) {
  repairing_ = false;
  if (!made) {
    status_ = status_before_repair_;
    return;
  }
  status_ = rebuilt ? RS_Repaired : RS_Complete;
  kept_ = true;
}

// Undoes RestoreFrom when the resume file turns out not to match as a whole. Both tests read
// restored_, so it is cleared after them; a file that is complete because it has no packets keeps
// its status.
void FileReceiveState::ForgetRestore() {
  if (restored_ && bitmap_.Size() > 0) std::memset(bitmap_.Data(), 0, bitmap_.Size());
  if (restored_ && (status_ == RS_Complete || status_ == RS_Repaired) && entry_.packets > 0) status_ = RS_Incomplete;
  restored_ = false;
  kept_ = false;
}

// ---- the transmission ----

TransmissionReceiveState::TransmissionReceiveState()
    : TransmissionReceiveState(ModuleReceiveDirectories(), ModuleResumeFolder()) {}

// The directory map is held by reference and must outlive this object.
TransmissionReceiveState::TransmissionReceiveState(ReceiveDirectoryMap& directories, std::string resume_folder)
    : directories_(directories), resume_folder_(std::move(resume_folder)) {}

TransmissionReceiveState::~TransmissionReceiveState() {
  // The descriptor is still open here only when neither Finish nor Abandon closed it. The resume
  // file then stays on disk with whatever it holds; nothing is saved at this point.
  if (resume_fd_ >= 0) {
    resume_grant_.Settle(resume_fd_);
    close(resume_fd_);
  }
}

// Adds up every file, whether received or not, by the same formula as SavedSize. Setup checks the
// sum against the limit, TakeBudgets asks for it, and ReadBack refuses a larger file, so it has to
// follow the written format.
std::uint64_t TransmissionReceiveState::ResumeSize() const {
  std::uint64_t size = ResumeHeaderSize(control_.name.size());
  for (const ControlFileEntry& f : control_.files) {
    size += ResumeEntrySize(f.virtual_path.size(), PacketBitmap::BytesFor(static_cast<std::int64_t>(f.packets)));
  }
  return size;
}

bool TransmissionReceiveState::FloorKeptFor(const std::string& folder, std::uint64_t need, std::int64_t* free) {
  auto known =
      std::find_if(floor_left_.begin(), floor_left_.end(), [&](const FloorLeft& f) { return f.folder == folder; });
  // Testing bytes against the floor first keeps the unsigned subtraction from wrapping. With a
  // floor of 100 and 150 left, a need of 30 passes and leaves 120; a second need of 30 finds only
  // 20 above the floor and asks the disk again.
  if (known != floor_left_.end() && known->bytes >= floor_ && known->bytes - floor_ >= need) {
    known->bytes -= need;
    *free = static_cast<std::int64_t>(known->bytes);
    return true;
  }
  if (!KeepsFloorFor(directories_, resume_folder_, log_, id_, folder, floor_, need, free)) return false;
  // Free space that cannot be known is asked again for every file.
  if (*free < 0) {
    if (known != floor_left_.end()) floor_left_.erase(known);
    return true;
  }
  // The result of insert is taken because growing the vector invalidates earlier iterators.
  if (known == floor_left_.end()) known = floor_left_.insert(floor_left_.end(), FloorLeft{folder, 0});
  known->bytes = static_cast<std::uint64_t>(*free) - std::min(static_cast<std::uint64_t>(*free), need);
  return true;
}

int TransmissionReceiveState::Setup(std::uint32_t transmission_id, const ControlTransmission* control) {
  // The settings of the map as they are now serve every file of the set-up.
  ReceiveDirectoryMap::SteadyLookups steady(directories_);
  if (set_up_) {
    RefusalLog::To(log_, "Receiver <%u> Reception set up twice", transmission_id);
    return RCV_E_FAIL;
  }
  if (!control) {
    RefusalLog::To(log_, "Receiver <%u> No control record to set the reception up from", transmission_id);
    return RCV_E_NOCONTROL;
  }
  // Set before the checks that follow, so a set-up refused by one of them cannot be tried again on
  // this object. A call without a control record returns earlier and does not use it up.
  set_up_ = true;
  id_ = transmission_id;
  control_ = *control;
  creation_ = reception_start_ = static_cast<std::uint64_t>(CurrentFileTime());
  if (std::string why; !SizesAgree(control_, &why)) {
    RefusalLog::To(log_, "Receiver <%u> Transmission <%.*s> refused: its sizes disagree: %s", id_,
                   static_cast<int>(control_.name.size()), control_.name.data(), why.c_str());
    return RCV_E_FAIL;
  }
  floor_ = MinimumFreeSpaceFromSettings();
  // Bounds each packet count before ResumeSize adds up bitmap sizes from them.
  for (std::size_t i = 0; i < control_.files.size(); ++i) {
    if (control_.files[i].packets > static_cast<std::uint64_t>(INT32_MAX)) {
      RefusalLog::To(log_, "Receiver <%u> File %zu of %llu packets, more than a bitmap holds", id_, i,
                     static_cast<unsigned long long>(control_.files[i].packets));
      return RCV_E_FAIL;
    }
  }
  if (const std::uint64_t size = ResumeSize(); size > kMaxResumeFileSize) {
    RefusalLog::To(log_, "Receiver <%u> Resume file of %llu bytes, more than %llu", id_,
                   static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxResumeFileSize));
    return RCV_E_FAIL;
  }
  try {
    // Built at its final size, because file states can be neither copied nor moved and the vector
    // could not grow. files_ stays empty if the allocation throws.
    std::vector<FileReceiveState> files(control_.files.size());
    files_.swap(files);
  } catch (const std::bad_alloc&) {
    RefusalLog::To(log_, "Receiver <%u> No memory for the states of %zu files", id_, control_.files.size());
    return RCV_E_NOMEMORY;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // Up to the opening of the resume file a failure simply returns: at most temporary folders
    // have been made, and Abandon removes only data and resume files.
    if (int r = files_[i].Setup(*this, control_.files[i]); r != RCV_OK) return r;
  }
  // Has to come before the resume file is read, since RestoreFrom looks for the earlier data under
  // the final temporary name.
  NameSharedDataFiles();
  // Only once every path is known to be one the station takes.
  if (TakeBudgets() != RCV_OK) return RCV_E_FAIL;
  for (FileReceiveState& f : files_) {
    if (f.MakeBitmap() != RCV_OK) return RCV_E_FAIL;
  }
  status_ = RS_Incomplete;
  if (OpenResumeFile() != RCV_OK) {
    Abandon();
    return RCV_E_FAIL;
  }
  // Only now: a data file kept from an earlier sending must not be resized
  // before the resume file says whether it is kept.
  for (FileReceiveState& f : files_) {
    if (f.PrepareData() != RCV_OK) {
      Abandon();
      return RCV_E_FAIL;
    }
  }
  // A start value above the real statuses, so that the first file replaces it.
  std::int32_t lowest = 0x0FFFFFFF;
  for (const FileReceiveState& f : files_) lowest = std::min(lowest, f.Status());
  status_ = DerivedStatus(lowest);
  return RCV_OK;
}

void TransmissionReceiveState::NameSharedDataFiles() {
  std::map<std::string, std::size_t> users;
  for (const FileReceiveState& f : files_) {
    if (!f.temp_path_.empty()) ++users[f.temp_path_];
  }
  // Needs the finished count, hence the second pass: the first of two files with one name must
  // change as well. The new name includes the file's position in the control record, so it is
  // found again only while the files keep their order.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    FileReceiveState& f = files_[i];
    if (f.temp_path_.empty() || users[f.temp_path_] < 2) continue;
    const std::string folder = f.temp_path_.substr(0, f.temp_path_.find_last_of('/'));
    f.temp_path_ = TempDataFile::IndexedPathFor(folder, f.file_name_, id_, i);
  }
}

int TransmissionReceiveState::TakeBudgets() {
  std::uint64_t bitmaps = 0;
  for (const FileReceiveState& f : files_) {
    // Only files still to be received get a bitmap in memory, so only these are counted, unlike in
    // ResumeSize.
    if (!f.temp_path_.empty()) bitmaps += PacketBitmap::BytesFor(static_cast<std::int64_t>(f.entry_.packets));
  }
  std::string why;
  if (!TakeReceptionShares(directories_, resume_folder_, log_, id_, bitmaps, ResumeSize(), bitmap_grant_,
                           resume_grant_, why)) {
    RefusalLog::To(log_, "Receiver <%u> Transmission <%.*s> refused: %s", id_, static_cast<int>(control_.name.size()),
                   control_.name.data(), why.c_str());
    return RCV_E_FAIL;
  }
  return RCV_OK;
}

int TransmissionReceiveState::OpenResumeFile() {
  new_resume_file_ = true;
  HeldResumeFile held;
  std::string why;
  const bool opened = OpenHeldResume(resume_folder_, id_, resume_grant_, held, why);
  resume_path_ = held.path;
  if (!opened) {
    RefusalLog::To(log_, "Receiver <%u> %s", id_, why.c_str());
    return RCV_E_FAIL;
  }
  resume_fd_ = held.fd;
  resume_created_ = !held.existed;
  const bool existed = held.existed;
  if (!existed) return RCV_OK;
  if (ReadBack()) {
    new_resume_file_ = false;
    return RCV_OK;
  }
  // ReadBack restores files one by one as it finds their entries, so some may already be restored
  // when it fails on a later one.
  for (FileReceiveState& f : files_) f.ForgetRestore();
  const bool emptied = ftruncate(resume_fd_, 0) == 0;
  // Kept aside because the call to Resized comes before the message and may change errno.
  const int saved = errno;
  resume_grant_.Resized(resume_fd_);
  if (!emptied) {
    RefusalLog::To(log_, "Receiver <%u> Resume file <%s> cannot be emptied: %s", id_, resume_path_.c_str(),
                   std::strerror(saved));
    return RCV_E_FAIL;
  }
  return RCV_OK;
}

bool TransmissionReceiveState::ReadBack() {
  struct stat st;
  if (fstat(resume_fd_, &st) != 0 || st.st_size <= 0) return false;
  // A file that matches this transmission has exactly the size it would be
  // written with; a larger one is not read at all.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > ResumeSize()) return false;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ReadWhole(resume_fd_, bytes.data(), bytes.size(), 0)) return false;
  ResumeHeader header;
  std::vector<ResumeEntry> stored;
  if (!ReadResumeFile(bytes, header, stored) || header.transmission_id != id_ ||
      header.bytes_per_packet != control_.bytes_per_packet || header.name != control_.name) {
    return false;
  }
  // Each file matches one stored entry at most, so that repeated entries
  // cannot stand in for a file that has none: the first one in file order
  // not taken yet. Only files of the entry's path can match, found by it
  // rather than by a walk over every file for each entry.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_path;
  for (std::size_t i = 0; i < files_.size(); ++i) by_path[files_[i].Entry().virtual_path].push_back(i);
  std::vector<bool> taken(files_.size(), false);
  std::size_t matched = 0;
  for (const ResumeEntry& s : stored) {
    // Guards the subtraction below, which would wrap for an empty path; the last byte cut off
    // there is the closing zero that Matches expects.
    if (s.path.empty()) continue;
    const auto candidates = by_path.find(s.path.substr(0, s.path.size() - 1));
    if (candidates == by_path.end()) continue;
    const std::vector<std::size_t>& same = candidates->second;
    const auto i =
        std::find_if(same.begin(), same.end(), [&](std::size_t k) { return !taken[k] && files_[k].Matches(s); });
    if (i == same.end()) continue;
    files_[*i].RestoreFrom(s);
    taken[*i] = true;
    ++matched;
  }
  // All or nothing: with three files and two matches, the caller drops both restored ones and
  // empties the resume file.
  if (matched != files_.size()) return false;
  // Taken over only after a full match, so a resumed transmission keeps its first creation time
  // while its reception start is that of the present set-up.
  creation_ = header.creation;
  return true;
}

void TransmissionReceiveState::Abandon() {
  for (FileReceiveState& f : files_) {
    if (f.data_created_) unlink(f.temp_path_.c_str());
    f.data_created_ = false;
  }
  if (resume_fd_ < 0) return;
  // Removed while still held, so that no other receiver opens it between.
  if (resume_created_) unlink(resume_path_.c_str());
  close(resume_fd_);
  resume_fd_ = -1;
}

int TransmissionReceiveState::Finish() {
  // Without an open resume file there is nothing to save, as after a failed set-up; a repeated
  // call ends here too.
  if (finished_ || resume_fd_ < 0) return RCV_OK;
  finished_ = true;
  bool written = false;
  // A bitmap claims only packets whose bytes are in their data file.
  for (FileReceiveState& f : files_) f.FlushData();
  if (status_ == RS_None || status_ == RS_Incomplete) {
    // Written from the bitmaps as they are: a copy would double what the
    // bitmap budget allows.
    ResumeFileWriter out(resume_fd_);
    ResumeHeader h;
    h.transmission_id = id_;
    h.bytes_per_packet = control_.bytes_per_packet;
    h.cycle_packets = control_.cycle_packets;
    h.file_count = files_.size();
    h.status = status_;
    h.creation = creation_;
    h.name = control_.name;
    out.Header(h);
    for (const FileReceiveState& f : files_) f.SaveTo(out);
    written = out.Finish();
    if (!written) {
      RefusalLog::To(log_, "Receiver <%u> Resume file <%s> cannot be written: %s", id_, resume_path_.c_str(),
                     std::strerror(errno));
    }
  }
  // Deleted while still held, so that no other receiver opens it between.
  if (!written) unlink(resume_path_.c_str());
  // Reached with the file written, or already unlinked because the transmission is done or the
  // write failed. The grant is settled while the descriptor is still open, as in the destructor.
  resume_grant_.Settle(resume_fd_);
  close(resume_fd_);
  resume_fd_ = -1;
  return RCV_OK;
}

std::uint64_t TransmissionReceiveState::SumReceived() const {
  std::uint64_t n = 0;
  for (const FileReceiveState& f : files_) n += f.Received();
  return n;
}

// The counts behind this sum are worked out by EndWrite, so a file still being written adds the
// figure from its last EndWrite, or 0 if it had none.
std::uint64_t TransmissionReceiveState::SumMissing() const {
  std::uint64_t n = 0;
  for (const FileReceiveState& f : files_) n += f.Missing();
  return n;
}

std::uint64_t TransmissionReceiveState::SumLost() const {
  std::uint64_t n = 0;
  for (const FileReceiveState& f : files_) n += f.Lost();
  return n;
}

}  // namespace tovra
