// The resume file (version 1) of a high-speed transmission: opened at the
// set-up, read back by a retransmission, written when the transmission is
// left incomplete. Only the receiver that opened it writes or deletes it.
#include "hsreceiver/high_speed_receiver.h"

#include "hsreceiver/hs_resume_file.h"
#include "platform/files.h"
#include "receiver/core/resume_file.h"
#include "platform/whole_io.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

int HighSpeedReceiver::OpenResumeFile() {
  if (resume_folder_.empty() || !CreateDirectoryTree(resume_folder_)) return -1;
  resume_path_ = ResumeFilePath(resume_folder_, id_);
  if (resume_path_.size() > 259) return -1;
  bool existed = false;
  resume_fd_ = OpenHeldResumeFile(resume_path_, &existed);
  return resume_fd_ < 0 ? -1 : 0;
}

int HighSpeedReceiver::LoadResumeFile() {
  struct stat st;
  if (resume_fd_ < 0 || fstat(resume_fd_, &st) != 0) return -1;
  // Empty: the reception before this one ended before it could write what it
  // had. Nothing is known to be there, so everything is taken again.
  if (st.st_size == 0) return 0;
  // Only the header and the bitmap are read; what follows them is ignored.
  const std::size_t want = hs::kResumeHeader1 + bitmap_.Size();
  if (static_cast<std::uint64_t>(st.st_size) < want) return -1;
  std::vector<std::uint8_t> bytes(want);
  if (!ReadWhole(resume_fd_, bytes.data(), bytes.size(), 0)) return -1;
  return hs::ReadResume(bytes, bitmap_) ? 0 : -1;
}

int HighSpeedReceiver::SaveResumeFile() {
  if (resume_fd_ < 0) return -1;
  const std::vector<std::uint8_t> bytes = hs::ResumeBytes(bitmap_);
  return WriteWhole(resume_fd_, bytes.data(), bytes.size(), 0) ? 0 : -1;
}

void HighSpeedReceiver::CloseResumeFile() {
  if (resume_fd_ >= 0) close(resume_fd_);
  resume_fd_ = -1;
}

void HighSpeedReceiver::DeleteResumeFile() {
  // Deleted while still held, so that no other receiver opens it between.
  if (resume_fd_ >= 0) unlink(resume_path_.c_str());
}

}  // namespace tovra
