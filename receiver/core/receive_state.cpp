#include "receiver/core/receive_state.h"

#include "component/transmission_info.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "receiver/core/receive_directory_map.h"
#include "platform/whole_io.h"
#include "script/builtins/script_time.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr unsigned kPathBuffer = 260;

std::int32_t DerivedStatus(std::int32_t lowest) {
  if (lowest <= 0) return RS_None;
  return lowest > RS_KeptNewer ? RS_Complete : lowest;
}

}  // namespace

// ---- one file ----

int FileReceiveState::Setup(TransmissionReceiveState& owner, const ControlFileEntry& entry) {
  if (owner_ || entry.virtual_path.empty() || entry.packets > static_cast<std::uint64_t>(INT32_MAX)) return -1;
  owner_ = &owner;
  entry_ = entry;
  const std::string virtualPath(entry.virtual_path);
  char path[kPathBuffer];
  if (owner.directories_.MapVirtualPath(path, sizeof path, virtualPath.c_str()) != 0) return -1;
  local_path_ = path;
  const std::size_t slash = local_path_.find_last_of('/');
  local_folder_ = local_path_.substr(0, slash);
  file_name_ = local_path_.substr(slash + 1);

  status_ = RS_Incomplete;
  received_ = missing_ = lost_ = arrived_ = 0;
  struct stat st;
  if (!(entry.flags & kFileNoCompare) && stat(local_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const std::int64_t sent = entry.modification_time;
    const std::int64_t there = st.st_mtim.tv_sec;
    if ((entry.flags & kFileKeepNewer) && sent < there) {
      status_ = RS_KeptNewer;
    } else if (sent - there <= 2 && there - sent <= 2 && static_cast<std::uint64_t>(st.st_size) == entry.size) {
      status_ = RS_AlreadyPresent;
    }
  }
  if (status_ != RS_Incomplete) return 0;

  char folder[kPathBuffer];
  if (owner.directories_.MapTempFolder(folder, sizeof folder, local_path_.c_str()) != 0 ||
      !CreateDirectoryTree(folder)) {
    return -1;
  }
  temp_path_ = TempDataFile::PathFor(folder, file_name_, owner.id_);
  if (entry.packets > 0 && !bitmap_.Resize(static_cast<std::int32_t>(entry.packets))) return -1;
  // A file of no packets has all it will get: its (empty) data is complete.
  if (entry.packets == 0) status_ = RS_Complete;
  return 0;
}

int FileReceiveState::PrepareData() {
  if (temp_path_.empty() || kept_) return 0;
  return TempDataFile::Prepare(temp_path_, entry_.transmission_size);
}

std::int64_t FileReceiveState::TempDataSize() const {
  struct stat st;
  if (temp_path_.empty() || lstat(temp_path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

int FileReceiveState::BeginWrite() {
  if (status_ > RS_Incomplete || file_.IsOpen()) return 0;
  if (reception_start_ == 0) reception_start_ = static_cast<std::uint64_t>(CurrentFileTime());
  return file_.Open(temp_path_);
}

int FileReceiveState::WritePacket(std::uint64_t index, const void* payload, std::int32_t length) {
  ++arrived_;
  if (status_ != RS_Incomplete || bitmap_.IsSet(index)) return 0;
  if (!owner_ || index >= static_cast<std::uint64_t>(bitmap_.Bits()) || length < 0 ||
      static_cast<std::uint32_t>(length) > owner_->control_.bytes_per_packet || (length > 0 && !payload)) {
    return -1;
  }
  const std::uint64_t offset = index * owner_->control_.bytes_per_packet;
  if (file_.WriteAt(offset, payload, static_cast<std::size_t>(length)) != 0) return -1;
  ++received_;
  bitmap_.Set(index);
  return 0;
}

int FileReceiveState::EndWrite() {
  if (!file_.IsOpen()) return 0;
  reception_stop_ = static_cast<std::uint64_t>(CurrentFileTime());
  file_.Close();
  if (status_ <= RS_Complete) {
    status_ = bitmap_.FirstMissing() == -1 ? RS_Complete : RS_Incomplete;
    missing_ = static_cast<std::uint64_t>(bitmap_.Bits() - bitmap_.CountSet());
    lost_ = entry_.packets - arrived_;
  }
  return 0;
}

std::uint64_t FileReceiveState::SavedSize() const {
  return ResumeEntrySize(entry_.virtual_path.size(), PacketBitmap::BytesFor(static_cast<std::int64_t>(entry_.packets)));
}

std::size_t FileReceiveState::SaveTo(std::uint8_t* buffer, std::size_t space) const {
  const std::uint64_t size = SavedSize();
  if (size > space) return 0;
  ResumeEntry e;
  e.status = status_;
  e.packets = entry_.packets;
  e.flags = entry_.flags;
  e.modification_time = entry_.modification_time;
  e.attributes = entry_.attributes;
  e.kept = kept_ ? 1 : 0;
  e.size = entry_.size;
  const std::size_t bytes = PacketBitmap::BytesFor(static_cast<std::int64_t>(entry_.packets));
  const bool store = (status_ == RS_None || status_ == RS_Incomplete) && bitmap_.Size() == bytes;
  WriteResumeEntry(buffer, e, entry_.virtual_path, bytes, store ? bitmap_.Data() : nullptr);
  return static_cast<std::size_t>(size);
}

bool FileReceiveState::Matches(const ResumeEntry& s) const {
  return s.packets == entry_.packets && s.flags == entry_.flags && s.modification_time == entry_.modification_time &&
         s.attributes == entry_.attributes && s.size == entry_.size && s.path.size() == entry_.virtual_path.size() + 1 &&
         s.path.back() == '\0' && s.path.substr(0, entry_.virtual_path.size()) == entry_.virtual_path;
}

int FileReceiveState::RestoreFrom(const ResumeEntry& s) {
  if (restored_ || (status_ != RS_None && status_ != RS_Incomplete)) return 0;
  if (s.kept) {
    // Processed in an earlier sending (repaired and decoded, say): it is
    // neither received nor processed again, only delivered with the rest.
    // Its data must still be the file it became.
    if ((s.status == RS_Complete || s.status == RS_Repaired) && entry_.packets > 0 &&
        TempDataSize() == static_cast<std::int64_t>(entry_.size)) {
      status_ = s.status;
      kept_ = true;
      bitmap_.SetAll();
      restored_ = true;
    }
    return 0;
  }
  // The stored packets are where they were written only while the data file
  // still has the size it was prepared with; one that a step rewrote (and a
  // crash kept from saying so) or that is gone is received afresh.
  if (s.bitmap.size() < bitmap_.Size() || TempDataSize() != static_cast<std::int64_t>(entry_.transmission_size)) {
    return 0;
  }
  bitmap_.Assign(s.bitmap.data());
  restored_ = true;
  // Every packet came before, but the file was not delivered: a
  // retransmission needs none of it again.
  if (bitmap_.Bits() > 0 && bitmap_.FirstMissing() == -1) status_ = RS_Complete;
  return 0;
}

void FileReceiveState::MarkKept() { kept_ = status_ == RS_Complete || status_ == RS_Repaired; }

void FileReceiveState::ForgetRestore() {
  if (restored_ && bitmap_.Size() > 0) std::memset(bitmap_.Data(), 0, bitmap_.Size());
  if (restored_ && (status_ == RS_Complete || status_ == RS_Repaired) && entry_.packets > 0) status_ = RS_Incomplete;
  restored_ = false;
  kept_ = false;
}

// ---- the transmission ----

TransmissionReceiveState::TransmissionReceiveState()
    : TransmissionReceiveState(ModuleReceiveDirectories(), ModuleResumeFolder()) {}

TransmissionReceiveState::TransmissionReceiveState(ReceiveDirectoryMap& directories, std::string resumeFolder)
    : directories_(directories), resume_folder_(std::move(resumeFolder)) {}

TransmissionReceiveState::~TransmissionReceiveState() {
  if (resume_fd_ >= 0) close(resume_fd_);
}

std::uint64_t TransmissionReceiveState::ResumeSize() const {
  std::uint64_t size = ResumeHeaderSize(control_.name.size());
  for (const ControlFileEntry& f : control_.files) {
    size += ResumeEntrySize(f.virtual_path.size(), PacketBitmap::BytesFor(static_cast<std::int64_t>(f.packets)));
  }
  return size;
}

int TransmissionReceiveState::Setup(std::uint32_t transmissionId, const ControlTransmission* control) {
  if (set_up_) return -1;
  if (!control) return -30;
  set_up_ = true;
  id_ = transmissionId;
  control_ = *control;
  creation_ = reception_start_ = static_cast<std::uint64_t>(CurrentFileTime());
  for (const ControlFileEntry& f : control_.files) {
    if (f.packets > static_cast<std::uint64_t>(INT32_MAX)) return -1;
  }
  if (ResumeSize() > kMaxResumeFileSize) return -1;
  try {
    std::vector<FileReceiveState> files(control_.files.size());
    files_.swap(files);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (int r = files_[i].Setup(*this, control_.files[i]); r != 0) return r;
  }
  status_ = RS_Incomplete;
  if (OpenResumeFile() != 0) return -1;
  // Only now: a data file kept from an earlier sending must not be resized
  // before the resume file says whether it is kept.
  for (FileReceiveState& f : files_) {
    if (f.PrepareData() != 0) return -1;
  }
  std::int32_t lowest = 0x0FFFFFFF;
  for (const FileReceiveState& f : files_) lowest = std::min(lowest, f.Status());
  status_ = DerivedStatus(lowest);
  return 0;
}

int TransmissionReceiveState::OpenResumeFile() {
  if (resume_folder_.empty() || !CreateDirectoryTree(resume_folder_)) return -1;
  resume_path_ = ResumeFilePath(resume_folder_, id_);
  if (resume_path_.size() > 259) return -1;
  new_resume_file_ = true;
  bool existed = false;
  resume_fd_ = OpenHeldResumeFile(resume_path_, &existed);
  if (resume_fd_ < 0) return -1;
  if (!existed) return 0;
  if (ReadBack()) {
    new_resume_file_ = false;
    return 0;
  }
  for (FileReceiveState& f : files_) f.ForgetRestore();
  if (ftruncate(resume_fd_, 0) != 0) return -1;
  return 0;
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
  // cannot stand in for a file that has none.
  std::vector<bool> taken(files_.size(), false);
  std::size_t matched = 0;
  for (const ResumeEntry& s : stored) {
    std::size_t i = 0;
    while (i < files_.size() && (taken[i] || !files_[i].Matches(s))) ++i;
    if (i == files_.size()) continue;
    files_[i].RestoreFrom(s);
    taken[i] = true;
    ++matched;
  }
  if (matched != files_.size()) return false;
  creation_ = header.creation;
  return true;
}

int TransmissionReceiveState::Finish() {
  if (finished_ || resume_fd_ < 0) return 0;
  finished_ = true;
  bool written = false;
  if (status_ == RS_None || status_ == RS_Incomplete) {
    std::vector<std::uint8_t> buffer;
    try {
      buffer.assign(static_cast<std::size_t>(ResumeSize()), 0);
    } catch (const std::bad_alloc&) {
      buffer.clear();
    }
    if (!buffer.empty()) {
      ResumeHeader h;
      h.transmission_id = id_;
      h.bytes_per_packet = control_.bytes_per_packet;
      h.cycle_packets = control_.cycle_packets;
      h.file_count = files_.size();
      h.status = status_;
      h.creation = creation_;
      h.name = control_.name;
      WriteResumeHeader(buffer.data(), h);
      std::size_t at = ResumeHeaderSize(control_.name.size());
      written = true;
      for (const FileReceiveState& f : files_) {
        const std::size_t n = f.SaveTo(buffer.data() + at, buffer.size() - at);
        written = written && n > 0;
        at += n;
      }
      written = written && WriteWhole(resume_fd_, buffer.data(), buffer.size(), 0) &&
                ftruncate(resume_fd_, static_cast<off_t>(buffer.size())) == 0;
    }
  }
  close(resume_fd_);
  resume_fd_ = -1;
  if (!written) unlink(resume_path_.c_str());
  return 0;
}

std::uint64_t TransmissionReceiveState::SumReceived() const {
  std::uint64_t n = 0;
  for (const FileReceiveState& f : files_) n += f.Received();
  return n;
}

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
