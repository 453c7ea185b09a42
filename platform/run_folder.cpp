#include "platform/run_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/home.h"

namespace tovra {
namespace {

constexpr mode_t kModeBits = 07777;
constexpr mode_t kGroupFolderMode = 02750;
constexpr mode_t kPrivateFolderMode = 0700;

std::string SystemText(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::string OwnerText(const std::string& path, const struct stat& st) {
  return path + " belongs to uid " + std::to_string(st.st_uid) + ", not to the station's user (uid " +
         std::to_string(geteuid()) + ")";
}

// Makes every missing folder above path, as the umask gives them; what
// cannot be made shows when the path itself is made.
void MakeParents(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0777);
}

// Closes the descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The folder at path, made private when it is missing, opened without
// following a link at its last step when follow is false; it must be a
// folder of the station's user. -1 with the reason in *error.
int OpenOwnFolder(const std::string& path, bool follow, struct stat& st, NamedObjectError* error) {
  if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    Refuse(error, NamedObjectFault::kFailed, SystemText(path, errno));
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int e = errno;
    // A link or a file where the folder should be.
    Refuse(error, e == ENOTDIR || e == ELOOP ? NamedObjectFault::kForeign : NamedObjectFault::kFailed,
           e == ENOTDIR || e == ELOOP ? path + " is not a folder" : SystemText(path, e));
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    Refuse(error, NamedObjectFault::kFailed, SystemText(path, errno));
    close(fd);
    return -1;
  }
  if (st.st_uid != geteuid()) {
    Refuse(error, NamedObjectFault::kForeign, OwnerText(path, st));
    close(fd);
    return -1;
  }
  return fd;
}

bool SetFolderMode(int fd, const struct stat& st, mode_t mode, const std::string& path, NamedObjectError* error) {
  if ((st.st_mode & kModeBits) != mode && fchmod(fd, mode) != 0)
    return Refuse(error, NamedObjectFault::kFailed, SystemText(path, errno));
  return true;
}

// Whether the folder's group holds: the set-group-ID bit with the group's
// search access, as PrepareRunFolder leaves it.
bool GrantsGroup(const struct stat& st) { return (st.st_mode & S_ISGID) && (st.st_mode & S_IXGRP); }

}  // namespace

bool Refuse(NamedObjectError* error, NamedObjectFault fault, std::string text) {
  if (error) {
    error->fault = fault;
    error->text = std::move(text);
  }
  return false;
}

bool LookUpGroup(const std::string& name, gid_t& out) {
  if (name.empty()) return false;
  std::vector<char> buffer(1024);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found) return false;
    out = found->gr_gid;
    return true;
  }
}

bool OpenRunFolder(RunFolderAccess* access, NamedObjectError* error) {
  const std::string run = RunDir();
  MakeParents(run);
  struct stat st;
  // $TOVRA_RUN itself may be a link, such as one into /run.
  const Fd fd(OpenOwnFolder(run, true, st, error));
  if (fd.get() < 0) return false;
  RunFolderAccess found;
  if (GrantsGroup(st)) {
    found.group = true;
    found.gid = st.st_gid;
  }
  if (!SetFolderMode(fd.get(), st, found.group ? kGroupFolderMode : kPrivateFolderMode, run, error)) return false;
  if (access) *access = found;
  return true;
}

bool PrepareRunFolder(const std::string& group_name, NamedObjectError* error) {
  const std::string run = RunDir();
  MakeParents(run);
  struct stat st;
  const Fd fd(OpenOwnFolder(run, true, st, error));
  if (fd.get() < 0) return false;
  gid_t gid = 0;
  const bool grant = LookUpGroup(group_name, gid) && (st.st_gid == gid || fchown(fd.get(), static_cast<uid_t>(-1), gid) == 0);
  if (grant) {
    if (fstat(fd.get(), &st) != 0) return Refuse(error, NamedObjectFault::kFailed, SystemText(run, errno));
    if (!SetFolderMode(fd.get(), st, kGroupFolderMode, run, error)) return false;
    // The system drops the set-group-ID bit for an owner outside the group;
    // then the folder is the user's alone.
    if (fstat(fd.get(), &st) != 0) return Refuse(error, NamedObjectFault::kFailed, SystemText(run, errno));
    if (GrantsGroup(st)) return true;
  }
  return SetFolderMode(fd.get(), st, kPrivateFolderMode, run, error);
}

bool OpenRunSubfolder(const std::string& path, const RunFolderAccess& access, NamedObjectError* error) {
  struct stat st;
  const Fd fd(OpenOwnFolder(path, false, st, error));
  if (fd.get() < 0) return false;
  const bool group = access.group && (st.st_gid == access.gid || fchown(fd.get(), static_cast<uid_t>(-1), access.gid) == 0);
  return SetFolderMode(fd.get(), st, group ? kGroupFolderMode : kPrivateFolderMode, path, error);
}

bool FitRunObject(int fd, const std::string& path, mode_t type, mode_t owner_bits, mode_t group_bits,
                  const RunFolderAccess& access, NamedObjectError* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Refuse(error, NamedObjectFault::kFailed, SystemText(path, errno));
  if ((st.st_mode & S_IFMT) != type)
    return Refuse(error, NamedObjectFault::kForeign, path + (type == S_IFIFO ? " is not a FIFO" : " is not a regular file"));
  if (st.st_uid != geteuid()) return Refuse(error, NamedObjectFault::kForeign, OwnerText(path, st));
  mode_t mode = owner_bits;
  if (access.group && (st.st_gid == access.gid || fchown(fd, static_cast<uid_t>(-1), access.gid) == 0)) mode |= group_bits;
  if ((st.st_mode & kModeBits) != mode && fchmod(fd, mode) != 0)
    return Refuse(error, NamedObjectFault::kFailed, SystemText(path, errno));
  return true;
}

}  // namespace tovra
