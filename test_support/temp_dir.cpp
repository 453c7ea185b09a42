#include "test_support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tovra::test {
namespace {

// Opens the folder `name` of `parent` for reading, never through a link;
// -1 when it is not a folder. A folder that keeps us out is opened up first.
int OpenFolder(int parent, const char* name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name, flags);
  // AT_SYMLINK_NOFOLLOW: a link swapped in meanwhile is refused, not followed.
  if (fd < 0 && errno == EACCES && ::fchmodat(parent, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
    fd = ::openat(parent, name, flags);
  if (fd < 0) return -1;
  struct stat st;
  // Entries can only be unlinked from a folder we may write and search.
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, st.st_mode | S_IRWXU);
  return fd;
}

void RemoveEntry(int parent, const char* name) {
  const int fd = OpenFolder(parent, name);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names first: removing entries while readdir walks them may skip some.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  for (const std::string& n : names) RemoveEntry(::dirfd(dir), n.c_str());
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Answers whether nothing is left.
bool RemoveTree(const std::string& path) {
  RemoveEntry(AT_FDCWD, path.c_str());
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? t : "/tmp";
}

TempDir::TempDir() : TempDir(TempRoot()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = std::filesystem::absolute(parent).lexically_normal().string();
  if (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/tovra-test-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder in " + parent + ": " + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!RemoveTree(path_)) std::fprintf(stderr, "test support: could not remove %s\n", path_.c_str());
}

std::string TempDir::operator/(std::string_view name) const {
  std::string p = path_;
  p += '/';
  p += name;
  return p;
}

}  // namespace tovra::test
