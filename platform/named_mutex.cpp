#include "platform/named_mutex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/object_name.h"

namespace tovra {
namespace {

// The station's user may lock the file; the administrators' group may open
// it to see whether it is held.
constexpr mode_t kOwnerBits = 0600;
constexpr mode_t kGroupBits = 0040;

// Opens or makes the lock file at path and locks it; the file must be the
// station's user's regular file, which then gets the modes the access gives.
std::unique_ptr<NamedMutex> Lock(const std::string& path, mode_t owner_bits, mode_t group_bits,
                                 const RunFolderAccess& access, NamedObjectError* error) {
  // Without following a link and without waiting on a FIFO that someone put
  // under the name.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, owner_bits);
  if (fd < 0) {
    const int e = errno;
    Refuse(error, e == ELOOP ? NamedObjectFault::kForeign : NamedObjectFault::kFailed,
           e == ELOOP ? path + " is a symbolic link" : path + ": " + std::strerror(e));
    return nullptr;
  }
  if (!FitRunObject(fd, path, S_IFREG, owner_bits, group_bits, access, error)) {
    close(fd);
    return nullptr;
  }
  // flock locks belong to the open file, so a second open in this process
  // conflicts as well.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    Refuse(error, e == EWOULDBLOCK ? NamedObjectFault::kHeld : NamedObjectFault::kFailed,
           e == EWOULDBLOCK ? path + " is held by another process" : path + ": " + std::strerror(e));
    return nullptr;
  }
  return std::make_unique<NamedMutex>(fd);
}

}  // namespace

std::string NamedMutexPath(const std::string& name) {
  const std::string bare = BareObjectName(name);
  return bare.empty() ? std::string() : RunDir() + "/" + bare + ".lock";
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOwned(const std::string& name, NamedObjectError* error) {
  const std::string path = NamedMutexPath(name);
  if (path.empty()) {
    Refuse(error, NamedObjectFault::kBadName, "\"" + name + "\" cannot name a mutex");
    return nullptr;
  }
  RunFolderAccess access;
  if (!OpenRunFolder(&access, error)) return nullptr;
  return Lock(path, kOwnerBits, kGroupBits, access, error);
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOwnedAt(const std::string& path, unsigned mode, NamedObjectError* error) {
  // A folder of the caller's: the mode is the caller's too.
  return Lock(path, static_cast<mode_t>(mode), 0, RunFolderAccess{}, error);
}

NamedMutex::~NamedMutex() { close(fd_); }

bool NamedMutexExists(const std::string& name) {
  const std::string path = NamedMutexPath(name);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}

}  // namespace tovra
