// Positioned reads and writes of a whole range, going on after short
// transfers and interruptions; false when the range cannot be moved whole.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
#include <unistd.h>

namespace tovra {

template <class Transfer, class Byte>
bool TransferWhole(Transfer transfer, int fd, Byte* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool ReadWhole(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  return TransferWhole(::pread, fd, data, size, offset);
}

inline bool WriteWhole(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  return TransferWhole(::pwrite, fd, data, size, offset);
}

// The pieces of `pieces` one after the other from offset, as one positioned
// gather write (or several, past the system's count of pieces a call); the
// pieces are used up as they are written.
inline bool WriteWholeGathered(int fd, iovec* pieces, int count, std::uint64_t offset) {
  constexpr int kMaxPieces = 1024;  // IOV_MAX on Linux
  while (count > 0) {
    const ssize_t n = ::pwritev(fd, pieces, count < kMaxPieces ? count : kMaxPieces, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    offset += static_cast<std::uint64_t>(n);
    for (std::size_t left = static_cast<std::size_t>(n); left > 0 || (count > 0 && pieces->iov_len == 0);) {
      const std::size_t take = left < pieces->iov_len ? left : pieces->iov_len;
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + take;
      pieces->iov_len -= take;
      left -= take;
      if (pieces->iov_len == 0) {
        ++pieces;
        --count;
        if (count == 0) break;
      }
    }
  }
  return true;
}

}  // namespace tovra
