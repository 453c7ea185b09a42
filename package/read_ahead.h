// Reads the next files of a package's file list into the page cache while the
// current one is compressed: a helper thread opens each regular file a few
// places ahead of the one being added and asks the kernel to start reading
// it, so that adding it finds its pages in memory instead of waiting for the
// disk, as it would for each of many small files from a cold cache. Only a
// hint: nothing read here reaches the package, and a file that cannot be
// opened is simply passed over (the add reports it).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::pkg {

class ReadAhead {
 public:
  // How many files the hints run ahead, and how much of one file they ask
  // for (a larger file is read sequentially by the add itself).
  static constexpr std::size_t kFiles = 32;
  static constexpr long kBytesPerFile = 1 << 20;

  // paths: the full paths in the order they are added; an empty one is not
  // read. Without a helper thread (too few files, or none could be started)
  // nothing is read ahead.
  explicit ReadAhead(std::vector<std::string> paths);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the helper and waits for it.
  ~ReadAhead();

  // The add has come to item i.
  void At(std::size_t i);

 private:
  void Run();

  std::vector<std::string> paths_;
  std::mutex mu_;
  std::condition_variable moved_;
  std::size_t at_ = 0;
  bool stop_ = false;
  std::thread helper_;
};

// Asks for the first bytes of a regular file (no link is followed, and
// nothing that is not a regular file is read).
void HintFile(const std::string& path, long bytes);

}  // namespace tovra::pkg
