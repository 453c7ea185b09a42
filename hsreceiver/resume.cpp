// The resume file (version 1) of a high-speed transmission: opened at the
// set-up, read back by a retransmission, written when the transmission is
// left incomplete. Only the receiver that opened it writes or deletes it.
#include "hsreceiver/high_speed_receiver.h"

#include "hsreceiver/hs_resume_file.h"
#include "platform/files.h"
#include "receiver/core/reception_shares.h"
#include "receiver/core/resume_file.h"
#include "platform/whole_io.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

// Each failure says why here; the set-up adds its own line.
int HighSpeedReceiver::OpenResumeFile() {
  HeldResumeFile held;
  std::string why;
  const bool opened = OpenHeldResume(resume_folder_, id_, resume_grant_, held, why);
  resume_path_ = held.path;
  if (!opened) return Refused("Velarin <%d> %s", static_cast<int>(id_), why.c_str());
  resume_fd_ = held.fd;
  resume_created_ = !held.existed;
  return RCV_OK;
}

int HighSpeedReceiver::LoadResumeFile() {
  struct stat st;
  if (resume_fd_ < 0 || fstat(resume_fd_, &st) != 0) {
    return Refused("Velarin <%d> Resume file <%s> cannot be read", static_cast<int>(id_), resume_path_.c_str());
  }
  // Empty: the reception before this one ended before it could write what it
  // had. Nothing is known to be there, so everything is taken again.
  if (st.st_size == 0) return RCV_OK;
  // Only the header and the bitmap are read; what follows them is ignored.
  const std::size_t want = hs::kResumeHeader1 + bitmap_.Size();
  if (static_cast<std::uint64_t>(st.st_size) < want) {
    return Refused("Velarin <%d> Resume file of %lld bytes, shorter than its header and bitmap (%zu)",
                   static_cast<int>(id_), static_cast<long long>(st.st_size), want);
  }
  std::vector<std::uint8_t> bytes(want);
  if (!ReadWhole(resume_fd_, bytes.data(), bytes.size(), 0)) {
    return Refused("Velarin <%d> Resume file <%s> cannot be read: %s", static_cast<int>(id_), resume_path_.c_str(),
                   std::strerror(errno));
  }
  if (!hs::ReadResume(bytes, bitmap_, &kept_status_)) {
    return Refused("Velarin <%d> Resume file <%s> is not a version-1 resume file", static_cast<int>(id_),
                   resume_path_.c_str());
  }
  return RCV_OK;
}

int HighSpeedReceiver::SaveResumeFile() {
  if (resume_fd_ < 0) return RCV_E_FAIL;
  // The bitmap goes from where it is: a copy would double what the bitmap
  // budget allows.
  const auto header = hs::ResumeHeaderBytes(kept_status_);
  const bool written = WriteWhole(resume_fd_, header.data(), header.size(), 0) &&
                       (bitmap_.Size() == 0 || WriteWhole(resume_fd_, bitmap_.Data(), bitmap_.Size(), header.size()));
  return written ? RCV_OK : RCV_E_FAIL;
}

void HighSpeedReceiver::CloseResumeFile() {
  if (resume_fd_ >= 0) {
    resume_grant_.Settle(resume_fd_);  // written, deleted, or as it was found
    close(resume_fd_);
  }
  resume_fd_ = -1;
}

void HighSpeedReceiver::DeleteResumeFile() {
  // Deleted while still held, so that no other receiver opens it between.
  if (resume_fd_ >= 0) unlink(resume_path_.c_str());
}

}  // namespace tovra
