#include "test_support/small_disk.h"

#include "test_support/run_program.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace tovra::test {
namespace {

bool WriteFileText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// 0, or the errno of the failure.
int EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) return errno;
    // Not privileged: a user namespace of our own, our ids mapped to themselves.
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
    WriteFileText("/proc/self/setgroups", "deny");
    if (!WriteFileText("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !WriteFileText("/proc/self/gid_map", gid + " " + gid + " 1")) {
      return errno;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
}

// The process's own mount namespace, entered once (it stays for the
// process's other tests), and the mount point made; false with the reason.
bool PrepareMountPoint(const std::string& path, std::string* why) {
  static const int entered = EnterMountNamespace();
  if (entered != 0) {
    *why = std::string("no mount namespace: ") + std::strerror(entered);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return true;
}

}  // namespace

bool MountSmallDisk(const std::string& path, const std::string& size, std::string* why) {
  if (!PrepareMountPoint(path, why)) return false;
  const std::string options = "size=" + size;
  if (mount("tovra-small-disk", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool MountExt4Image(const std::string& path, const std::string& image, unsigned size_mb, std::string* why) {
  if (!PrepareMountPoint(path, why)) return false;
  const std::string size = std::to_string(size_mb) + "M";
  const ProgramRun made = RunProgram({"mkfs.ext4", "-q", "-F", "-b", "4096", image, size});
  if (made.exit != 0) {
    *why = "mkfs.ext4 failed: " + made.err;
    return false;
  }
  // mount(8) sets the loop device up to clear itself at the unmount.
  const ProgramRun mounted = RunProgram({"mount", "-t", "ext4", "-o", "loop,nosuid,nodev", image, path});
  if (mounted.exit != 0) {
    *why = "cannot mount an ext4 image on a loop device: " + mounted.err;
    return false;
  }
  return true;
}

}  // namespace tovra::test
