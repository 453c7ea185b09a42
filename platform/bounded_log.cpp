#include "platform/bounded_log.h"

#include "platform/files.h"
#include "platform/registry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tovra {
namespace {

std::uint64_t Megabytes(const char* key_path, const char* name, std::uint64_t fallback) {
  RegKey key;
  DWORD value = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, key_path) != ERROR_SUCCESS || key.QueryDword(name, value) != ERROR_SUCCESS) {
    return fallback;
  }
  return static_cast<std::uint64_t>(value) << 20;
}

int OpenLog(const std::string& path, bool follow_link) {
  return OpenWritable(path, O_WRONLY | O_APPEND | O_CREAT | (follow_link ? 0 : O_NOFOLLOW), 0644);
}

bool WriteAll(int fd, std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Free bytes of the descriptor's disk, -1 when they cannot be known.
std::int64_t FreeOf(int fd) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0) return -1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize);
}

// Moves a full file aside to "<path>.1" unless another writer did already
// (the path then names another file than fd's); fd then names a new file.
int MoveAside(const std::string& path, int fd, bool follow_link) {
  struct stat mine, named;
  flock(fd, LOCK_EX);
  const int found = follow_link ? stat(path.c_str(), &named) : lstat(path.c_str(), &named);
  if (fstat(fd, &mine) == 0 && found == 0 && mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
    rename(path.c_str(), (path + ".1").c_str());
  }
  close(fd);  // the lock with it
  return OpenLog(path, follow_link);
}

}  // namespace

LogFileBounds LogFileBoundsFromSettings() {
  LogFileBounds bounds;
  bounds.max_bytes = Megabytes("Software\\Vequor\\Tovra\\TovraSrv", "LogFileLimitMB", bounds.max_bytes);
  bounds.floor_bytes = Megabytes("Software\\Vequor\\Tovra\\Receive", "MinimumFreeSpaceMB", bounds.floor_bytes);
  return bounds;
}

bool BoundedLogFile::Append(const std::string& path, std::string_view line, const LogFileBounds& bounds,
                            const LineOf& line_of) {
  std::lock_guard<std::mutex> hold(lock_);
  int fd = OpenLog(path, follow_link_);
  if (fd < 0) return false;
  if (bounds.floor_bytes > 0) {
    const std::int64_t free = FreeOf(fd);
    if (free >= 0 && static_cast<std::uint64_t>(free) < bounds.floor_bytes + line.size()) {
      if (!stopped_) {
        stopped_ = true;
        WriteAll(fd, line_of("The disk of this log has " + std::to_string(free) +
                             " bytes free, below MinimumFreeSpaceMB (" + std::to_string(bounds.floor_bytes >> 20) +
                             " MB): no more lines until there is room"));
      }
      close(fd);
      return false;
    }
  }
  stopped_ = false;
  struct stat st;
  if (bounds.max_bytes > 0 && fstat(fd, &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) + line.size() > bounds.max_bytes) {
    fd = MoveAside(path, fd, follow_link_);
    if (fd < 0) return false;
  }
  const bool written = WriteAll(fd, line);
  return close(fd) == 0 && written;
}

}  // namespace tovra
