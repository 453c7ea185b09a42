// Thin POSIX file helpers. Every failure leaves errno non-zero, so that a short
// read or write can never be mistaken for success by a caller that reports
// the system error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

namespace tovra::pkg {

// Marks a failed file operation: ensures errno names an error, answers -5.
int FileError();
// Reads exactly n bytes at the offset; false on failure or short read.
bool ReadAt(int fd, void* buf, size_t n, uint64_t offset);
// Writes exactly n bytes at the current position.
bool WriteAll(int fd, const void* buf, size_t n);
bool Seek(int fd, uint64_t pos);
// The current position, or false.
bool Tell(int fd, uint64_t* pos);
bool FileSize(int fd, uint64_t* size);
// Last-write time as a FILETIME, 0 when it cannot be read.
uint64_t FileWriteTime(int fd);
// The same from what fstat answered.
uint64_t FileWriteTime(const struct stat& st);
// Sets the last-write time of a path from a FILETIME (access time untouched).
bool SetWriteTime(const char* path, uint64_t filetime);
// The same for an open file.
bool SetWriteTimeFd(int fd, uint64_t filetime);
// A draw of a random non-zero 32-bit id.
uint32_t DrawId();

}  // namespace tovra::pkg

#include <string>

namespace tovra::pkg {
// The system's message for an error number, or the empty text when it has none.
std::string SystemText(int err);
}  // namespace tovra::pkg
