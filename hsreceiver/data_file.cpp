// The set-up of a high-speed transmission's one file: its destination, the
// check for a file already there, the temporary data file and the resume
// file; and the data file's closing.
#include "hsreceiver/high_speed_receiver.h"

#include "component/post_processor.h"
#include "component/receiver.h"
#include "component/transmission_info.h"
#include "platform/files.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/reception_shares.h"
#include "receiver/core/refusal_log.h"
#include "receiver/core/resume_file.h"
#include "hsreceiver/hs_resume_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr unsigned kPathBuffer = 260;

}  // namespace

int HighSpeedReceiver::MapDestination() {
  std::string folder = header_.Folder();
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const std::string name = header_.FileName();
  if (name.empty()) return Refused("Velarin <%d> Set-up failed: no file name", static_cast<int>(id_));
  virtual_path_ = folder + name;
  file_size_ = transmission_size_ = header_.data_size;
  if (header_.fec_code != 0 && (header_.flags & hs::kFlagFecNamingLow) && (header_.flags & hs::kFlagFecNamingHigh)) {
    if (header_.fec_code > kCompressedCodeBase) {
      return Refused("Velarin <%d> Set-up failed: error-correction code %d above %u", static_cast<int>(id_),
                     static_cast<int>(header_.fec_code), kCompressedCodeBase);
    }
    // A NUL or a separator would make another path of it than the sender's.
    const char last = static_cast<char>(header_.TrueLastCharacter());
    if (last == '\0' || last == '\\' || last == '/') {
      return Refused("Velarin <%d> Set-up failed: the true last character of <%s> is no name's", static_cast<int>(id_),
                     virtual_path_.c_str());
    }
    virtual_path_.back() = last;
    file_size_ = header_.TrueFileSize();
  }
  char path[kPathBuffer];
  bool names_folder = false;
  if (directories_.MapVirtualPath(path, sizeof path, virtual_path_.c_str(), &names_folder) != 0) {
    if (names_folder) {
      return Refused("Velarin <%d> Set-up failed: virtual path <%s> names a receive folder itself",
                     static_cast<int>(id_), virtual_path_.c_str());
    }
    return Refused("Velarin <%d> Set-up failed: no receive directory for <%s>", static_cast<int>(id_),
                   virtual_path_.c_str());
  }
  local_path_ = path;
  const std::size_t slash = local_path_.find_last_of('/');
  local_folder_ = local_path_.substr(0, slash);
  file_name_ = local_path_.substr(slash + 1);
  return RCV_OK;
}

int HighSpeedReceiver::OpenDataFile() {
  // Nothing is reserved for what is announced: the data file's space is
  // reserved a region at a time as the data comes, above the floor.
  std::int64_t free = 0;
  RefusalLog upkeep_log;
  const std::uint64_t need = TempDataFile::FirstRegionNeed(temp_path_, transmission_size_);
  if (!KeepsFloorFor(directories_, resume_folder_, &upkeep_log, id_, temp_path_.substr(0, temp_path_.find_last_of('/')),
                     floor_, need, &free)) {
    Log("Velarin <%d> The disk of <%s> has %lld bytes free, less than MinimumFreeSpaceMB (%llu MB) besides the %llu"
        " bytes its data starts with",
        static_cast<int>(id_), temp_path_.c_str(), static_cast<long long>(free),
        static_cast<unsigned long long>(floor_ >> 20), static_cast<unsigned long long>(need));
    errno = ENOSPC;
    return RCV_E_FAIL;
  }
  if (TempDataFile::Prepare(temp_path_, transmission_size_, &data_created_) != RCV_OK ||
      data_.Open(temp_path_, floor_) != RCV_OK) {
    return RCV_E_FAIL;  // told by the set-up, with errno's text
  }
  return RCV_OK;
}

bool HighSpeedReceiver::TakeFoundData(const struct stat& found) {
  const auto size = static_cast<std::uint64_t>(found.st_size);
  if (kept_status_ != 0 && S_ISREG(found.st_mode) && size == file_size_) {
    // The chain made the file of it in an earlier sending and only its
    // delivery failed: neither received nor repaired again.
    status_ = kept_status_;
    bitmap_.SetAll();
    Log("Velarin <%d> Data file <%s> kept from an earlier sending: delivered as it stands", static_cast<int>(id_),
        temp_path_.c_str());
    return true;
  }
  kept_status_ = 0;
  if (size != transmission_size_) {
    // Rewritten by a step (a repair, say) whose result was not kept, as
    // when the station stopped before its delivery: the stored packets are
    // no longer where they were written.
    Log("Velarin <%d> RETRANSMISSION but different files size (%d!=%d)", static_cast<int>(id_),
        static_cast<int>(transmission_size_), static_cast<int>(size));
    Log("Velarin <%d> Data file <%s> received afresh", static_cast<int>(id_), temp_path_.c_str());
    if (bitmap_.Size() > 0) std::memset(bitmap_.Data(), 0, bitmap_.Size());
  }
  return false;
}

