// Positioned reads and writes of a whole range, going on after short
// transfers and interruptions; false when the range cannot be moved whole.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

}  // namespace tovra
