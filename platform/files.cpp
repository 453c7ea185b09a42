/*
 * Implements file and folder operations on POSIX calls, reporting failure through the return value
 * and, for most system errors, errno. Opening goes through one helper that refuses anything but
 * regular files, with the read-only check and the share lock layered around it. Moves try a plain
 * rename first and, when the two ends lie on different file systems, copy to a hidden name beside
 * the destination, rename that into place and delete the source last. Because cleanup calls can
 * overwrite errno, the code saves it around them where the caller needs the first cause.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/file_info.h"
#include "platform/folder_below.h"
#include "platform/unique_fd.h"

namespace tovra {
namespace {

bool IsSlash(char c) { return c == '/'; }

// Deletes everything inside the open folder; each entry is looked at without
// following links, and folders are entered through descriptors so that a link
// swapped in meanwhile is never followed either.
bool DeleteContentsAt(int dir_fd) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
  // duplicate; dir_fd stays usable for the calls below and remains the caller's to close. The two
  // share one read position, so dir_fd must not have been listed already.
  const int list_fd = dup(dir_fd);
  if (list_fd < 0) return false;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return false;
  }
  // Collects failures without ending the walk; the deleting calls below stand to the left of "&&
  // ok" so that they still run after an earlier failure.
  bool ok = true;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes this fail if the folder was exchanged for a link after the fstatat above.
      const int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        continue;
      }
      ok = DeleteContentsAt(sub) && ok;
      close(sub);
      // Fails by itself when something inside was kept, so a folder holding a read-only file
      // survives.
      ok = unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    } else if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
      ok = false;
    } else {
      ok = unlinkat(dir_fd, name.c_str(), 0) == 0 && ok;
    }
  }
  closedir(dir);
  return ok;
}

// open(2) of a regular file only. Without O_NONBLOCK a FIFO would hold the
// caller until another process opens its other end; the flag is cleared
// again once the file is known to be regular.
int OpenRegular(const std::string& path, int flags, mode_t mode) {
  // O_NOCTTY keeps a terminal opened by mistake from becoming the process's controlling terminal
  // before it is refused.
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  // Zeroed so that a failed fstat leaves a mode that is no folder, and the fault below becomes
  // EINVAL.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  const int fault = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  close(fd);
  errno = fault;
  return -1;
}

// The open file (or -1) with its share lock taken without waiting; a lock
// that conflicts closes it.
int WithShareLock(int fd, bool exclusive) {
  if (fd < 0) return -1;
  // Loops only when a signal interrupts the call; a conflict is never retried.
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int fault = errno == EWOULDBLOCK ? kSharingViolation : errno;
    close(fd);
    errno = fault;
    return -1;
  }
  return fd;
}

// Copies from the current position of one descriptor to the other until read gives 0. On failure,
// whatever was already written stays in the output for the caller to deal with.
bool CopyContent(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than it is offered: of 65536 bytes with 40000 accepted, the next round
    // offers the 25536 from buffer + 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

std::string ToSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Counts the separator that ends the part, if there is one: "//srv/share/x" gives 12,
// "//srv/share" 11, "//srv" 5, "/x" 1 and "a/b" 0.
size_t VolumePartLength(const std::string& path) {
  if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    size_t i = 2;
    while (i < path.size() && !IsSlash(path[i])) ++i;  // server
    if (i >= path.size()) return i;
    ++i;
    while (i < path.size() && !IsSlash(path[i])) ++i;  // share
    return i < path.size() ? i + 1 : i;
  }
  return !path.empty() && IsSlash(path[0]) ? 1 : 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool FitsPathLimit(std::string_view path) { return path.size() < PATH_MAX; }

bool CreateDirectoryTree(const std::string& path, mode_t mode) {
  if (path.empty() || !FitsPathLimit(path)) {
    errno = path.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  // Starts behind the volume part, which is never created. For "/data/in" the walk begins at 1 and
  // handles "/data", then "/data/in"; runs of slashes are skipped.
  size_t pos = VolumePartLength(path);
  while (pos < path.size()) {
    while (pos < path.size() && IsSlash(path[pos])) ++pos;
    if (pos >= path.size()) break;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(0, end);
    pos = end;
    struct stat st;
    if (stat(level.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
      continue;
    }
    // Another process may make the folder between the stat and this call, so EEXIST is accepted if
    // a folder now stands there. A dangling link also gives EEXIST but fails the folder test.
    if (mkdir(level.c_str(), mode) != 0 && !(errno == EEXIST && IsDirectoryPath(level))) return false;
  }
  return true;
}

bool DeleteDirectoryTree(const std::string& path) {
  if (path.empty()) return false;
  // A path that is itself a link to a folder is refused here, before anything is deleted.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = DeleteContentsAt(fd);
  close(fd);
  return rmdir(path.c_str()) == 0 && ok;
}

bool DeleteFileEntry(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Checked by hand because unlink asks for write permission on the containing folder, not on the
  // file. A link is exempt, as only the link itself is removed.
  if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  return unlink(path.c_str()) == 0;
}

int OpenWritable(const std::string& path, int flags, mode_t mode) {
  struct stat st;
  // A missing file passes, leaving its creation to O_CREAT in the flags; other kinds of entry pass
  // too and are refused by OpenRegular.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return OpenRegular(path, flags, mode);
}

int OpenReadable(const std::string& path) { return OpenRegular(path, O_RDONLY, 0); }

int OpenReadableDenyWrite(const std::string& path) { return WithShareLock(OpenReadable(path), false); }

int OpenWritableDenyWrite(const std::string& path, int flags, mode_t mode) {
  return WithShareLock(OpenWritable(path, flags, mode), true);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  const int in = OpenReadable(from);
  if (in < 0) return false;
  struct stat src;
  if (fstat(in, &src) != 0) {
    close(in);
    return false;
  }
  struct stat dst;
  if (stat(to.c_str(), &dst) == 0) {
    // Must come before the destination is opened, since O_TRUNC would empty a source reached under
    // a second name. Device and inode together also recognise hard links and symbolic links to the
    // same file.
    const int fault = (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) ? EINVAL
                      : S_ISDIR(dst.st_mode)                                 ? EISDIR
                                                                             : 0;
    if (fault) {
      close(in);
      errno = fault;
      return false;
    }
  }
  const int out = OpenWritable(to, O_WRONLY | O_CREAT | O_TRUNC, src.st_mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyContent(in, out);
  if (ok) {
    // Times are set after the content because each write moves the modification time. The mode is
    // set again because the umask narrows the one given to open, and an existing file ignores it.
    const timespec times[2] = {src.st_atim, src.st_mtim};
    ok = futimens(out, times) == 0 && fchmod(out, src.st_mode & 07777) == 0;
  }
  // close stands first so that it runs after a failed copy as well; its own error counts, as some
  // file systems report a failed write only here.
  ok = close(out) == 0 && ok;
  close(in);
  return ok && CopyStoredAttributes(from, to);
}

namespace {

// rename that fails (EEXIST) when the destination exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL also comes from moving a folder into itself; the plain rename below then reports that
  // again.
  if (errno == EINVAL && PathExists(from)) {
    // A file system without the no-replace flag: check first, then rename.
    if (PathExists(to)) {
      errno = EEXIST;
      return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
  }
  return false;
}

}  // namespace

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to)) return true;
  if (errno != EXDEV) return false;
  struct stat st;
  // Only regular files are copied across file systems; for a folder or a link the caller gets
  // EXDEV back.
  if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EXDEV;
    return false;
  }
  // Saves a useless copy when the name is taken; the no-replace rename after the copy tests again.
  if (PathExists(to)) {
    errno = EEXIST;
    return false;
  }
  // Copied beside the destination under a hidden name and renamed into
  // place: a copy cut short (a full disk, a crash) never stands under the
  // destination's name.
  const std::size_t slash = to.rfind('/');
  // "/in/a.txt" gives "/in/.a.txt.XXXXXX". Staying in the same folder keeps the final rename
  // within one file system.
  std::string part = slash == std::string::npos ? "." + to + ".XXXXXX"
                                                : to.substr(0, slash + 1) + "." + to.substr(slash + 1) + ".XXXXXX";
  // mkstemp writes the chosen letters over the X's in part and creates the file, which reserves
  // the name; CopyFileReplacing then opens it by path as an existing destination.
  const int fd = mkstemp(part.data());
  if (fd < 0) return false;
  close(fd);
  if (!CopyFileReplacing(from, part) || !RenameNoReplace(part, to)) {
    const int e = errno;
    unlink(part.c_str());
    errno = e;
    return false;
  }
  // If this fails the answer is false although the complete copy already stands at the
  // destination.
  return unlink(from.c_str()) == 0;
}

bool MoveFileIntoFolder(const std::string& from, int dir, const std::string& name) {
  // The name must be a single component, or it could lead out of the folder that dir stands for.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  // Most moves go to a name not yet taken: such a move needs no look at the
  // name first. A name taken, a file system without the flag, or another
  // file system goes the long way below.
  if (renameat2(AT_FDCWD, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  // With the source missing there is nothing for the longer way to move.
  if (errno == ENOENT) return false;
  struct stat there;
  if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(there.st_mode)) {
      errno = EEXIST;
      return false;
    }
    if (IsReadOnlyMode(there.st_mode)) {
      errno = EACCES;
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  // A link swapped in under the name meanwhile is replaced, not followed.
  if (renameat(AT_FDCWD, from.c_str(), dir, name.c_str()) == 0) return true;
  if (errno != EXDEV) return false;

  const int in = OpenReadable(from);
  struct stat src;
  if (in < 0 || fstat(in, &src) != 0) {
    if (in >= 0) close(in);
    return false;
  }
  // Private while it is copied, and never under the name until it is whole.
  std::string hidden;
  int out = -1;
  // A new number is drawn when the name is taken, up to 16 times; any other error ends the tries.
  // O_EXCL ensures that the file written to is newly made.
  for (int tries = 0; out < 0 && tries < 16; ++tries) {
    hidden = "." + name + "." + std::to_string(UnguessableNumber());
    out = openat(dir, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  // When no file could be made, the copy is skipped and errno still holds the openat failure,
  // which is kept across the close of the source.
  bool ok = out >= 0 && CopyContent(in, out);
  const int read_fault = errno;
  close(in);
  errno = read_fault;
  if (out < 0) return false;
  if (ok) {
    const timespec times[2] = {src.st_atim, src.st_mtim};
    // Replaces the private 0600 with the source's mode only after the whole content is written.
    ok = futimens(out, times) == 0 && fchmod(out, src.st_mode & 07777) == 0;
  }
  ok = close(out) == 0 && ok;
  if (!ok || renameat(dir, hidden.c_str(), dir, name.c_str()) != 0) {
    const int fault = errno;
    unlinkat(dir, hidden.c_str(), 0);
    errno = fault;
    return false;
  }
  return unlink(from.c_str()) == 0;
}

bool ListDirectory(const std::string& dir_path, std::vector<DirEntry>& entries) {
  DIR* dir = opendir(dir_path.c_str());
  if (!dir) return false;
  const int fd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Some file systems give no type in the listing; then the entry itself is examined, without
    // following a link. Entries are appended, so what the caller's vector already holds stays.
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, is_dir});
  }
  closedir(dir);
  return true;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  // Greedy match with one back-tracking point at the last "*".
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // The last star takes one more character and the rest of the pattern is tried again behind
      // it. With "a*c" and "abcbc", the "c" first matches at index 2, but name is left over, so
      // the star grows until "c" matches at index 4.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing, so "ab*" accepts "ab"; any other remainder means the name
  // was too short.
  return p == pattern.size();
}

std::vector<std::string> FindMatchingEntries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without wild cards the path itself is the answer if it exists. Wild cards in the folder part
  // are not expanded but taken literally.
  if (last.find_first_of("*?") == std::string::npos) {
    if (last.empty() || !PathExists(path)) return {};
    return {path};
  }
  const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::vector<DirEntry> entries;
  // A bare pattern searches the current folder, yet its results carry no "./" in front. A folder
  // that cannot be read gives an empty result.
  ListDirectory(head.empty() ? "." : head, entries);
  std::vector<std::string> found;
  for (const DirEntry& e : entries)
    if (WildcardMatch(last, e.name)) found.push_back(head + e.name);
  return found;
}

std::string TemporaryFolder() {
  const char* t = std::getenv("TMPDIR");
  // An empty variable counts as unset. Trailing slashes are dropped, so "/var/tmp//" gives
  // "/var/tmp", while "/" alone stays.
  std::string dir = (t && *t) ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string CreateUniqueFile(const std::string& head, unsigned long n, const std::string& tail) {
  std::string name;
  const int fd = OpenUniqueFile(head, n, tail, 0666, name);
  if (fd < 0) return {};
  close(fd);
  return name;
}

int OpenUniqueFile(const std::string& head, unsigned long n, const std::string& tail, mode_t mode,
                   std::string& name) {
  // With head "/tmp/x", n 7 and tail ".tmp", a taken "/tmp/x7.tmp" leads to "/tmp/x8.tmp".
  // Creating and testing are one step, so two processes cannot both get the same name.
  for (;; ++n) {
    name = head + std::to_string(n) + tail;
    // O_EXCL with O_CREAT fails on any name that exists, a link included.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      name.clear();
      return -1;
    }
  }
}

unsigned long UnguessableNumber() {
  unsigned long n = 0;
  if (getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = static_cast<unsigned long>(getpid());
  // Keeps the number to nine digits at most, which bounds the length of names built from it.
  return n % 1000000000ul;
}

namespace {
std::int64_t AvailableBytes(const struct statvfs& vfs) {
  // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize: 1000 blocks
  // of 4096 give 4096000 bytes. Widening comes before the multiplication.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}
}  // namespace

std::int64_t FreeBytes(const std::string& path) {
  struct statvfs vfs;
  // -1 keeps a failure apart from 0, which is a full file system.
  if (path.empty() || statvfs(path.c_str(), &vfs) != 0) return -1;
  return AvailableBytes(vfs);
}

std::int64_t FreeBytes(int fd) {
  struct statvfs vfs;
  if (fd < 0 || fstatvfs(fd, &vfs) != 0) return -1;
  return AvailableBytes(vfs);
}

// For "/in" and "/in/a/b.txt", the folder is "/in/a", the part below "/a" and the name "b.txt".
// The caller owns the returned descriptor of the folder; the file itself is not opened.
int OpenDestination(const std::string& receive_folder, const std::string& local_path, std::string& name) {
  const std::size_t slash = local_path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= local_path.size()) {
    errno = EINVAL;
    return -1;
  }
  const std::string folder = slash == 0 ? "/" : local_path.substr(0, slash);
  // The walk's start is the operator's, made as it is named.
  const std::string& start = receive_folder.empty() ? folder : receive_folder;
  if (!CreateDirectoryTree(start)) return -1;
  const UniqueFd base(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return -1;
  // Cut by length without comparing, so receive_folder must be a leading part of folder. The view
  // points into folder, which has to outlive the call below.
  const std::string_view below =
      receive_folder.empty() ? std::string_view() : std::string_view(folder).substr(receive_folder.size());
  name = local_path.substr(slash + 1);
  return OpenFolderBelow(base.get(), below, 0777);
}

}  // namespace tovra
