#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/home.h"
#include "platform/object_name.h"

namespace tovra {

std::string NamedMutexPath(const std::string& name) {
  const std::string bare = BareObjectName(name);
  return bare.empty() ? std::string() : RunDir() + "/" + bare + ".lock";
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOwned(const std::string& name) {
  const std::string path = NamedMutexPath(name);
  if (path.empty()) return nullptr;
  CreateDirectoryTree(RunDir());
  // Every local user may open it, as the station's other named objects.
  return CreateOwnedAt(path, 0666);
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOwnedAt(const std::string& path, unsigned mode) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return nullptr;
  fchmod(fd, static_cast<mode_t>(mode));
  // flock locks belong to the open file, so a second open in this process
  // conflicts as well.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<NamedMutex>(fd);
}

NamedMutex::~NamedMutex() { close(fd_); }

bool NamedMutexExists(const std::string& name) {
  const std::string path = NamedMutexPath(name);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}

}  // namespace tovra
