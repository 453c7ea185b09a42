/*
 * Opens the folder an extracted file goes into, creating missing folders on the way, and clears
 * abandoned temporary files from the folders it opens. ExtractTarget splits the path and asks
 * ExtractFolders for the folder's descriptor. ExtractFolders keeps the descriptors of the last
 * path, the destination at level 0, so that neighbouring files reuse them. The owned flag travels
 * back with the descriptor and decides who closes it.
 */
#include "package/extract_target.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "package/pkg_types.h"
#include "platform/folder_below.h"
#include "platform/unique_fd.h"
#include "package/qpk.h"

namespace tovra::pkg {

void ExtractFolders::KeepLevels(size_t count) {
  while (levels_.size() > count) {
    ::close(levels_.back().fd);
    levels_.pop_back();
  }
}

// A leaf "a.txt" with the id "0123abcd" gives ".a.txt.0123abcd.unpacking". IsLeftoverName must
// recognise the same form, so the two change together.
std::string LeftoverName(const char* leaf, const char* id8) {
  std::string name(".");
  name.append(std::string_view(leaf).substr(0, kMaxLeftoverStem)).append(".").append(id8).append(".unpacking");
  return name;
}

bool IsLeftoverName(std::string_view name) {
  constexpr std::string_view kEnd = ".unpacking";
  constexpr size_t kId = 8;
  // The shortest name is 21 characters: dot, one character of stem, dot, eight of id and the ten
  // of ".unpacking".
  if (name.size() < 1 + 1 + 1 + kId + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd)) return false;
  const std::string_view id = name.substr(name.size() - kEnd.size() - kId, kId);
  return name[name.size() - kEnd.size() - kId - 1] == '.' &&
         id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void RemoveLeftovers(int dir) {
  // A fresh open of the folder has its own read position and can be handed to fdopendir, so the
  // caller's descriptor is neither moved nor closed.
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* d = ::fdopendir(listed);
  if (!d) {
    ::close(listed);
    return;
  }
  // Names are gathered first, so the folder is not changed while it is being read.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (IsLeftoverName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    // O_NOFOLLOW refuses links, and O_NONBLOCK keeps a FIFO with such a name from blocking the
    // open.
    const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // being written
    // An empty file may be so new that its writer has no lock on it yet, so it gets ten seconds:
    // one modified at 100 is left until the clock reads 110.
    if (st.st_size == 0 && st.st_mtime + 10 > ::time(nullptr)) continue;
    ::unlinkat(dir, name.c_str(), 0);
  }
}

// Works on a duplicate, so the caller keeps its own descriptor. Reuse is decided by the
// destination text alone, which must therefore stand for the same folder as the descriptor.
int ExtractFolders::OpenAt(int destination_fd, const char* destination, std::string_view folders, bool* owned) {
  // Keyed apart from the paths of Open: no path text starts with a NUL.
  std::string key(1, '\0');
  key += destination ? destination : "";
  if (!levels_.empty() && levels_[0].name == key) return Walk(levels_[0].fd, false, folders, owned);
  Clear();
  return Start(key, ::fcntl(destination_fd, F_DUPFD_CLOEXEC, 0), folders, owned);
}

// A null or blank destination is the current directory, under an empty key. The destination tree
// is created just when the kept levels belong to another destination.
int ExtractFolders::Open(const char* destination, std::string_view folders, bool* owned) {
  const bool here = destination == nullptr || IsBlank(destination);
  const std::string_view key = here ? std::string_view() : std::string_view(destination);
  if (!levels_.empty() && levels_[0].name == key) return Walk(levels_[0].fd, false, folders, owned);
  Clear();
  if (!here && !CreateDirectoryTree(destination)) return -1;
  return Start(key, ::open(here ? "." : destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC), folders, owned);
}

// Takes over `dir`: it either becomes level 0 or, when nothing is kept, passes to Walk as the
// call's own.
int ExtractFolders::Start(std::string_view key, int dir, std::string_view folders, bool* owned) {
  if (dir < 0) return -1;
  RemoveLeftovers(dir);
  // `dir` is kept in levels_ until the walk goes deeper than depth_; from
  // there on each descriptor is this call's own.
  if (depth_ == 0) return Walk(dir, true, folders, owned);
  levels_.push_back({std::string(key), dir});
  return Walk(dir, false, folders, owned);
}

// Follows the folders from `dir` down. `own` says whether the current descriptor belongs to this
// call or to levels_. With depth_ 2 and "a/b", the destination and "a" are kept, while "b" is
// returned as owned.
int ExtractFolders::Walk(int dir, bool own, std::string_view folders, bool* owned) {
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
    // The path parts from the kept one here, so deeper levels are closed: after "a/b", the path
    // "a/c" keeps "a" and drops "b".
    if (!own) KeepLevels(level);
    const int below = OpenFolderBelow(dir, name, 0755);
    // Saved because closing the parent may overwrite the errno the caller is to see.
    const int err = errno;
    if (own) ::close(dir);
    if (below < 0) {
      errno = err;
      return -1;
    }
    dir = below;
    RemoveLeftovers(dir);
    if (!own && level < depth_) levels_.push_back({name, below});
    else own = true;
  }
  *owned = own;
  return dir;
}

ExtractTarget::~ExtractTarget() { Reset(); }

// A descriptor that is not owned belongs to the ExtractFolders and is merely forgotten here; it
// stays usable only while that object keeps the level.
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
  return Open(folders, -1, destination, relative);
}

bool ExtractTarget::Open(ExtractFolders& folders, int destination_fd, const char* destination,
                         const std::string& relative) {
  Reset();
  const bool here = destination == nullptr || IsBlank(destination);
  path_ = here ? relative : MakeFilePath(destination, relative);
  // Checked before the walk, so a path that is too long creates no folders.
  if (path_.size() >= PKG_MAX_PATH) {
    errno = ENAMETOOLONG;
    return false;
  }
  // "docs/img/a.png" becomes the folders "docs/img" and the leaf "a.png"; without a slash the
  // destination itself is the folder. The leaf is not opened here.
  const size_t slash = relative.rfind('/');
  const std::string_view dirs =
      slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
  leaf_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
  bool owned = false;
  const int dir = destination_fd >= 0 ? folders.OpenAt(destination_fd, destination, dirs, &owned)
                                      : folders.Open(destination, dirs, &owned);
  if (dir < 0) return false;
  dir_ = dir;
  owned_ = owned;
  return true;
}

}  // namespace tovra::pkg
