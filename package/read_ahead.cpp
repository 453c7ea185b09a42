/*
 * The adding thread moves at_ forward through At, and the helper walks the list once in Run,
 * sleeping whenever it is kFiles ahead. Both at_ and stop_ are guarded by mu_.
 */
#include "package/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace tovra::pkg {

void HintFile(const std::string& path, long bytes) {
  // Non-blocking, so that a file turned into a pipe meanwhile cannot hold the helper.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    ::posix_fadvise(fd, 0, std::min<off_t>(st.st_size, bytes), POSIX_FADV_WILLNEED);
  ::close(fd);
}

ReadAhead::ReadAhead(std::vector<std::string> paths) : paths_(std::move(paths)) {
  if (paths_.size() < 2) return;
  try {
    helper_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without the helper the files are read as they are added.
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, or the helper could miss the wake-up between its test and its sleep, and
    // join would never return.
    stop_ = true;
  }
  moved_.notify_one();
  if (helper_.joinable()) helper_.join();
}

void ReadAhead::At(std::size_t i) {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    at_ = i;
  }
  moved_.notify_one();
}

void ReadAhead::Run() {
  for (std::size_t next = 0; next < paths_.size(); ++next) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // With at_ 0, files 0 to 31 pass at once; At(5) lets it go on to 36.
      moved_.wait(lock, [&] { return stop_ || next < at_ + kFiles; });
      if (stop_) return;
    }
    // Runs with the lock released, so At does not wait for the disk.
    if (!paths_[next].empty()) HintFile(paths_[next], kBytesPerFile);
  }
}

}  // namespace tovra::pkg
