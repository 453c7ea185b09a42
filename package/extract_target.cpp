#include "package/extract_target.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/pkg_types.h"
#include "platform/folder_below.h"
#include "package/qpk.h"

namespace tovra::pkg {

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
  const int dir = ::open(here ? "." : destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const size_t slash = relative.rfind('/');
  dir_ = OpenFolderBelow(dir, slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash),
                         0755);
  const int err = errno;
  ::close(dir);
  errno = err;
  if (dir_ < 0) return false;
  leaf_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
  return true;
}

}  // namespace tovra::pkg
