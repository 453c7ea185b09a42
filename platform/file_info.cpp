/*
 * Maps attributes and times onto stat data plus one extended attribute holding a few letters.
 * Reading takes directory and read-only from the file's mode and the rest from the stored letters;
 * writing first reads the present state and then changes what differs from it. Status reading
 * combines statx with that attribute reader and turns timestamps into 64-bit counts. Failures are
 * answered as false, with the reason left in errno.
 */
#include "platform/file_info.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace tovra {
namespace {

constexpr char kAttributeName[] = "user.tovra.attributes";

// The stored letters among "ahs"; false when none are stored.
bool ReadStored(const std::string& path, std::string& letters) {
  // Three letters fit with room to spare; a value longer than the buffer makes getxattr fail and
  // so counts as none stored.
  char buffer[16];
  const ssize_t n = getxattr(path.c_str(), kAttributeName, buffer, sizeof buffer);
  if (n < 0) return false;
  letters.assign(buffer, n);
  return true;
}

// EPERM belongs here because Linux gives it for user attributes on entries that are neither
// regular files nor folders.
bool Unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == EPERM; }

}  // namespace

std::string AttributeLetters(const FileAttributes& a) {
  std::string s;
  if (a.archive) s += 'a';
  if (a.directory) s += 'd';
  if (a.hidden) s += 'h';
  if (a.read_only) s += 'r';
  if (a.system) s += 's';
  return s;
}

bool ReadFileAttributes(const std::string& path, FileAttributes& out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // Reset only once stat has succeeded, so a failed read leaves the caller's value untouched.
  out = FileAttributes{};
  out.directory = S_ISDIR(st.st_mode);
  out.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  std::string letters;
  // An empty stored value still counts as stored: a file whose archive flag was cleared stays
  // without it instead of falling back to the default below.
  if (ReadStored(path, letters)) {
    out.archive = letters.find('a') != std::string::npos;
    out.hidden = letters.find('h') != std::string::npos;
    out.system = letters.find('s') != std::string::npos;
  } else {
    out.archive = !out.directory;
  }
  return true;
}

namespace {

bool WriteReadOnly(const std::string& path, bool read_only) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // Not a round trip: 0664 becomes 0444, and clearing read-only then gives 0644, since only the
  // owner's bit returns.
  const mode_t mode = read_only ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  return chmod(path.c_str(), mode & 07777) == 0;
}

}  // namespace

bool WriteFileAttributes(const std::string& path, const FileAttributes& a) {
  FileAttributes now;
  if (!ReadFileAttributes(path, now)) return false;
  // Extended attributes need write access: give it before, take it after.
  if (now.read_only && !a.read_only && !WriteReadOnly(path, false)) return false;
  // Comparing first lets a change of read-only alone succeed where the file system stores no
  // attributes.
  if (a.archive != now.archive || a.hidden != now.hidden || a.system != now.system) {
    std::string letters;
    if (a.archive) letters += 'a';
    if (a.hidden) letters += 'h';
    if (a.system) letters += 's';
    if (setxattr(path.c_str(), kAttributeName, letters.data(), letters.size(), 0) != 0) {
      if (Unsupported(errno)) errno = ENOTSUP;
      return false;
    }
  }
  return !(a.read_only && !now.read_only) || WriteReadOnly(path, true);
}

bool CopyStoredAttributes(const std::string& from, const std::string& to) {
  std::string letters;
  if (ReadStored(from, letters))
    return setxattr(to.c_str(), kAttributeName, letters.data(), letters.size(), 0) == 0 || Unsupported(errno);
  // With nothing stored at the source, an older value at the destination must go too; ENODATA
  // means there was none.
  return removexattr(to.c_str(), kAttributeName) == 0 || errno == ENODATA || Unsupported(errno);
}

std::int64_t FileTimeFromTimespec(const timespec& t) {
  constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;
  // One second and 250 ns after the Unix epoch gives 116444736000000000 + 10000000 + 2; the
  // remaining 50 ns are cut off.
  return kUnixEpochAsFileTime + static_cast<std::int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
}

bool ReadFileStatus(const std::string& path, FileStatus& out) {
  struct statx sx;
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(AT_FDCWD, path.c_str(), 0, mask, &sx) != 0 &&
      statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx) != 0)
    return false;
  out = FileStatus{};
  if (!ReadFileAttributes(path, out.attributes)) {
    // A dangling link: only its own type and times are known.
    out.attributes.archive = true;
  }
  const bool directory = S_ISDIR(sx.stx_mode);
  out.size = directory ? 0 : static_cast<std::int64_t>(sx.stx_size);
  auto as_time = [](const statx_timestamp& t) {
    return FileTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  out.mtime = as_time(sx.stx_mtime);
  // A zero timestamp counts as missing even when the mask reports it, so the last write stands in.
  const bool has_birth = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
  out.ctime = has_birth ? as_time(sx.stx_btime) : out.mtime;
  const bool has_access = (sx.stx_mask & STATX_ATIME) && (sx.stx_atime.tv_sec != 0 || sx.stx_atime.tv_nsec != 0);
  out.atime = has_access ? as_time(sx.stx_atime) : out.mtime;
  return true;
}

}  // namespace tovra
