/*
 * Moves whole files between strings and paths or open descriptors, with streams for paths and
 * positioned calls for descriptors, so that Refill and ContentsOf leave the offset where it was.
 */
#include "test_support/text_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tovra::test {

void WriteText(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // The temporary stream closes at the end of the statement, so a reader that comes next finds the
  // bytes in the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int MemoryFileOf(const std::string& bytes) {
  const int fd = memfd_create("tovra-test", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // Refill does not move the offset, so it is set here: 5 bytes leave it at 5.
  if (!Refill(fd, bytes) || lseek(fd, static_cast<off_t>(bytes.size()), SEEK_SET) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Empties the file first so that shorter bytes leave no old tail; a short write counts as failure.
bool Refill(int fd, const std::string& bytes) {
  return ftruncate(fd, 0) == 0 &&
         (bytes.empty() || pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
}

std::string ContentsOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return {};
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  if (!out.empty() && pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) return {};
  return out;
}

}  // namespace tovra::test
