#include "package/extract_target.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/pkg_types.h"
#include "platform/folder_below.h"
#include "package/qpk.h"

namespace tovra::pkg {

void ExtractFolders::KeepLevels(size_t count) {
  while (levels_.size() > count) {
    ::close(levels_.back().fd);
    levels_.pop_back();
  }
}

int ExtractFolders::Open(const char* destination, std::string_view folders, bool* owned) {
  const bool here = destination == nullptr || IsBlank(destination);
  const std::string_view key = here ? std::string_view() : std::string_view(destination);
  // `dir` is kept in levels_ until the walk goes deeper than depth_; from
  // there on each descriptor is this call's own.
  int dir;
  bool own = false;
  if (!levels_.empty() && levels_[0].name == key) {
    dir = levels_[0].fd;
  } else {
    Clear();
    if (!here && !CreateDirectoryTree(destination)) return -1;
    dir = ::open(here ? "." : destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    if (depth_ > 0) levels_.push_back({std::string(key), dir});
    else own = true;
  }
  size_t level = 1;
  for (size_t start = 0; start < folders.size(); ++level) {
    size_t slash = folders.find('/', start);
    if (slash == std::string_view::npos) slash = folders.size();
    const std::string name(folders.substr(start, slash - start));
    start = slash + 1;
    if (!own && level < levels_.size() && levels_[level].name == name) {
      dir = levels_[level].fd;
      continue;
    }
    if (!own) KeepLevels(level);
    const int below = OpenFolderBelow(dir, name, 0755);
    const int err = errno;
    if (own) ::close(dir);
    if (below < 0) {
      errno = err;
      return -1;
    }
    dir = below;
    if (!own && level < depth_) levels_.push_back({name, below});
    else own = true;
  }
  *owned = own;
  return dir;
}

ExtractTarget::~ExtractTarget() { Reset(); }

void ExtractTarget::Reset() {
  if (owned_ && dir_ >= 0) ::close(dir_);
  dir_ = -1;
  owned_ = false;
}

bool ExtractTarget::Open(const char* destination, const std::string& relative) {
  // Nothing kept: every descriptor of the walk is this target's own.
  ExtractFolders none(0);
  return Open(none, destination, relative);
}

bool ExtractTarget::Open(ExtractFolders& folders, const char* destination, const std::string& relative) {
  Reset();
  const bool here = destination == nullptr || IsBlank(destination);
  path_ = here ? relative : MakeFilePath(destination, relative);
  if (path_.size() >= PKG_MAX_PATH) {
    errno = ENAMETOOLONG;
    return false;
  }
  const size_t slash = relative.rfind('/');
  const std::string_view dirs =
      slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
  leaf_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
  bool owned = false;
  const int dir = folders.Open(destination, dirs, &owned);
  if (dir < 0) return false;
  dir_ = dir;
  owned_ = owned;
  return true;
}

}  // namespace tovra::pkg
