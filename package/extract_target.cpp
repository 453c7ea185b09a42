#include "package/extract_target.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/pkg_types.h"
#include "package/qpk.h"

namespace tovra::pkg {

namespace {

// The folder `name` below `dir`, made when missing; a link is not followed.
// A link there fails as what it is not, a folder (ENOTDIR), on every kernel.
int OpenFolderBelow(int dir, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = ::openat(dir, name.c_str(), kFlags);
  }
  if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
  return fd;
}

}  // namespace

ExtractTarget::~ExtractTarget() {
  if (dir_ >= 0) ::close(dir_);
}

bool ExtractTarget::Open(const char* destination, const std::string& relative) {
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  const bool here = destination == nullptr || IsBlank(destination);
  path_ = here ? relative : MakeFilePath(destination, relative);
  if (path_.size() >= PKG_MAX_PATH) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!here && !CreateDirectoryTree(destination)) return false;
  int dir = ::open(here ? "." : destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  size_t start = 0;
  for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    const int below = OpenFolderBelow(dir, relative.substr(start, slash - start));
    const int err = errno;
    ::close(dir);
    if (below < 0) {
      errno = err;
      return false;
    }
    dir = below;
  }
  dir_ = dir;
  leaf_ = relative.substr(start);
  return true;
}

}  // namespace tovra::pkg
