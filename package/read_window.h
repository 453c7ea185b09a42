// A block of the open part held in memory, from which the backward walk
// takes entry records and the extraction takes the data of small entries: a
// package of many small files is then read in a few large reads instead of
// several calls per entry. The window holds bytes of one handle as they were
// read; whoever changes those bytes, or closes the handle, drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace tovra::pkg {

class ReadWindow {
 public:
  // A window of this size covers the records and data of a dozen small
  // entries, and costs little extra to read behind a large one.
  static constexpr size_t kSize = 65536;

  // Exactly n bytes at `offset`, false on failure or short read. Bytes the
  // window does not hold are read with the block of kSize bytes (or n, when
  // more) that ends where they end: the walk goes on towards the part's start.
  bool ReadBack(int fd, void* out, size_t n, uint64_t offset);
  // Up to n bytes at `offset`: those the window holds from there, or else
  // straight from the file. The count, 0 at the end of the file, or -1.
  ssize_t ReadOn(int fd, void* out, size_t n, uint64_t offset);
  void Drop() { length_ = 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

}  // namespace tovra::pkg
