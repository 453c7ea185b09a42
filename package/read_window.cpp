/*
 * Serves reads from one block kept in memory. ReadBack refills the block when a request misses it;
 * ReadOn takes what the block holds and otherwise goes to the file without changing it. Both rely
 * on start_ and length_ describing the bytes held, a length_ of 0 meaning none.
 */
#include "package/read_window.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "package/io.h"

namespace tovra::pkg {

bool ReadWindow::ReadBack(int fd, void* out, size_t n, uint64_t offset) {
  if (length_ > 0 && offset >= start_ && offset - start_ <= length_ && n <= length_ - (offset - start_)) {
    std::memcpy(out, bytes_.get() + (offset - start_), n);
    return true;
  }
  // Emptied first, because a failed read below may leave the buffer partly overwritten.
  length_ = 0;
  const size_t want = n > kSize ? n : kSize;
  if (capacity_ < want) {
    bytes_.reset(new (std::nothrow) uint8_t[want]);
    capacity_ = bytes_ ? want : 0;
    // Without room for a window the bytes are read as they are asked for.
    if (!bytes_) return ReadAt(fd, out, n, offset);
  }
  const uint64_t end = offset + n;
  // Clamped at the file's start: with want 65536, 48 bytes at offset 100000 load from 34512, and
  // 48 bytes at offset 1000 load from 0.
  const uint64_t start = end > want ? end - want : 0;
  if (!ReadAt(fd, bytes_.get(), static_cast<size_t>(end - start), start)) return false;
  start_ = start;
  length_ = static_cast<size_t>(end - start);
  std::memcpy(out, bytes_.get() + (offset - start_), n);
  return true;
}

ssize_t ReadWindow::ReadOn(int fd, void* out, size_t n, uint64_t offset) {
  if (length_ > 0 && offset >= start_ && offset - start_ < length_) {
    const size_t held = length_ - static_cast<size_t>(offset - start_);
    const size_t k = n < held ? n : held;
    std::memcpy(out, bytes_.get() + (offset - start_), k);
    return static_cast<ssize_t>(k);
  }
  ssize_t r;
  do r = ::pread(fd, out, n, static_cast<off_t>(offset)); while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace tovra::pkg
