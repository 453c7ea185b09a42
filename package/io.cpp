/*
 * Wraps the POSIX calls that the package code uses, so that a transfer either moves the full count
 * or fails with errno set. It also converts between file times and FILETIME values, draws ids and
 * looks up system messages.
 */
#include "package/io.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "package/pkg_types.h"

namespace tovra::pkg {

namespace {
constexpr int64_t kUnixEpochSeconds = 11644473600;
}

// Callers clear errno beforehand where a short transfer may set none; EIO then stands in for it.
int FileError() {
  if (errno == 0) errno = EIO;
  return PKG_E_FILE;
}

bool ReadAt(int fd, void* buf, size_t n, uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    // Uses pread, so the descriptor's position stays where it was.
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // End of file sets no errno by itself, so EIO marks the short read.
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Seek(int fd, uint64_t pos) {
  return ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

bool Tell(int fd, uint64_t* pos) {
  const off_t p = ::lseek(fd, 0, SEEK_CUR);
  if (p < 0) return false;
  *pos = static_cast<uint64_t>(p);
  return true;
}

bool FileSize(int fd, uint64_t* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

uint64_t FileWriteTime(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? FileWriteTime(st) : 0;
}

uint64_t FileWriteTime(const struct stat& st) {
  const int64_t secs = static_cast<int64_t>(st.st_mtim.tv_sec) + kUnixEpochSeconds;
  if (secs < 0) return 0;
  // FILETIME counts units of 100 nanoseconds, ten million to the second, so 2500 nanoseconds add
  // 25.
  return static_cast<uint64_t>(secs) * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

namespace {
// The access time left alone, the last-write time from a FILETIME.
struct WriteTimes {
  explicit WriteTimes(uint64_t filetime) {
    ts[0].tv_sec = 0;
    // UTIME_OMIT tells the system to leave the access time as it is.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(filetime / 10000000ull) - kUnixEpochSeconds);
    ts[1].tv_nsec = static_cast<long>((filetime % 10000000ull) * 100);
  }
  struct timespec ts[2];
};
}  // namespace

bool SetWriteTime(const char* path, uint64_t filetime) {
  return ::utimensat(AT_FDCWD, path, WriteTimes(filetime).ts, 0) == 0;
}

bool SetWriteTimeFd(int fd, uint64_t filetime) { return ::futimens(fd, WriteTimes(filetime).ts) == 0; }

uint32_t DrawId() {
  // One generator per thread, seeded on its first use, so drawing needs no lock.
  static thread_local std::mt19937 gen([] {
    std::random_device rd;
    return rd() ^ static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  }());
  uint32_t id;
  do id = static_cast<uint32_t>(gen()); while (id == 0);
  return id;
}

}  // namespace tovra::pkg

#include <cstring>

namespace tovra::pkg {

std::string SystemText(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  // This is the GNU strerror_r, which returns the text and may leave buf unused. Numbers it does
  // not know give "Unknown error", turned into an empty string here.
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return std::string();
  return text;
}

}  // namespace tovra::pkg
