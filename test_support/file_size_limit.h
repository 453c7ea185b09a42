// A limit on the size of the files the test process writes, while the object
// lives: a write past it fails with EFBIG (SIGXFSZ ignored meanwhile), which
// stands for a disk that fails a write the file's space was reserved for.
//
//   tovra::test::FileSizeLimit limit(1 << 20);  // no write reaches past 1 MB
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

namespace tovra::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was set.
  bool Applied() const { return applied_; }

 private:
  bool applied_ = false;
  rlimit was_{};
  void (*handler_)(int) = SIG_DFL;
};

}  // namespace tovra::test