void HighSpeedReceiver::AbandonSetUp() {
  CloseDataFile();
  if (data_created_) unlink(temp_path_.c_str());
  data_created_ = false;
  // Removed while still held, so that no other receiver opens it between.
  if (resume_created_) DeleteResumeFile();
  resume_created_ = false;
}

int HighSpeedReceiver::SetUp() {
  if (MapDestination() != RCV_OK) return RCV_E_FAIL;  // told where it failed
  struct stat st;
  if (stat(local_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const std::int64_t sent = header_.modification_time;
    const std::int64_t there = st.st_mtim.tv_sec;
    if (sent - there <= 2 && there - sent <= 2 && static_cast<std::uint32_t>(st.st_size) == file_size_) {
      status_ = RS_AlreadyPresent;
      Log("Velarin <%d> Nothing to receive: <%s> is already present", static_cast<int>(id_), local_path_.c_str());
      return RCV_NOTHINGTORECEIVE;
    }
  }
  // Before anything is made for it.
  if (TakeBudgets() != RCV_OK) return RCV_E_FAIL;
  char folder[kPathBuffer];
  if (directories_.MapTempFolder(folder, sizeof folder, local_path_.c_str()) != 0) {
    return Refused("Velarin <%d> Set-up failed: no temporary folder for <%s>", static_cast<int>(id_),
                   local_path_.c_str());
  }
  if (!CreateDirectoryTree(folder)) {
    return Refused("Velarin <%d> Set-up failed: temporary folder <%s> cannot be made: %s", static_cast<int>(id_),
                   folder, std::strerror(errno));
  }
  temp_path_ = TempDataFile::PathFor(folder, file_name_, id_);
  floor_ = MinimumFreeSpaceFromSettings();
  struct stat found;
  const bool retransmission = lstat(temp_path_.c_str(), &found) == 0;
  // The resume file first: it says whether the data file found is kept, and
  // a kept one must not be resized.
  if (OpenResumeFile() != RCV_OK) {
    Log("Velarin <%d> Failed to open ZTI file", static_cast<int>(id_));
    AbandonSetUp();
    return RCV_E_FAIL;
  }
  if (header_.data_packets > 0 && !bitmap_.Resize(static_cast<std::int32_t>(header_.data_packets))) {
    AbandonSetUp();
    return Refused("Velarin <%d> Set-up failed: no memory for a bitmap of %d packets", static_cast<int>(id_),
                   static_cast<int>(header_.data_packets));
  }
  if (retransmission) {
    Log("Velarin <%d> RETRANSMISSION <%s> ", static_cast<int>(id_), temp_path_.c_str());
    if (LoadResumeFile() != RCV_OK) {
      Log("Velarin <%d> Failed to load ZTI file", static_cast<int>(id_));
      AbandonSetUp();
      return RCV_E_FAIL;
    }
    Log("Velarin <%d> ZTI file loaded successfully", static_cast<int>(id_));
    if (TakeFoundData(found)) return RCV_OK;
  }
  if (OpenDataFile() != RCV_OK) {
    // Such as no room for it on its disk.
    Log("Velarin <%d> Failed to open data file <%s>: %s", static_cast<int>(id_), temp_path_.c_str(),
        std::strerror(errno));
    AbandonSetUp();
    return RCV_E_FAIL;
  }
  return RCV_OK;
}

int HighSpeedReceiver::TakeBudgets() {
  const std::uint64_t bitmap = PacketBitmap::BytesFor(header_.data_packets);
  RefusalLog upkeep_log;
  std::string why;
  if (!TakeReceptionShares(directories_, resume_folder_, &upkeep_log, id_, bitmap, hs::kResumeHeader1 + bitmap,
                           bitmap_grant_, resume_grant_, why)) {
    return Refused("Velarin <%d> Set-up failed: transmission <%s>: %s", static_cast<int>(id_), virtual_path_.c_str(),
                   why.c_str());
  }
  return RCV_OK;
}

void HighSpeedReceiver::CloseDataFile() {
  if (data_.IsOpen() && data_.Flush() != RCV_OK) ForgetLost(errno);
  data_.Close();
}

void HighSpeedReceiver::ForgetLost(int error) {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  if (!data_.TakeLost(header_.payload_size, &first, &end)) return;
  const std::int64_t dropped = bitmap_.ClearRange(first, end);
  // Every such write says so: the packets it took back come again.
  const std::uint64_t number = header_.control_packets + 1;
  Log("Velarin <%d> Data packets <%llu> to <%llu> not written (%lld taken back as missing): %s",
      static_cast<int>(id_), static_cast<unsigned long long>(number + first),
      static_cast<unsigned long long>(number + end - 1), static_cast<long long>(dropped),
      data_.NoRoom() ? data_.NoRoomCause() : std::strerror(error));
}

}  // namespace tovra
