// Where an extracted entry lands: the folder that holds it, reached from the
// destination's own descriptor one component at a time without following a
// link, and the entry's last component inside that folder. Every write of an
// extraction goes through this folder's descriptor (openat, mkdirat,
// renameat), so no link inside the destination can redirect it; the
// destination folder itself may be a link. A link as the last component is
// replaced, never followed.
#pragma once

#include <string>

namespace tovra::pkg {

class ExtractTarget {
 public:
  ExtractTarget() = default;
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;
  ~ExtractTarget();

  // Opens the destination (made when missing; none or a blank one is the
  // working folder) and, below it, every folder of the relative path, making
  // the missing ones. The relative path is one that SafeRelativePath gave.
  // False, with errno set, when a folder cannot be opened or made, when a
  // folder of the path is a link or no folder, or when the joined path does
  // not fit a package path buffer.
  bool Open(const char* destination, const std::string& relative);

  int Dir() const { return dir_; }
  const char* Leaf() const { return leaf_.c_str(); }
  // The destination and the relative path joined: the path handed back.
  const std::string& Path() const { return path_; }

 private:
  int dir_ = -1;
  std::string leaf_;
  std::string path_;
};

}  // namespace tovra::pkg
