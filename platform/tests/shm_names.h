// Shared memory in tests: names are machine-wide, so each test run takes
// names of its own.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::test {

// A name no other process's tests use: prefix, the process id, a count.
inline std::string UniqueShmName(const std::string& prefix) {
  static int n = 0;
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// The permission bits of the object of that name; -1 when there is none.
inline int ShmMode(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st;
  const int mode = fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  close(fd);
  return mode;
}

}  // namespace tovra::test
