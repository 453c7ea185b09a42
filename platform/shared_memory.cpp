/*
 * Maps named memory objects and closes their descriptors straight away, since a mapping keeps its
 * memory without one. Failures come back as null with the reason in errno, so cleanup on those
 * paths must not disturb it. Both ways in record the object's device and inode, which the
 * creator's destructor later compares with whatever then bears the name.
 */
#include "platform/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

// "/name" for shm_open, or empty for a name it cannot take as one object.
std::string ObjectPath(const std::string& name) {
  // The explicit length 2 keeps the zero byte in the searched set. A name holding one would
  // otherwise be cut short by c_str() and reach a different object.
  if (name.empty() || name.size() > 250 || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return {};
  return "/" + name;
}

// Closes fd keeping the errno of the failure being reported.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

SharedMemory::SharedMemory(std::string path, std::uint8_t* data, std::uint64_t size, bool owner, dev_t dev,
                           ino_t ino)
    : path_(std::move(path)), data_(data), size_(size), owner_(owner), dev_(dev), ino_(ino) {}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, std::uint64_t size, mode_t mode) {
  const std::string path = ObjectPath(name);
  // The upper limit keeps the later cast to the signed off_t from turning negative.
  if (path.empty() || size == 0 || size > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return nullptr;
  }
  // O_EXCL makes an existing object an error, so its contents and mode are never taken over
  // unnoticed.
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) {
    // Our own leftover (a process that ended without closing) may go; the
    // sticky shared-memory folder keeps us from removing anyone else's.
    struct stat st;
    const int old = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    const bool ours = old >= 0 && fstat(old, &st) == 0 && st.st_uid == geteuid();
    if (old >= 0) close(old);
    if (ours && shm_unlink(path.c_str()) == 0)
      fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    else
      errno = EEXIST;
  }
  if (fd < 0) return nullptr;
  struct stat st;
  // With a umask of 022, a mode of 0666 would have been created as 0644; fchmod puts the lost bits
  // back.
  int err = fchmod(fd, mode) != 0 || fstat(fd, &st) != 0 ? errno : 0;
  // This also grows the new, empty object to its size. posix_fallocate returns its error number
  // instead of setting errno, hence the direct assignment.
  if (!err) err = posix_fallocate(fd, 0, static_cast<off_t>(size));
  void* data = MAP_FAILED;
  if (!err) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) err = errno;
  }
  close(fd);
  if (err) {
    // This call made the name, so a failed Create takes it away again.
    shm_unlink(path.c_str());
    errno = err;
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(path, static_cast<std::uint8_t*>(data), size, true, st.st_dev, st.st_ino));
}

std::unique_ptr<SharedMemory> SharedMemory::OpenReadOnly(const std::string& name) {
  const std::string path = ObjectPath(name);
  if (path.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    CloseKeepingErrno(fd);
    return nullptr;
  }
  // A reader arriving after the creator's shm_open but before its posix_fallocate finds a size of
  // 0 and gets EINVAL.
  if (st.st_size <= 0) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void* data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    CloseKeepingErrno(fd);
    return nullptr;
  }
  close(fd);
  return std::unique_ptr<SharedMemory>(new SharedMemory(path, static_cast<std::uint8_t*>(data),
                                                        static_cast<std::uint64_t>(st.st_size), false, st.st_dev,
                                                        st.st_ino));
}

SharedMemory::~SharedMemory() {
  munmap(data_, size_);
  if (!owner_) return;
  // Remove the name only while it is still ours.
  const int fd = shm_open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st;
  // Inode numbers are unique only within one file system, so the device has to match as well.
  const bool same = fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  close(fd);
  if (same) shm_unlink(path_.c_str());
}

}  // namespace tovra
