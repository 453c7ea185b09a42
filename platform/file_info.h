// File attributes and times as scripts see them. Read-only is the file's write
// bits and directory its type; archive, hidden and system have no POSIX form
// and are kept in an extended attribute where the file system has them. A file
// that never had them stored counts as archive (as a new file is), a folder
// as neither.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tovra {

struct FileAttributes {
  bool archive = false;
  bool directory = false;
  bool hidden = false;
  bool read_only = false;
  bool system = false;
};

// The letters of the attributes present, in the order "adhrs".
std::string AttributeLetters(const FileAttributes& a);

bool ReadFileAttributes(const std::string& path, FileAttributes& out);
// Sets read-only (clearing every write bit, or giving the owner write back),
// archive, hidden and system; directory is the entry's type and is ignored.
// Fails (ENOTSUP) when archive, hidden or system would change on a file
// system that cannot store them.
bool WriteFileAttributes(const std::string& path, const FileAttributes& a);
// Gives the destination the stored attributes of the source (or none).
bool CopyStoredAttributes(const std::string& from, const std::string& to);

// A time as 100-nanosecond units since 1601-01-01 UTC.
std::int64_t FileTimeFromTimespec(const timespec& t);

struct FileStatus {
  FileAttributes attributes;
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // last write
  std::int64_t ctime = 0;  // creation; the last write where the file system keeps none
  std::int64_t atime = 0;  // last access; the last write where the file system gives none
};

// Status of the entry (a link is followed; a dangling one describes itself).
bool ReadFileStatus(const std::string& path, FileStatus& out);

}  // namespace tovra
