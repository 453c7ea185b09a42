// Writing below a folder that others may write into, such as received files
// landing in a receive folder or package entries in their destination: the
// walk starts at an open folder and never follows a link below it, and every
// write then goes through the descriptor of the folder it lands in (openat,
// renameat), so that a link planted or swapped in on the way cannot redirect
// it. Header-only, for the package library, which carries no platform code.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

// The folder reached from the open folder `dir` through each component of
// `below` ("/"-separated; empty and "." components count for nothing),
// missing ones made with `mode`. A link or anything but a folder on the way
// fails with ENOTDIR, a ".." component with EACCES. The new descriptor
// (close-on-exec), or -1 with errno set; `dir` stays the caller's.
inline int OpenFolderBelow(int dir, std::string_view below, mode_t mode) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int at = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  std::size_t pos = 0;
  while (at >= 0 && pos < below.size()) {
    std::size_t end = below.find('/', pos);
    if (end == std::string_view::npos) end = below.size();
    const std::string name(below.substr(pos, end - pos));
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    int next = -1;
    if (name == "..") {
      errno = EACCES;
    } else {
      next = ::openat(at, name.c_str(), kFlags);
      if (next < 0 && errno == ENOENT && (::mkdirat(at, name.c_str(), mode) == 0 || errno == EEXIST)) {
        next = ::openat(at, name.c_str(), kFlags);
      }
      // A link fails as what it is not, a folder, whichever the kernel says.
      if (next < 0 && errno == ELOOP) errno = ENOTDIR;
    }
    const int fault = errno;
    ::close(at);
    errno = fault;
    at = next;
  }
  return at;
}

}  // namespace tovra
